// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SystemTranslations.h"
#include "app/frmMain.h"
#include "core/CommandLine.h"
#include "platform/ExecutableFolder.h"
#include "platform/OpenFileLimit.h"
#include "platform/ProcessSignals.h"
#include "platform/ProcessStarter.h"
#include "platform/Registry.h"
#include "platform/SafeFileWriter.h"
#include "platform/ThreadExits.h"
#include "recovery/RecoveryFolder.h"
#include "settings/SettingsLocation.h"
#include "widgets/QtFileDialogBackend.h"
#include "widgets/QtMessageBoxes.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

namespace {

// --help, --version or an unknown option: answered on the terminal, with no window.
int answerOnTheTerminal(const CommandLine &line)
{
    const bool russian = CommandLine::russianLocale();
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (line.action) {
    case CommandLine::Action::Help:
        out << CommandLine::helpText(russian);
        return 0;
    case CommandLine::Action::Version:
        out << CommandLine::versionText();
        return 0;
    default:
        err << CommandLine::refusalText(line.refused, russian);
        return 2;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    keepThreadExitsSafe(); // before any regular expression is compiled
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments);
    if (line.action != CommandLine::Action::Run)
        return answerOnTheTerminal(line);
    ProcessSignals::ignoreFileSizeSignal(); // a save past `ulimit -f` fails, it does not end us
    raiseOpenFileLimit();                    // connections to the preview cannot starve the window
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    installSystemTranslations(app);

    int code;
    {
        QtMessageBoxes boxes;
        QtFileDialogBackend fileDialogs;
        SystemProcessStarter processes;
        frmMain window({boxes, fileDialogs, processes, systemRegistry(), settingsFolder(executableFolder()),
                        RecoveryFolder::path()});
        boxes.setParent(&window);
        fileDialogs.setParent(&window);

        // Exit ends the program at once: the window's close question is not asked again.
        QObject::connect(&window, &frmMain::exitRequested, &app, [] { QCoreApplication::exit(0); });
        ProcessSignals::onTermination(&window, [&window] { window.endFromOutside(); });

        window.Load();
        window.show();
        QTimer::singleShot(0, &window, [&] { window.openFromCommandLine(QApplication::arguments()); });
        code = app.exec();
    }
    // No thread of the program outlives main: the window's commands joined theirs as they
    // ended, the saves' closes are waited for here, and Qt's shared pool's threads as `app` goes.
    SafeFileWriter::finishReleases();
    return code;
}
