// SPDX-License-Identifier: GPL-3.0-or-later
// Typing speed with recovery copies kept and without, side by side: keys typed into the real
// pane, in the middle of a script, for a few seconds each, the program's event loop running
// between keys (so the copies' timers fire and copies are written as in the program).
#include "BenchFiles.h"
#include "document/PaneLoad.h"
#include "editor/EditorPane.h"
#include "recovery/RecoveryKeeper.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Compares typing speed in an editor pane with and without a recovery keeper attached, and prints
// one Markdown table row per script size. Each run builds its own pane and temporary folder, so
// nothing typed in one run carries over to the next. For each size the two variants alternate over
// several rounds, and the medians of their speeds and slowest keys go into the row.
QTextStream out(stdout);

// Result of one run; the copy count is 0 or 1 here and is added up over the rounds by the caller.
struct Typing
{
    double keysPerSecond;
    double slowestMs;
    int copies;
};

Typing type(const QString &script, bool keep, int seconds)
{
    QTemporaryDir folder;
    EditorPane pane;
    pane.resize(800, 600);
    pane.show();
    loadIntoPane(script, pane);
    pane.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(pane.length() / 2));
    // Declared after the pane and the folder so that it is destroyed before them; its callbacks
    // hold a reference to the pane.
    std::unique_ptr<RecoveryKeeper> keeper;
    int copies = 0;
    if (keep) {
        keeper = std::make_unique<RecoveryKeeper>(
            folder.filePath(QStringLiteral("recovery")), [&pane]() -> std::optional<QByteArray> { return pane.bytes(); },
            [&pane] { pane.reportPendingEdits(); });
        // The keeper learns the script and its starting length before edits are connected, so the
        // first key is reported against a known document.
        keeper->documentReset({script, TextEncoding::Utf8, LineEnd::Lf, pane.length()});
        QObject::connect(&pane, &EditorPane::textEdited, keeper.get(), &RecoveryKeeper::edited);
    }
    const char *keys = "my $x = 1; # ok; ";
    QElapsedTimer clock, key;
    clock.start();
    long typed = 0;
    double slowest = 0;
    while (clock.elapsed() < seconds * 1000) {
        key.start();
        // The string has 17 characters, so key number 17 wraps round to index 0 and types "m"
        // again.
        QTest::keyClick(&pane, keys[typed % 17]);
        // Handled inside the key's timing, so work that timers do on this thread counts towards
        // the slowest key.
        QCoreApplication::processEvents();
        slowest = std::max(slowest, key.nsecsElapsed() / 1e6);
        ++typed;
    }
    // Divides by the time really spent, as the last key may run past the limit: 2000 keys in 4010
    // ms give about 499 per second.
    const double keysPerSecond = typed * 1000.0 / clock.elapsed();
    if (keeper) {
        // Pending writes have to be finished before the check below, or a copy still being written
        // could be counted as absent.
        keeper->finishWrites();
        copies = QFileInfo::exists(keeper->store().copyPath(keeper->id())) ? 1 : 0;
    }
    return {keysPerSecond, slowest, copies};
}

// Sorts its own copy, leaving the caller's order alone. Three values 410, 395 and 402 give 402, at
// index 1; an even count gives the upper of the middle two. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_recovery FOLDER [SIZE-MB...]\n");
        return 2;
    }
    QDir().mkpath(arguments.first());
    QList<int> sizes;
    for (const QString &size : arguments.mid(1))
        sizes << size.toInt();
    if (sizes.isEmpty())
        sizes = {1, 8, 20};
    constexpr int kRounds = 3, kSeconds = 4;
    out << "### Typing with recovery copies and without (keys typed in the middle of the script, "
        << kRounds << " rounds of " << kSeconds << " s each, medians)\n\n";
    out << "| file | kept as | keys/s without | keys/s with | with / without | slowest key without (ms) | "
           "slowest key with (ms) | copy on disk |\n";
    out << "| --- | --- | --- | --- | --- | --- | --- | --- |\n";
    for (int megabytes : sizes) {
        const QString script = bench::scriptFile(arguments.first(), megabytes, bench::Flavour::Utf8Lf);
        std::vector<double> off, on, offSlowest, onSlowest;
        int copies = 0;
        for (int round = 0; round < kRounds; ++round) { // side by side, in turn
            const Typing without = type(script, false, kSeconds);
            const Typing with = type(script, true, kSeconds);
            off.push_back(without.keysPerSecond);
            offSlowest.push_back(without.slowestMs);
            on.push_back(with.keysPerSecond);
            onSlowest.push_back(with.slowestMs);
            copies += with.copies;
        }
        // The label comes from the script's size on disk, and a file of exactly the threshold size
        // still counts as whole text.
        const bool journal = QFileInfo(script).size() > RecoveryKeeper::kJournalFrom;
        out << "| " << megabytes << " MB UTF-8 | " << (journal ? "journal" : "whole text") << " | "
            << QString::number(median(off), 'f', 0) << " | " << QString::number(median(on), 'f', 0) << " | "
            << bench::ratio(median(on), median(off)) << " | " << QString::number(median(offSlowest), 'f', 1) << " | "
            << QString::number(median(onSlowest), 'f', 1) << " | " << copies << " of " << kRounds << " |\n";
        // A size takes at least 24 seconds (3 rounds of two 4-second runs), so each row is pushed
        // out as soon as it is ready.
        out.flush();
    }
    return 0;
}
