// SPDX-License-Identifier: GPL-3.0-or-later
// Typing speed with recovery copies kept and without, side by side: keys typed into the real
// pane, in the middle of a script, for a few seconds each, the program's event loop running
// between keys (so the copies' timers fire and copies are written as in the program).
//   bench_recovery FOLDER [SIZE-MB...]
// The fingerprint of a script on disk against reading it (cat) and against the SHA-256 it was
// before (Qt's, fed from the file as it was), and the start's check of a copy left of it:
//   bench_recovery FOLDER --fingerprint [SIZE-MB...]
#include "BenchFiles.h"
#include "document/PaneLoad.h"
#include "editor/EditorPane.h"
#include "recovery/RecoveryCheck.h"
#include "recovery/RecoveryFolder.h"
#include "recovery/RecoveryKeeper.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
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

// The fingerprint as it was: Qt's SHA-256 fed by QCryptographicHash::addData(QIODevice *).
QByteArray sha256AsBefore(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw std::runtime_error("cannot read " + path.toStdString());
    return hash.result();
}

// The start's check of one journal copy of `script` left by a killed run; `stamped`: its
// fingerprint has the script's stamp (the script unwritten since), else the script is read.
double checkMs(const QString &script, bool stamped, int runs)
{
    QTemporaryDir folder;
    const QString recovery = folder.filePath(QStringLiteral("recovery"));
    RecoveryFolder::ensure(recovery);
    const RecoveryStore store(recovery);
    RecoveryCopy copy;
    copy.path = script;
    copy.kind = RecoveryCopy::Kind::Journal;
    copy.disk = DiskFingerprint::of(script);
    if (!stamped)
        copy.disk.stamp = FileStamp();
    copy.baseLength = copy.disk.size;
    copy.body = QByteArray("\x01", 1); // any edit: the copy is offered
    copy.time = QDateTime::currentDateTimeUtc();
    store.write(RecoveryStore::newId(), copy);
    const std::atomic<bool> never{false};
    return bench::medianMs(runs, {}, [&] {
        const RecoveryCheck::Offers offers = RecoveryCheck::run(store, RecoveryStore::newId(), never);
        if (offers.size() != 1 || offers.front().diskChanged)
            throw std::runtime_error("the copy was not offered as made from the script");
    });
}

void fingerprintTable(const QString &folder, const QList<int> &sizes)
{
    constexpr int kRuns = 5;
    out << "### Fingerprint of a script on disk (ms, median of " << kRuns << " alternated runs, file in the page cache)\n\n";
    out << "| file | cat | fingerprint (XXH3-128) | SHA-256 as before (Qt) | openssl dgst -sha256 | "
           "fingerprint / cat | before / now | start's check, stamp tells | start's check, script read |\n";
    out << "| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n";
    for (int megabytes : sizes) {
        const QString script = bench::scriptFile(folder, megabytes, bench::Flavour::Utf8Lf);
        { // a script unwritten for a while, as one opened the day before: its stamp tells
            QFile file(script);
            if (!file.open(QIODevice::ReadWrite)
                || !file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime))
                throw std::runtime_error("cannot date " + script.toStdString());
        }
        const DiskFingerprint print = DiskFingerprint::of(script); // warms the cache too
        if (print.size != QFileInfo(script).size() || !print.stamp.exists)
            throw std::runtime_error("the fingerprint did not read the whole file, or has no stamp");
        const std::vector<double> ms = bench::alternatedMediansMs(
            kRuns, {},
            {[&] { bench::processMs(QStringLiteral("cat"), {script}); }, [&] { DiskFingerprint::of(script); },
             [&] { sha256AsBefore(script); },
             [&] { bench::processMs(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), script}); }});
        const auto shown = [](double value) { return QString::number(value, 'f', value < 10 ? 1 : 0); };
        out << "| " << megabytes << " MB UTF-8 | " << shown(ms[0]) << " | " << shown(ms[1]) << " | " << shown(ms[2])
            << " | " << shown(ms[3]) << " | " << bench::ratio(ms[1], ms[0]) << " | " << bench::ratio(ms[2], ms[1])
            << " | " << shown(checkMs(script, true, kRuns)) << " | " << shown(checkMs(script, false, kRuns)) << " |\n";
        out.flush();
    }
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
        std::fprintf(stderr, "usage: bench_recovery FOLDER [--fingerprint] [SIZE-MB...]\n");
        return 2;
    }
    QDir().mkpath(arguments.first());
    const bool fingerprints = arguments.value(1) == QLatin1String("--fingerprint");
    QList<int> sizes;
    for (const QString &size : arguments.mid(fingerprints ? 2 : 1))
        sizes << size.toInt();
    if (fingerprints) {
        fingerprintTable(arguments.first(), sizes.isEmpty() ? QList<int>{100} : sizes);
        return 0;
    }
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
        const bool journal = QFileInfo(script).size() > RecoveryKeeper::kJournalFrom;
        out << "| " << megabytes << " MB UTF-8 | " << (journal ? "journal" : "whole text") << " | "
            << QString::number(median(off), 'f', 0) << " | " << QString::number(median(on), 'f', 0) << " | "
            << bench::ratio(median(on), median(off)) << " | " << QString::number(median(offSlowest), 'f', 1) << " | "
            << QString::number(median(onSlowest), 'f', 1) << " | " << copies << " of " << kRounds << " |\n";
        out.flush();
    }
    return 0;
}
