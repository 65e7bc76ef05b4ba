// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and saving large scripts, inside one process, against the limits around them: `cat`
// for reading, a bare QScintilla pane for the widget's own cost, `cp` for writing. Prints a
// Markdown table; every figure is the median of a few runs made side by side.
//
//   bench_load FOLDER [SIZE-MB...]     (default sizes 1 20 100)
//   bench_load FOLDER --find [SIZE-MB] (find, replace and go to a line alone; default 100)
//   bench_load FOLDER --save [SIZE-MB...] (saving over the file against dd, alone; default 20 100)
//   bench_load FOLDER --replace [SIZE-MB]  (Replace all in steps against sed, alone; default 100)
//   bench_load FOLDER --stall [SIZE-MB]    (the longest the window waits during a large open; default 1024)

#include "BenchFiles.h"

#include "core/Failure.h"
#include "document/DocumentFile.h"
#include "document/PaneLoad.h"
#include "editor/BackgroundLoad.h"
#include "editor/EditorPane.h"
#include "editor/GoToLine.h"
#include "editor/ScintillaLoader.h"
#include "find/FindBar.h"
#include "find/PaneSearch.h"
#include "find/ReplaceAllRun.h"
#include "find/SearchPass.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include <cstddef>
#include <cstdio>

#include <unistd.h>

namespace {

// An odd number, so the median is the true middle run.
constexpr int kRuns = 5;
// Used where two programs are timed in alternation: saving against dd and replacing against sed.
// The table headings print it too.
constexpr int kSaveRuns = 9;

QTextStream out(stdout);

void row(const QStringList &cells)
{
    out << "| " << cells.join(QStringLiteral(" | ")) << " |\n";
    // Flushed row by row, so finished figures are visible while the next ones are measured and are
    // kept if a later measurement throws.
    out.flush();
}

QString ms(double value)
{
    // One decimal below 10 and none from there on: 3.14 gives 3.1 and 42.7 gives 43. The choice is
    // made before rounding, so 9.97 gives 10.0.
    return QString::number(value, 'f', value < 10 ? 1 : 0);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void appendBare(QsciScintilla &pane, const QByteArray &bytes)
{
    // With undo collection on, Scintilla would also keep the appended text in its undo history,
    // and that cost would be part of the figure. It is switched back on afterwards. The text is
    // added to what the pane holds, so callers clear it first.
    pane.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    pane.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    pane.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
}

// The loader fed from the file in 1 MB reads, as Scintilla's own editor loads a large file.
void loadWithLoader(QsciScintilla &pane, const QString &path, int options)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // The file's size is given ahead so that the loader can reserve its memory once and need not
    // grow while blocks arrive.
    OwnedLoader loader = createLoader(pane, std::ptrdiff_t(file.size()), options);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Stops at 0, the end of the file, as well as at a negative result, a read error. The last
    // block is usually short, so `n` and not the buffer's size is passed on.
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;)
        loader->AddData(block.constData(), n);
    // The loader is given up here and must not be used afterwards; what it read lives on in
    // `document`.
    const ScintillaDocument document = documentOf(pane, std::move(loader));
    // The pane takes its own reference to the document and drops the one it showed before. The
    // text therefore stays when `document` goes out of scope, and repeated runs need no clearing
    // in between.
    pane.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document.get());
    // The code page belongs to the document, not to the pane, so the setUtf8() call made on the
    // pane earlier does not carry over to the new one.
    pane.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, static_cast<unsigned long>(QsciScintillaBase::SC_CP_UTF8));
}

// As the program opens a file: at once up to the plain size, else in the background while the
// event loop runs, until the pane shows it.
void openAsTheProgramDoes(const QString &path, EditorPane &pane)
{
    const qint64 size = QFileInfo(path).size();
    // A file of exactly kPlainFrom bytes still takes the direct way, which has nothing to wait
    // for.
    if (size <= EditorPane::kPlainFrom) {
        loadIntoPane(path, pane);
        return;
    }
    // The function keeps its own copy of the path and passes the file's text on to the pane's sink
    // while it reads, returning only the line end it found.
    BackgroundLoad *load = pane.loadInBackground(
        [path](const TextSink &sink) { return DocumentFile::read(path, sink).form.lineEnd; }, size, QString());
    QEventLoop loop;
    QObject::connect(load, &BackgroundLoad::finished, &loop, &QEventLoop::quit);
    // Failure must end the loop as well, or a file that cannot be read would leave the benchmark
    // waiting for ever.
    QObject::connect(load, &BackgroundLoad::failed, &loop, &QEventLoop::quit);
    loop.exec();
}

// A large open as the program makes it, and when its first screen was painted: the first
// figure is the first screen, the second the whole text shown.
QPair<double, double> firstScreenAndWhole(const QString &path, EditorPane &pane)
{
    QElapsedTimer timer;
    timer.start();
    BackgroundLoad *load = pane.loadInBackground(
        [path](const TextSink &sink) { return DocumentFile::read(path, sink).form.lineEnd; }, QFileInfo(path).size(),
        QString());
    // Stays -1 when the whole text arrives before a first screen was ever noticed;
    // firstScreenRows() prints that as "none".
    double first = -1;
    QTimer watch;
    // The pane is polled, so the first figure can be late by about a millisecond, or by as long as
    // the event loop was busy.
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &pane, [&] {
        // The test for a negative value lets only the first sighting count; later ticks leave the
        // figure alone.
        if (first < 0 && pane.showsFirstScreen()) {
            // repaint() paints before it returns, so the painting is inside the figure. A mere
            // update() would only ask for it.
            pane.repaint();
            first = timer.nsecsElapsed() / 1e6;
        }
    });
    watch.start();
    QEventLoop loop;
    QObject::connect(load, &BackgroundLoad::finished, &loop, &QEventLoop::quit);
    QObject::connect(load, &BackgroundLoad::failed, &loop, &QEventLoop::quit);
    loop.exec();
    pane.repaint();
    return {first, timer.nsecsElapsed() / 1e6};
}

// Files of any size opened through the background load: whether the document puts its last
// line where the text has it (Scintilla keeps lines' starts in 32 bits unless told otherwise).
void lineRows(const QStringList &files)
{
    out << "### The last line of a large open (through the background load)\n\n";
    row({QStringLiteral("file"), QStringLiteral("bytes"), QStringLiteral("lines"),
         QStringLiteral("line of the last byte"), QStringLiteral("last line starts where the text has it"),
         QStringLiteral("load (ms)")});
    row(QStringList(6, QStringLiteral("---")));
    for (const QString &path : files) {
        EditorPane pane;
        pane.resize(800, 600);
        pane.show();
        const double whole = firstScreenAndWhole(path, pane).second;
        const auto length = qint64(pane.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        const auto lines = qint64(pane.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
        const auto lastLine = qint64(pane.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                        static_cast<unsigned long>(qMax<qint64>(length - 1, 0))));
        const auto lastStart = qint64(pane.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                                         static_cast<unsigned long>(lines - 1)));
        const QByteArray text = pane.bytesView();
        const qint64 expected = qMax(text.lastIndexOf('\n'), text.lastIndexOf('\r')) + 1; // after the last line end
        row({QFileInfo(path).fileName(), QString::number(length), QString::number(lines), QString::number(lastLine),
             lastStart == expected ? QStringLiteral("yes") : QStringLiteral("no: %1, not %2").arg(lastStart).arg(expected),
             ms(whole)});
    }
}

void firstScreenRows(const QString &folder, const QList<int> &sizes)
{
    for (int megabytes : sizes) {
        // Files up to the plain size are opened in one go and have no separate first screen, so
        // they get no row.
        if (qint64(megabytes) * 1024 * 1024 <= EditorPane::kPlainFrom)
            continue;
        for (bench::Flavour flavour : {bench::Flavour::Utf8Lf, bench::Flavour::Cp1251CrLf}) {
            const QString path = bench::scriptFile(folder, megabytes, flavour);
            EditorPane pane;
            pane.resize(800, 600);
            pane.show();
            pane.replaceAll("mine\n", LineEnd::Lf);
            // Lets the window appear and paint now, so that none of it is charged to the first
            // load.
            QApplication::processEvents();
            QList<double> firsts, wholes;
            for (int run = 0; run < (megabytes > 100 ? 1 : 3); ++run) {
                // Each run starts from the same short text, not from the large one the run before
                // left in the pane.
                pane.replaceAll("mine\n", LineEnd::Lf);
                const auto [first, whole] = firstScreenAndWhole(path, pane);
                firsts << first;
                wholes << whole;
            }
            std::sort(firsts.begin(), firsts.end());
            std::sort(wholes.begin(), wholes.end());
            // The two medians are taken separately and may come from different runs. A run with no
            // first screen sorts to the front as -1, so with three runs it takes two of them to
            // make the row say "none".
            const double first = firsts[firsts.size() / 2], whole = wholes[wholes.size() / 2];
            row({QStringLiteral("%1 MB %2").arg(megabytes).arg(bench::flavourName(flavour)),
                 first < 0 ? QStringLiteral("none") : ms(first), ms(whole),
                 first < 0 ? QString() : bench::ratio(first, whole)});
        }
    }
}

// Runs per figure: fewer for a gigabyte, which takes seconds each.
int runsFor(int megabytes)
{
    // 100 MB still gets the full number of runs; 101 MB gets one, and its "median" is then that
    // single time.
    return megabytes > 100 ? 1 : kRuns;
}

void clear(QsciScintilla &pane)
{
    pane.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    // Clearing can itself be undone, so Scintilla keeps the removed text until the undo buffer is
    // emptied. The order matters: emptied first, the buffer would hold the old text again after
    // the clearing.
    pane.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

void openRows(const QString &folder, int megabytes, bench::Flavour flavour)
{
    const QString path = bench::scriptFile(folder, megabytes, flavour);
    const QString label = QStringLiteral("%1 MB %2").arg(megabytes).arg(bench::flavourName(flavour));

    EditorPane pane;
    pane.resize(800, 600);
    pane.show();
    QsciScintilla bare;
    bare.setUtf8(true);
    // The same size as the other pane, so both lay out and paint a like amount of text.
    bare.resize(800, 600);
    bare.show();
    QApplication::processEvents();

    const int runs = runsFor(megabytes);
    // Read ahead so that the bare append below measures the widget alone. It also tends to put the
    // file in the system's cache before `cat` is timed.
    const QByteArray fileBytes = readAll(path);
    // medianMs() does the timing and the value processMs() returns is dropped, so this figure
    // includes setting up the QProcess object.
    const double cat = bench::medianMs(runs, {}, [&] { bench::processMs(QStringLiteral("cat"), {path}); });
    // Reading, checking and decoding alone, into a sink that keeps nothing.
    const double decode = bench::medianMs(runs, {}, [&] {
        DocumentFile::read(path, {[](qint64) {}, [](const char *, qsizetype) {}});
    });
    // Emptying the pane is untimed; reading, decoding and showing are timed. For sizes above the
    // plain limit this includes the turns of the event loop the background load needs.
    const double load = bench::medianMs(
        runs, [&] { pane.replaceAll({}, LineEnd::Lf); }, [&] { openAsTheProgramDoes(path, pane); });
    // Clearing is kept out of the time. Only bytes already in memory are appended, so unlike the
    // loader figures this one has no file reading in it.
    const double bareAppend = bench::medianMs(
        runs, [&] { clear(bare); }, [&] { appendBare(bare, fileBytes); });
    const double loader = bench::medianMs(
        runs, {}, [&] { loadWithLoader(bare, path, QsciScintillaBase::SC_DOCUMENTOPTION_DEFAULT); });
    // Without styles the document holds no style byte beside each text byte, which roughly halves
    // its memory but leaves it unable to carry colours.
    const double loaderNoStyles = bench::medianMs(
        runs, {}, [&] { loadWithLoader(bare, path, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE); });
    // The ten cells must keep the order of the headings main() prints for this table.
    row({label, ms(cat), ms(decode), ms(load), ms(bareAppend), ms(loader), ms(loaderNoStyles),
         bench::ratio(load, bareAppend), bench::ratio(load, cat), bench::ratio(loader, bareAppend)});
}

void saveRows(const QString &folder, int megabytes, bench::Flavour flavour)
{
    const QString path = bench::scriptFile(folder, megabytes, flavour);
    const QString label = QStringLiteral("%1 MB %2").arg(megabytes).arg(bench::flavourName(flavour));
    const QString target = QDir(folder).filePath(QStringLiteral("saved.pl"));
    const QString copy = QDir(folder).filePath(QStringLiteral("copied.pl"));

    const int runs = runsFor(megabytes);
    EditorPane pane;
    const DocumentFile::Content content = DocumentFile::read(path);
    // The pane holds UTF-8 whatever the file had; the original encoding stays in `content` and is
    // handed back to each write below.
    pane.replaceAll(content.utf8, content.lineEnd);

    // The copy is removed before each run, so cp creates a new file every time and never writes
    // over an old one.
    const double cp = bench::medianMs(
        runs, [&] { QFile::remove(copy); },
        [&] {
            bench::processMs(QStringLiteral("cp"), {path, copy});
        });
    // What putting the bytes safely on the disk costs by itself: a new file, written and
    // synced as a safe save does before it renames.
    const double durable = bench::medianMs(
        runs, [&] { QFile::remove(copy); },
        [&] {
            QFile file(copy);
            file.open(QIODevice::WriteOnly);
            // Reading the source is inside this figure, as it is inside cp's.
            file.write(readAll(path));
            // The flush moves Qt's buffer into the system first; fdatasync() can only put on the
            // disk what the system has already been given.
            file.flush();
            ::fdatasync(file.handle());
        });
    const double save = bench::medianMs(
        runs, [&] { QFile::remove(target); },
        [&] { DocumentFile::write(target, pane.bytesView(), pane.lineEnd(), content.encoding); });
    // Relies on the measurement before it: its last run left the target in place, so even the
    // first run here writes over an existing file.
    const double overwrite = bench::medianMs(
        runs, {}, [&] { DocumentFile::write(target, pane.bytesView(), pane.lineEnd(), content.encoding); });
    // Checks that decoding, holding the text in the pane and encoding it again gave back every
    // byte, line ends included. It must come before the target is removed.
    const bool same = readAll(target) == readAll(path);
    row({label, ms(cp), ms(durable), ms(save), ms(overwrite), bench::ratio(save, cp), bench::ratio(overwrite, cp),
         bench::ratio(overwrite, durable), same ? QStringLiteral("yes") : QStringLiteral("**NO**")});
    // Only the scratch files go; the generated script stays for the next table and the next start
    // of the program.
    QFile::remove(target);
    QFile::remove(copy);
}

// Saving over the file as Ctrl+S does (a temporary file, synced, renamed over the old one, the
// folder synced) against `dd conv=fdatasync` writing the same bytes, in alternated runs.
void saveOverRows(const QString &folder, int megabytes, bench::Flavour flavour, int runs)
{
    const QString path = bench::scriptFile(folder, megabytes, flavour);
    const QString target = QDir(folder).filePath(QStringLiteral("saved.pl"));
    const QString copy = QDir(folder).filePath(QStringLiteral("copied.pl"));
    EditorPane pane;
    const DocumentFile::Content content = DocumentFile::read(path);
    pane.replaceAll(content.utf8, content.lineEnd);
    // One untimed save creates the target, so that each timed save has a file to write over, the
    // first included.
    DocumentFile::write(target, pane.bytesView(), pane.lineEnd(), content.encoding);
    const std::vector<double> medians = bench::alternatedMediansMs(
        runs, {},
        {[&] {
             // The conv option makes dd sync the data before it exits, so both sides pay for the
             // disk and not just for the cache. status=none silences its transfer report.
             bench::processMs(QStringLiteral("dd"), {QStringLiteral("if=") + path, QStringLiteral("of=") + copy,
                                                     QStringLiteral("bs=1M"), QStringLiteral("conv=fdatasync"),
                                                     QStringLiteral("status=none")});
         },
         [&] { DocumentFile::write(target, pane.bytesView(), pane.lineEnd(), content.encoding); }});
    const bool same = readAll(target) == readAll(path);
    // The medians come back in the order the two functions were given: dd at 0 and the program's
    // save at 1.
    row({QStringLiteral("%1 MB %2").arg(megabytes).arg(bench::flavourName(flavour)), ms(medians[0]), ms(medians[1]),
         bench::ratio(medians[1], medians[0]), same ? QStringLiteral("yes") : QStringLiteral("**NO**")});
    QFile::remove(target);
    QFile::remove(copy);
}

void saveOverTable(const QString &folder, const QList<int> &sizes)
{
    out << "### Save over the file, as Ctrl+S (ms, median of " << kSaveRuns << " alternated runs)\n\n";
    row({QStringLiteral("file"), QStringLiteral("dd conv=fdatasync"), QStringLiteral("Korvel save"),
         QStringLiteral("save / dd"), QStringLiteral("byte-identical")});
    // One separator per column; Markdown does not take the rows for a table if the count differs
    // from the heading's.
    row(QStringList(5, QStringLiteral("---")));
    for (int megabytes : sizes)
        for (bench::Flavour flavour : {bench::Flavour::Utf8Lf, bench::Flavour::Cp1251CrLf})
            saveOverRows(folder, megabytes, flavour, kSaveRuns);
}

void pressKey(QWidget &widget, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent() returns only after the widget has handled the key, so the caller's repaint
    // already shows the change.
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &release);
}

// Ctrl+End and one letter typed there, each until the pane has painted.
void responsivenessRow(QsciScintilla &pane, const QString &label)
{
    pane.setFocus();
    // The first jump styles everything up to the end; later ones find it styled.
    const double firstJump = bench::medianMs(1, {}, [&] {
        pane.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        pane.repaint();
    });
    const double jump = bench::medianMs(
        kRuns,
        [&] {
            // Going back to the start is untimed, and painted there, so that each timed jump has
            // to draw the end of the text afresh.
            pane.SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
            pane.repaint();
        },
        [&] {
            pane.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
            pane.repaint();
        });
    const double keystroke = bench::medianMs(kRuns, {}, [&] {
        // Depends on the jumps above having left the caret at the end. Every run types one more
        // letter, so the text is five bytes longer afterwards.
        pressKey(pane, Qt::Key_X, QStringLiteral("x"));
        pane.repaint();
    });
    const double scroll = bench::medianMs(kRuns, {}, [&] {
        // The runs go on from each other: five pages up in a row, the first from the end of the
        // text.
        pane.SendScintilla(QsciScintillaBase::SCI_PAGEUP);
        pane.repaint();
    });
    row({label, ms(firstJump), ms(jump), ms(keystroke), ms(scroll)});
}

void responsivenessRows(const QString &folder, const QList<int> &sizes)
{
    for (int megabytes : sizes) {
        // A new pane for each size, so no text, colours or caret position is carried over from the
        // one before.
        EditorPane pane;
        pane.resize(800, 600);
        pane.show();
        loadIntoPane(bench::scriptFile(folder, megabytes, bench::Flavour::Utf8Lf), pane);
        QApplication::processEvents();
        responsivenessRow(pane, QStringLiteral("%1 MB").arg(megabytes));
    }
}

// Files that are no scripts: how long until they are shown or refused.
void badInputRows(const QString &folder, int megabytes)
{
    EditorPane pane;
    pane.resize(800, 600);
    pane.show();
    const auto open = [&](const QString &path) {
        // Stays "shown" unless a run is refused; one refusal among the three is enough to change
        // it.
        QString outcome = QStringLiteral("shown");
        const double time = bench::medianMs(3, {}, [&] {
            // The exception is caught inside the timed function, so a refusal is timed like an
            // opening. Anything other than a Failure goes on up and ends the run.
            try {
                loadIntoPane(path, pane);
                pane.repaint();
            } catch (const Failure &failure) {
                outcome = QStringLiteral("refused: ") + failure.description();
            }
        });
        row({QFileInfo(path).fileName(), ms(time), outcome});
    };
    open(bench::oneLineFile(folder, megabytes));
    open(bench::binaryFile(folder, megabytes));
}

// The same with every colour worked out before painting, as small scripts have it: why large
// ones get theirs in the background.
void colourRows(const QString &folder, const QList<int> &sizes)
{
    for (int megabytes : sizes) {
        EditorPane pane;
        pane.resize(800, 600);
        pane.show();
        loadIntoPane(bench::scriptFile(folder, megabytes, bench::Flavour::Utf8Lf), pane);
        // With idle styling off, Scintilla has to style all text before the part it paints. The
        // first jump to the end then waits for the whole file, which the later jumps do not. It is
        // set after the load so that it is in force when the measuring starts.
        pane.SendScintilla(QsciScintillaBase::SCI_SETIDLESTYLING,
                           static_cast<unsigned long>(QsciScintillaBase::SC_IDLESTYLING_NONE));
        QApplication::processEvents();
        responsivenessRow(pane, QStringLiteral("%1 MB, colours before painting").arg(megabytes));
    }
}

// The longest step of a count and the whole count, stepped as the find bar steps it.
QPair<double, double> countSteps(EditorPane &pane, const SearchPattern &pattern, qint64 *matches)
{
    // The pass remembers how far it has come, so each step goes on where the one before stopped,
    // after about kStepBytes of text.
    SearchPass pass(pattern, 0);
    double longest = 0;
    QElapsedTimer whole;
    whole.start();
    for (bool done = false; !done;) {
        QElapsedTimer step;
        step.start();
        done = pass.step(pane.bytesView(), FindBar::kStepBytes);
        // The longest step is how long the window would be held up at a time: steps of 4, 9 and 6
        // ms give 9 for the longest and about 19 for the whole.
        longest = qMax(longest, step.nsecsElapsed() / 1e6);
    }
    *matches = pass.total();
    return {longest, whole.nsecsElapsed() / 1e6};
}

// Replace all with one Scintilla replacement per match, from the end so positions hold: what
// the one-pass replacement is measured against.
qint64 replaceEachMatch(EditorPane &pane, const SearchPattern &pattern, const QByteArray &replacement)
{
    // All matches are collected before the first edit, because the edits change the very text that
    // is being searched.
    QList<ByteMatch> matches;
    Utf8Search(pattern, pane.bytesView())
        .forEachMatch(0, pane.bytesView().size(), [&](const QRegularExpressionMatch &, ByteMatch match) {
            matches.append(match);
            return true;
        });
    // Groups the replacements so that a single undo takes all of them back.
    pane.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    // With "print" at 10 and 50 replaced by "say", doing 50 first leaves 10 valid; doing 10 first
    // would move the other match to 48. The index is signed, so the loop can end below zero.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        pane.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(matches[i].start),
                           long(matches[i].end()));
        // Takes the length explicitly and puts the bytes in as they are, with no regular
        // expression groups filled in.
        pane.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(replacement.size()),
                           replacement.constData());
    }
    pane.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    return matches.size();
}

void findRows(const QString &folder, int megabytes)
{
    const QString path = bench::scriptFile(folder, megabytes, bench::Flavour::Utf8Lf);
    EditorPane pane;
    pane.resize(800, 600);
    pane.show();
    loadIntoPane(path, pane);
    // The bar and the search both work on `pane`, so they are declared after it and destroyed
    // before it.
    FindBar bar(pane);
    PaneSearch search(pane);
    QApplication::processEvents();
    const QString label = QStringLiteral("%1 MB").arg(megabytes);
    const auto untilPainted = [&](const std::function<void()> &action) {
        return bench::medianMs(
            kRuns, [&] { pane.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL); },
            [&] {
                action();
                pane.repaint();
            });
    };

    bar.openFind();
    const auto typedInField = [&](const QString &text) {
        return bench::medianMs(
            kRuns,
            [&] {
                // Emptied untimed before each run: QLineEdit reports a change only when the text
                // differs, so setting the same word again would start no search.
                bar.findField()->clear();
                pane.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
            },
            [&] {
                // The word goes in as one change, so this is the time of one search, not of five
                // keystrokes one after another.
                bar.findField()->setText(text);
                pane.repaint();
            });
    };
    const double typed = typedInField(QStringLiteral("print"));
    // Runs the count to its end so that the status text in the row shows the final number. The
    // time was taken before, so it does not include this.
    bar.finishCount();
    row({label, QStringLiteral("\"print\" typed in the field: first match selected, marks painted"), ms(typed),
         bar.status()->text()});
    const double absent = typedInField(QStringLiteral("zzqx"));
    row({label, QStringLiteral("a word not in the script typed"), ms(absent), QStringLiteral("first step only")});
    // Puts back a word that does occur and completes its count, which the F3 row needs before it
    // starts.
    bar.findField()->setText(QStringLiteral("print"));
    bar.finishCount();
    const double next = untilPainted([&] { bar.findNext(); });
    row({label, QStringLiteral("F3, count known"), ms(next), bar.status()->text()});
    bar.closeBar();

    const struct
    {
        // The cases are a plain ASCII word, a Cyrillic one whose letters take two bytes each, a
        // regular expression, which is the entry with the third option set, and a word that does
        // not occur at all.
        QString text;
        SearchOptions options;
    } counted[] = {
        {QStringLiteral("print"), {}},
        {QStringLiteral("заказ"), {}},
        {QStringLiteral("\\$\\w+"), {false, false, true}},
        {QStringLiteral("zzqx"), {}},
    };
    for (const auto &item : counted) {
        qint64 matches = 0;
        const auto [longest, whole] = countSteps(pane, SearchPattern(item.text, item.options), &matches);
        row({label, QStringLiteral("count of `%1`: longest step / whole count").arg(item.text),
             ms(longest) + QStringLiteral(" / ") + ms(whole), QStringLiteral("%1 matches").arg(matches)});
    }

    const long lines = pane.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    // Half the line count, rounded down, and column 10: the target lies far from the start, where
    // each run begins.
    const double middle = untilPainted([&] { goToLine(pane, {lines / 2, 10}); });
    row({label, QStringLiteral("Go to line %1:10, painted").arg(lines / 2), ms(middle), QString()});
    // Column 1 because the generated script ends with a line end, which leaves its last line
    // empty.
    const double last = untilPainted([&] { goToLine(pane, {lines, 1}); });
    row({label, QStringLiteral("Go to the last line, painted"), ms(last), QString()});

    const SearchPattern frequent(QStringLiteral("print"), {});
    // The replacements come after all other measurements because they change the text those depend
    // on. They are timed once each, not as medians.
    QElapsedTimer timer;
    timer.start();
    const qint64 replaced = search.replaceAll(frequent, QStringLiteral("say"));
    pane.repaint();
    const double onePass = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // Besides being timed, the undo is needed for what follows: it brings back every "print", so
    // the replacement one match at a time has the same work to do.
    pane.undo();
    pane.repaint();
    const double undo = timer.nsecsElapsed() / 1e6;
    row({label, QStringLiteral("Replace all \"print\" by \"say\", one pass, painted"), ms(onePass),
         QStringLiteral("%1 replaced").arg(replaced)});
    row({label, QStringLiteral("Ctrl+Z of it"), ms(undo), QString()});
    timer.restart();
    // Expected to report the same count as the one pass; the row shows both its own count and how
    // many times longer it took.
    const qint64 each = replaceEachMatch(pane, frequent, "say");
    pane.repaint();
    const double perMatch = timer.nsecsElapsed() / 1e6;
    row({label, QStringLiteral("the same, one Scintilla replacement per match"), ms(perMatch),
         QStringLiteral("%1 replaced; %2 of one pass").arg(each).arg(bench::ratio(perMatch, onePass))});
}

// Replace all through the find bar, the event loop running, until done and painted; the
// longest the window went without a turn of its event loop on the way.
QPair<double, double> replaceAllInSteps(EditorPane &pane, FindBar &bar, qint64 *count)
{
    QElapsedTimer timer, sinceTurn;
    double longest = 0;
    QTimer turns;
    // A timer with interval 0 fires each time the event loop comes round, so the gap between two
    // firings is how long the window could not respond.
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, &pane, [&] {
        longest = qMax(longest, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    timer.start();
    sinceTurn.start();
    turns.start();
    bar.replaceAll();
    QEventLoop loop;
    // The run exists only after replaceAll() has been called, so it is connected afterwards. This
    // counts on it reporting the end from the event loop; a signal sent earlier would be missed
    // and the loop would not stop.
    QObject::connect(bar.replaceAllRun(), &ReplaceAllRun::finished, &loop, [&](qint64 n) {
        *count = n;
        loop.quit();
    });
    loop.exec();
    pane.repaint();
    const double whole = timer.nsecsElapsed() / 1e6;
    // No tick closes the last gap, so it is taken by hand. With ticks at 5, 12 and 40 ms and the
    // end at 90, the gaps are 5, 7, 28 and this last one of 50, which is the longest.
    longest = qMax(longest, sinceTurn.nsecsElapsed() / 1e6);
    return {whole, longest};
}

void replaceRows(const QString &folder, int megabytes)
{
    const QString path = bench::scriptFile(folder, megabytes, bench::Flavour::Utf8Lf);
    EditorPane pane;
    pane.resize(800, 600);
    pane.show();
    openAsTheProgramDoes(path, pane);
    FindBar bar(pane);
    // No layout holds the bar here, so it is given its size by hand.
    bar.resize(800, bar.sizeHint().height());
    bar.openReplace();
    bar.findField()->setText(QStringLiteral("join"));
    bar.replaceField()->setText(QStringLiteral("concat"));
    // The count is finished before the rounds begin, so that it does not run on into the first
    // replacement.
    bar.finishCount();
    QApplication::processEvents();
    // A copy of the text, kept to compare with what the last undo gives back.
    const QByteArray before = pane.bytes();
    std::vector<double> longest;
    double undoMs = 0;
    qint64 count = 0;
    const std::vector<double> medians = bench::alternatedMediansMs(
        kSaveRuns,
        [&](size_t which) {
            // Before sed's turn the previous round's replacement is undone, untimed by the
            // medians, so each round replaces the same matches. The first round has nothing to
            // undo.
            if (which == 0 && pane.isUndoAvailable()) {
                QElapsedTimer undo;
                undo.start();
                pane.undo();
                pane.repaint();
                // Overwritten in each round, so the table shows the last such undo and not a
                // median.
                undoMs = undo.nsecsElapsed() / 1e6;
            }
        },
        {[&] { bench::processMs(QStringLiteral("sed"), {QStringLiteral("s/join/concat/g"), path}); },
         [&] {
             const auto [whole, gap] = replaceAllInSteps(pane, bar, &count);
             longest.push_back(gap);
             Q_UNUSED(whole);
         }});
    // Takes back the last round's replacement, which no further round would undo, so the text can
    // be compared with the copy.
    pane.undo();
    const bool restored = pane.bytes() == before;
    std::sort(longest.begin(), longest.end());
    // Median and worst gap are both shown: a single long pause among nine rounds would not be
    // visible in the median.
    row({QStringLiteral("%1 MB").arg(megabytes), QString::number(count), ms(medians[0]), ms(medians[1]),
         bench::ratio(medians[1], medians[0]), ms(longest[longest.size() / 2]) + QStringLiteral(" / ")
                                                   + ms(longest.back()),
         ms(undoMs), restored ? QStringLiteral("yes") : QStringLiteral("**NO**")});
}

// A large open as the program makes it, painted, with a timer of the window's own turning
// as fast as it can: the longest time between two turns through the load, and within the
// last 200 ms before the whole text is shown and painted.
void stallRows(const QString &folder, int megabytes)
{
    for (bench::Flavour flavour : {bench::Flavour::Utf8Lf, bench::Flavour::Cp1251CrLf}) {
        const QString path = bench::scriptFile(folder, megabytes, flavour);
        QList<double> longest, atEnd;
        // Even very large files get three runs here, so the median and the worst can differ.
        for (int run = 0; run < (megabytes > 100 ? 3 : 5); ++run) {
            // The pane is new for each run, so the load never has to replace a large text left by
            // the one before.
            EditorPane pane;
            pane.resize(800, 600);
            pane.show();
            QApplication::processEvents();
            QList<QPair<double, double>> turns; // when, and how long since the last
            QElapsedTimer clock;
            clock.start();
            // Starts at 0, so the first gap runs from the start of the clock and covers the call
            // that begins the load.
            double last = 0;
            QTimer ticker;
            ticker.setInterval(0);
            QObject::connect(&ticker, &QTimer::timeout, &pane, [&] {
                const double now = clock.nsecsElapsed() / 1e6;
                // All turns are kept, because which of them fall in the last 200 ms is known only
                // once the end has been reached.
                turns.append({now, now - last});
                last = now;
            });
            ticker.start();
            BackgroundLoad *load = pane.loadInBackground(
                [path](const TextSink &sink) { return DocumentFile::read(path, sink).form.lineEnd; }, QFileInfo(path).size(),
                QString());
            QEventLoop loop;
            QObject::connect(load, &BackgroundLoad::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // The paint of the whole text and the turn after it belong to the end.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
            const double shown = clock.nsecsElapsed() / 1e6;
            double whole = 0, end = 0;
            for (const auto &[when, gap] : turns) {
                whole = qMax(whole, gap);
                // A turn counts with its whole gap if it ended inside the window: with the end at
                // 1000 ms, a turn at 830 after a gap of 150 counts as 150, though the gap began at
                // 680.
                if (when > shown - 200)
                    end = qMax(end, gap);
            }
            // The time since the last tick ended in no turn, so it is not in the list and is added
            // here.
            end = qMax(end, shown - last);
            longest << whole;
            atEnd << end;
        }
        std::sort(longest.begin(), longest.end());
        std::sort(atEnd.begin(), atEnd.end());
        row({QStringLiteral("%1 MB %2").arg(megabytes).arg(bench::flavourName(flavour)),
             ms(longest[longest.size() / 2]) + QStringLiteral(" / ") + ms(longest.back()),
             ms(atEnd[atEnd.size() / 2]) + QStringLiteral(" / ") + ms(atEnd.back())});
    }
}

void stallTable(const QString &folder, int megabytes)
{
    // The empty line after the heading is needed for Markdown to see the table that follows.
    out << "### The window's longest wait during a large open (ms between two turns of its event loop; median / worst)\n\n";
    row({QStringLiteral("file"), QStringLiteral("through the load"), QStringLiteral("at its end, until painted")});
    row(QStringList(3, QStringLiteral("---")));
    stallRows(folder, megabytes);
}

void replaceTable(const QString &folder, int megabytes)
{
    // The two words named here are written out again in replaceRows(), for the bar's fields and
    // for sed's expression, and must be changed together.
    out << "### Replace all `join` by `concat` (ms, median of " << kSaveRuns << " alternated runs)\n\n";
    row({QStringLiteral("file"), QStringLiteral("matches"), QStringLiteral("sed"),
         QStringLiteral("Korvel, done and painted"), QStringLiteral("Korvel / sed"),
         QStringLiteral("longest without events: median / worst"), QStringLiteral("Ctrl+Z of it"),
         QStringLiteral("undo gives the text back")});
    row(QStringList(8, QStringLiteral("---")));
    replaceRows(folder, megabytes);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_load FOLDER [SIZE-MB...]\n");
        return 2;
    }
    const QString folder = arguments.first();
    QDir().mkpath(folder);
    if (arguments.value(1) == QLatin1String("--find")) {
        out << "### Find, replace and go to a line (ms)\n\n";
        row({QStringLiteral("file"), QStringLiteral("what"), QStringLiteral("time"), QStringLiteral("outcome")});
        row(QStringList(4, QStringLiteral("---")));
        findRows(folder, arguments.size() > 2 ? arguments[2].toInt() : 100);
        return 0;
    }
    if (arguments.value(1) == QLatin1String("--stall")) {
        stallTable(folder, arguments.size() > 2 ? arguments[2].toInt() : 1024);
        return 0;
    }
    if (arguments.value(1) == QLatin1String("--lines")) {
        lineRows(arguments.mid(2));
        return 0;
    }
    if (arguments.value(1) == QLatin1String("--replace")) {
        replaceTable(folder, arguments.size() > 2 ? arguments[2].toInt() : 100);
        return 0;
    }
    const bool savesAlone = arguments.value(1) == QLatin1String("--save");
    QList<int> sizes;
    for (const QString &size : arguments.mid(savesAlone ? 2 : 1))
        sizes << size.toInt();
    if (savesAlone) {
        saveOverTable(folder, sizes.isEmpty() ? QList<int>{20, 100} : sizes);
        return 0;
    }
    if (sizes.isEmpty())
        sizes = {1, 20, 100};

    out << "### Open: read, detect, decode, into the pane (ms)\n\n";
    row({QStringLiteral("file"), QStringLiteral("cat"), QStringLiteral("read+decode"), QStringLiteral("Korvel load"),
         QStringLiteral("bare APPENDTEXT"), QStringLiteral("loader"), QStringLiteral("loader, no styles"),
         QStringLiteral("load / bare"), QStringLiteral("load / cat"), QStringLiteral("loader / bare")});
    row(QStringList(10, QStringLiteral("---")));
    for (int megabytes : sizes)
        for (bench::Flavour flavour : {bench::Flavour::Utf8Lf, bench::Flavour::Cp1251CrLf})
            openRows(folder, megabytes, flavour);

    out << "\n### First screen of a large open (ms from the start of the load, painted)\n\n";
    row({QStringLiteral("file"), QStringLiteral("first screen"), QStringLiteral("whole text shown"),
         QStringLiteral("first / whole")});
    row(QStringList(4, QStringLiteral("---")));
    firstScreenRows(folder, sizes);

    out << "\n### Save (ms)\n\n";
    row({QStringLiteral("file"), QStringLiteral("cp"), QStringLiteral("write + fdatasync"),
         QStringLiteral("save as new file"), QStringLiteral("save over it"), QStringLiteral("new / cp"),
         QStringLiteral("over / cp"), QStringLiteral("over / write+fdatasync"), QStringLiteral("byte-identical")});
    row(QStringList(9, QStringLiteral("---")));
    for (int megabytes : sizes)
        for (bench::Flavour flavour : {bench::Flavour::Utf8Lf, bench::Flavour::Cp1251CrLf})
            saveRows(folder, megabytes, flavour);

    out << "\n### Responsiveness at the end of the file (ms, until painted)\n\n";
    row({QStringLiteral("file"), QStringLiteral("first Ctrl+End"), QStringLiteral("Ctrl+End again"),
         QStringLiteral("one keystroke"), QStringLiteral("Page Up")});
    row(QStringList(5, QStringLiteral("---")));
    QList<int> upTo100;
    for (int megabytes : sizes)
        if (megabytes <= 100)
            upTo100 << megabytes;
    if (upTo100.isEmpty())
        upTo100 << 1;
    responsivenessRows(folder, upTo100);
    colourRows(folder, {1, 4, 8});

    out << "\n### Files that are no scripts (ms until shown or refused)\n\n";
    row({QStringLiteral("file"), QStringLiteral("time"), QStringLiteral("outcome")});
    row(QStringList(3, QStringLiteral("---")));
    badInputRows(folder, qMax(1, upTo100.last() / 2));

    out << "\n### Find, replace and go to a line (ms)\n\n";
    row({QStringLiteral("file"), QStringLiteral("what"), QStringLiteral("time"), QStringLiteral("outcome")});
    row(QStringList(4, QStringLiteral("---")));
    findRows(folder, upTo100.last());
    return 0;
}
