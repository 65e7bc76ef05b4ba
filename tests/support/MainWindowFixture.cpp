// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"

#include "recovery/RecoveryCommands.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Builds a main window whose settings, recovery folder and environment paths lie in one temporary
// folder, and reads and writes files there for the test. create() sets the environment before it
// constructs the window, and leaves loading to the caller. started() puts the settings on disk
// first, then creates the window and calls Load().
void MainWindowFixture::writeSettings(const QByteArray &bytes)
{
    writeFile(QStringLiteral("Korvel.ini"), bytes);
}

QString MainWindowFixture::settingsPath() const
{
    return QDir::toNativeSeparators(file(QStringLiteral("Korvel.ini")));
}

QByteArray MainWindowFixture::settingsBytes() const
{
    return readFile(QStringLiteral("Korvel.ini"));
}

frmMain &MainWindowFixture::create()
{
    // Without its folder every later check would read or write somewhere else.
    if (!folder.isValid())
        qFatal("no temporary folder: %s", qPrintable(folder.errorString()));
    // The per-user settings store of this test alone, never the user's own.
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("APPDATA", QDir::toNativeSeparators(QDir(folder.path()).filePath(QStringLiteral("appdata"))).toLocal8Bit());
    // `dialogs` is passed twice because the one script answers both message boxes and file
    // dialogs.
    window = std::make_unique<frmMain>(frmMainSeams{dialogs, dialogs, processes, registry, folder.path(), file(QStringLiteral("recovery"))});
    return *window;
}

frmMain &MainWindowFixture::started(const QByteArray &settings)
{
    writeSettings(settings);
    create().Load();
    // Until the copies that earlier runs left have been looked at: the state a test checks.
    if (!QTest::qWaitFor([this] { return !window->recovery().checking(); }, 60000))
        qWarning("the recovery copies were still being checked after a minute");
    return *window;
}

void MainWindowFixture::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile out(file(name));
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

// A file that cannot be opened gives empty bytes, just as an empty file does.
QByteArray MainWindowFixture::readFile(const QString &name) const
{
    QFile in(file(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}
