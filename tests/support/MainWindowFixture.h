// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FakeRegistry.h"
#include "RecordingProcessStarter.h"
#include "ScriptedDialogs.h"
#include "app/frmMain.h"

#include <QByteArray>
#include <QRect>
#include <QWidget>
#include <QTemporaryDir>
#include <memory>

// A widget's rectangle in its window's coordinates.
inline QRect inWindow(const QWidget &widget)
{
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// The window's document named as if the file at `path` had been opened and its text kept:
// in the system's encoding, with `lineEnd`, as the file is on disk now (or as if it had none).
inline void nameAsOpened(frmMain &window, const QString &path, LineEnd lineEnd = platformLineEnd())
{
    window.document().current().nameRead(path, {systemEncoding(), lineEnd}, FileStamp::at(path));
}

// A real main window over a temporary settings folder, with scripted dialogs and a recording
// process starter.
struct MainWindowFixture
{
    QTemporaryDir folder;
    ScriptedDialogs dialogs;
    RecordingProcessStarter processes;
    FakeRegistry registry;
    std::unique_ptr<frmMain> window;

    // The settings file's bytes, or no file at all.
    void writeSettings(const QByteArray &bytes);
    QString settingsPath() const;
    QByteArray settingsBytes() const;

    frmMain &create();
    // A started window with settings "srv", "cgi" and "browser ", the script all answered, once
    // the recovery copies left by earlier runs have been checked (and the first one offered).
    frmMain &started(const QByteArray &settings = QByteArrayLiteral("srv\r\ncgi/\r\nbrowser \r\n"));

    QString file(const QString &name) const { return folder.filePath(name); }
    void writeFile(const QString &name, const QByteArray &bytes) const;
    QByteArray readFile(const QString &name) const;
};
