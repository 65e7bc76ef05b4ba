// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window waits during Ctrl+S of a long script: the event loop's longest turn (the
// gaps of a 1 ms timer) from the command to the document idle again, for Save (written off the
// window's thread) against the same write made on the window's thread, alternated, in one run.
// Usage: bench_save FOLDER [MB] [RUNS]
#include "core/AppState.h"
#include "core/FileDialog.h"
#include "core/FileDialogBackend.h"
#include "core/MessageBoxes.h"
#include "document/DocumentCommands.h"
#include "EventLoopTurns.h"
#include "editor/EditorPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Answers : MessageBoxes, FileDialogBackend
{
    MessageAnswer show(const QString &, const QString &, MessageStyle) override { return MessageAnswer::Yes; }
    std::optional<QString> askSecret(const QString &) override { return std::nullopt; }
    QString chooseFileToOpen(const QString &) override { return {}; }
    QString chooseFileToSave(const QString &) override { return {}; }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_save FOLDER [MB] [RUNS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int megabytes = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    const int runs = argc > 3 ? QByteArray(argv[3]).toInt() : 5;
    const QString path = QDir(folder).filePath(QStringLiteral("bench-save.pl"));
    {
        QFile file(path);
        const QByteArray line = "print \"a line of a long script, saved again and again\";\n";
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 written = 0; written < qint64(megabytes) * 1024 * 1024; written += line.size())
            file.write(line);
    }
    AppState state;
    Answers answers;
    FileDialog dialog(answers);
    EditorPane pane;
    pane.resize(800, 600);
    pane.show();
    DocumentCommands commands(state, pane, dialog, answers);
    commands.setSaveProgress({[](const QString &) {}, [](int) {}, [] {}});
    commands.Start();
    commands.OpenGiven(path);
    while (commands.current().isBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const auto busy = [&] { return commands.current().isBusy(); };
    std::vector<double> background, onTheWindow;
    for (int run = 0; run < runs; ++run) {
        background.push_back(longestTurn([&] { commands.Save(); }, busy));
        onTheWindow.push_back(longestTurn([&] { commands.WriteDocument(path); }, busy));
    }
    std::printf("Ctrl+S of a %d MB script, %d alternated runs: the window's longest wait\n", megabytes, runs);
    std::printf("  written on the window's thread: median %.1f ms\n", median(onTheWindow));
    std::printf("  Save (off the window's thread): median %.1f ms (%.3fx)\n", median(background),
                median(background) / std::max(0.001, median(onTheWindow)));
    QFile::remove(path);
    return 0;
}
