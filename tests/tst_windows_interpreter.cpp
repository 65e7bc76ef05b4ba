// SPDX-License-Identifier: GPL-3.0-or-later
// Preview on Windows runs the program a script's "#!" line names, as a Windows web server
// does, a Unix path to perl standing for the perl.exe found (the CGI-BIN folder first): under
// Wine, with a stand-in interpreter built for the test (support/cgi_interpreter.cpp).
#include "preview/PreviewServer.h"
#include "support/PreviewVisit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

class tst_windows_interpreter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void interpreterFromTheShebang_data();
    void interpreterFromTheShebang();
    void shebangWithoutAWindowsInterpreterIsRefused_data();
    void shebangWithoutAWindowsInterpreterIsRefused();
    void scriptInheritsNoOtherHandle();

private:
    // What Preview gave for s.cgi of the CGI-BIN folder, whose first line is `shebang` (%DIR%:
    // the test's folder); status 0 when the page could not be had.
    struct Page
    {
        QString script;
        int status = 0;
        QString body;
    };
    Page previewWithFirstLine(const QByteArray &shebang);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreviewServer> m_server;
    QString m_cgi;
    QString m_bin;
};

void tst_windows_interpreter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cgi = m_dir->filePath(QStringLiteral("cgi"));
    m_bin = m_dir->filePath(QStringLiteral("cgi-bin"));
    QVERIFY(QDir().mkpath(m_cgi) && QDir().mkpath(m_bin) && QDir().mkpath(m_dir->filePath(QStringLiteral("www"))));
    const QString standIn = QCoreApplication::applicationDirPath() + QStringLiteral("/cgi_interpreter.exe");
    QVERIFY2(QFile::exists(standIn), qPrintable(standIn));
    // As perl.exe in the CGI-BIN folder, where Run expects perl, and under its own name.
    QVERIFY(QFile::copy(standIn, QDir(m_bin).filePath(QStringLiteral("perl.exe"))));
    QVERIFY(QFile::copy(standIn, m_dir->filePath(QStringLiteral("interp.exe"))));
    m_server = std::make_unique<PreviewServer>();
    m_server->setFolders(m_cgi, m_dir->filePath(QStringLiteral("www")));
    m_server->setRunSettings({RunStyle::AsServer, m_bin});
    m_server->start();
}

void tst_windows_interpreter::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

void tst_windows_interpreter::interpreterFromTheShebang_data()
{
    QTest::addColumn<QByteArray>("shebang"); // %DIR% stands for the test's folder
    QTest::addColumn<QStringList>("lines");  // in the page; %SCRIPT% stands for the script's path

    QTest::newRow("a Windows path, switch kept") << QByteArray("#!%DIR%/interp.exe -w")
                                                 << QStringList{"arg=-w", "arg=%SCRIPT%"};
    QTest::newRow("a Windows path without .exe") << QByteArray("#!%DIR%/interp") << QStringList{"arg=%SCRIPT%"};
    QTest::newRow("/usr/bin/perl: perl.exe of the CGI-BIN folder, switches kept")
        << QByteArray("#!/usr/bin/perl -T") << QStringList{"arg=-T", "arg=%SCRIPT%"};
    QTest::newRow("/usr/bin/env perl") << QByteArray("#!/usr/bin/env perl") << QStringList{"arg=%SCRIPT%"};
}
void tst_windows_interpreter::interpreterFromTheShebang()
{
    QFETCH(QByteArray, shebang);
    QFETCH(QStringList, lines);
    const Page page = previewWithFirstLine(shebang);
    QVERIFY2(page.status == 200, qPrintable(QStringLiteral("%1: %2").arg(page.status).arg(page.body)));
    for (const QString &line : std::as_const(lines))
        QVERIFY2(page.body.contains(QString(line).replace(QStringLiteral("%SCRIPT%"), page.script)), qPrintable(page.body));
    QVERIFY2(page.body.contains(QStringLiteral("cwd=") + QDir::toNativeSeparators(m_cgi)), qPrintable(page.body));
    QVERIFY2(page.body.contains(QStringLiteral("env=GATEWAY_INTERFACE=CGI/1.1")), qPrintable(page.body));
    QVERIFY2(page.body.contains(QStringLiteral("env=SystemRoot=")) || page.body.contains(QStringLiteral("env=SYSTEMROOT=")),
             qPrintable(page.body));
    QVERIFY2(!page.body.contains(QStringLiteral("KORVEL_NOT_FOR_SCRIPTS")), qPrintable(page.body));
}

void tst_windows_interpreter::shebangWithoutAWindowsInterpreterIsRefused_data()
{
    QTest::addColumn<QByteArray>("shebang");
    QTest::addColumn<QStringList>("lines"); // in the page
    QTest::newRow("a Unix path to another program") << QByteArray("#!/usr/bin/python3")
                                                    << QStringList{"/usr/bin/python3", "которого здесь нет"};
    QTest::newRow("no #! line") << QByteArray("print 1;") << QStringList{"нет «#!»"};
}
void tst_windows_interpreter::shebangWithoutAWindowsInterpreterIsRefused()
{
    QFETCH(QByteArray, shebang);
    QFETCH(QStringList, lines);
    const Page page = previewWithFirstLine(shebang);
    QVERIFY2(page.status == 500, qPrintable(QStringLiteral("%1: %2").arg(page.status).arg(page.body)));
    for (const QString &line : std::as_const(lines))
        QVERIFY2(page.body.contains(line), qPrintable(page.body));
}

tst_windows_interpreter::Page tst_windows_interpreter::previewWithFirstLine(const QByteArray &shebang)
{
    Page page;
    page.script = QDir(m_cgi).filePath(QStringLiteral("s.cgi"));
    QFile file(page.script);
    if (!file.open(QIODevice::WriteOnly))
        return page;
    file.write(QByteArray(shebang).replace("%DIR%", m_dir->path().toUtf8()) + "\r\nprint 1;\r\n");
    file.close();
    qputenv("KORVEL_NOT_FOR_SCRIPTS", "secret"); // the program's own variables stay out

    const PreviewVisit entered = PreviewVisit::enter(m_server->oneTimeAddress(QStringLiteral("s.cgi")));
    if (entered.cookie.empty())
        return page;
    const httplib::Result answer = entered.follow();
    if (answer) {
        page.status = answer->status;
        page.body = QString::fromStdString(answer->body);
    }
    return page;
}

void tst_windows_interpreter::scriptInheritsNoOtherHandle()
{
    // An inheritable handle of the program's, as the HTTP library's sockets are; the stand-in
    // is told its number and says whether it has it.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    QVERIFY(event);
    const QByteArray number = QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(event)));
    QFile file(QDir(m_cgi).filePath(QStringLiteral("h.cgi")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!" + m_dir->path().toUtf8() + "/interp.exe -h" + number + "\r\nprint 1;\r\n");
    file.close();
    const PreviewVisit entered = PreviewVisit::enter(m_server->oneTimeAddress(QStringLiteral("h.cgi")));
    const httplib::Result page = entered.follow();
    CloseHandle(event);
    QVERIFY(page);
    const QString body = QString::fromStdString(page->body);
    QVERIFY2(page->status == 200 && body.contains(QStringLiteral("arg=-h") + QString::fromLatin1(number)), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("handle=closed")), qPrintable(body));
}

QTEST_GUILESS_MAIN(tst_windows_interpreter)
#include "tst_windows_interpreter.moc"
