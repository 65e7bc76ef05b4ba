// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LinePosition.h"
#include "find/ReplacePass.h"
#include "find/SearchPass.h"
#include "find/SearchPattern.h"
#include "find/Utf8Search.h"

#include <QtTest>

#include <limits>

// Checks the byte-level text search, replacement and line-number parsing, with Qt Test pairing
// each slot ending in _data with the test of the same name and running that test once per row. The
// search tests build a SearchPattern from a row, run it over UTF-8 bytes and compare byte
// positions, not character indexes. Searches and passes are repeated with tiny slices or budgets,
// since how the work is cut must not change the result. Passes are driven by calling step with the
// same text until it returns true, and only then are their counts and places read.
class tst_search : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void slicesFindWhatOneSubjectFinds_data();
    void slicesFindWhatOneSubjectFinds();
    void nextAndPreviousGoRound_data();
    void nextAndPreviousGoRound();
    void invalidExpressionIsNotSearched();
    void replaceAll_data();
    void replaceAll();
    void passCountsAndPlaces_data();
    void passCountsAndPlaces();
    void linePosition_data();
    void linePosition();
};

namespace {

// "start+length" for each match, as byte positions.
QString allMatches(const SearchPattern &pattern, const QByteArray &text, qsizetype slice = Utf8Search::kSliceBytes)
{
    // Joining the matches into one string lets a single QCOMPARE check number, order, position and
    // length together, and a failure prints both lists. No match gives an empty string.
    QStringList found;
    Utf8Search(pattern, text, slice)
        .forEachMatch(0, text.size(), [&](const QRegularExpressionMatch &, ByteMatch match) {
            // The callback returns true to keep the walk going, so the list holds the matches to
            // the end of the text.
            found << QStringLiteral("%1+%2").arg(match.start).arg(match.length);
            return true;
        });
    return found.join(QLatin1Char(' '));
}

// The values fill SearchOptions by position, so their order must follow its fields: case, word,
// expression. An empty string leaves the three off, which means a plain search that folds case.
SearchOptions options(const QString &flags)
{
    return {flags.contains(QLatin1Char('c')), flags.contains(QLatin1Char('w')), flags.contains(QLatin1Char('r'))};
}

} // namespace

void tst_search::matches_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags"); // c: match case, w: whole word, r: expression
    QTest::addColumn<QString>("expected");

    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("case folds") << QByteArray("Print print PRINT") << "print" << "" << "0+5 6+5 12+5";
    QTest::newRow("match case") << QByteArray("Print print PRINT") << "print" << "c" << "6+5";
    // Each of the six letters takes two bytes, hence length 12; with one byte for each space the
    // words start at 0, 13 and 26.
    QTest::newRow("Cyrillic case folds") << QByteArray("Привет ПРИВЕТ привет") << "привет" << "" << "0+12 13+12 26+12";
    QTest::newRow("Cyrillic match case") << QByteArray("Привет ПРИВЕТ привет") << "ПРИВЕТ" << "c" << "13+12";
    QTest::newRow("Cyrillic expression folds") << QByteArray("Ёлка ёлка") << "ё\\w+" << "r" << "0+8 9+8";
    // The pattern begins with a character that is not a word character, so an ordinary word
    // boundary put before it would fail at position 0. The match at 3 is refused because y follows
    // it.
    QTest::newRow("whole word") << QByteArray("$x $xy x $x;") << "$x" << "w" << "0+2 9+2";
    // The word at 11 is refused because one more letter follows, while the hyphen at 32 does end a
    // word, which leaves 33.
    QTest::newRow("whole word, Cyrillic letters are letters")
        << QByteArray("слово словом пере-слово") << "слово" << "w" << "0+10 33+10";
    QTest::newRow("plain text keeps expression characters") << QByteArray("a.b axb (a") << "a.b" << "" << "0+3";
    QTest::newRow("plain parenthesis") << QByteArray("a.b axb (a") << "(a" << "" << "8+2";
    QTest::newRow("expression") << QByteArray("a.b axb") << "a.b" << "r" << "0+3 4+3";
    QTest::newRow("Perl look-behind") << QByteArray("$foo @foo foo") << "(?<=\\$)foo" << "r" << "1+3";
    // The whole-word condition has to cover the alternation as a group. Bound to the outer ends
    // only, it would leave cat without a right boundary and also match at 4, inside category.
    QTest::newRow("whole word expression") << QByteArray("cat category cat") << "cat|dog" << "rw" << "0+3 13+3";
    // The end of a line lies before the CR, so the first match stops at 3 and leaves the line
    // ending out. The middle line has a space after the semicolon and does not match.
    QTest::newRow("$ before CR LF") << QByteArray("ok;\r\nok; \r\nok;") << "ok;$" << "r" << "0+3 11+3";
    // One \R takes both CR and LF: one byte for the semicolon, two for the line ending and five
    // for print make 8.
    QTest::newRow("a match across CR LF") << QByteArray("a;\r\nprint 1;\r\n") << ";\\R\\s*print" << "r" << "1+8";
    QTest::newRow("dot stops at CR") << QByteArray("ab\r\ncd") << "b.c" << "r" << "";
    QTest::newRow("^ after CR alone") << QByteArray("a\rb\rc") << "^\\w" << "r" << "0+1 2+1 4+1";
    // Each emoji is four bytes in UTF-8 but two units in a QString, so string indexes would give 2
    // and 5 instead of 4 and 9.
    QTest::newRow("after four-byte characters") << QByteArray("😀x😀x") << "x" << "" << "4+1 9+1";
    // An empty match is reported before each character but not at the end of the text, so 2+0 is
    // absent.
    QTest::newRow("empty matches") << QByteArray("ab") << "x*" << "r" << "0+0 1+0";
    // The explicit length is needed: without it QByteArray would stop at the first NUL and hold
    // only one byte.
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0a", 5) << "a" << "" << "0+1 4+1";
    QTest::newRow("nothing") << QByteArray("abc") << "d" << "" << "";
    // clang-format on
}

void tst_search::matches()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(QString, expected);
    const SearchPattern search(pattern, options(flags));
    // Checked first because an invalid pattern finds nothing, which would let a row that expects
    // no match pass for the wrong reason.
    QVERIFY2(search.isValid(), qPrintable(search.errorText()));
    QCOMPARE(allMatches(search, text), expected);
}

void tst_search::slicesFindWhatOneSubjectFinds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags");
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("word") << "b" << "";
    QTest::newRow("Cyrillic words") << "\\w+" << "r";
    QTest::newRow("across lines") << "b\\R+c" << "r";
    QTest::newRow("across many lines") << "b(?:\\R|\\s)*c" << "r";
    QTest::newRow("empty matches") << "x*" << "r";
    QTest::newRow("line ends") << "$" << "r";
    // clang-format on
}

// Slices of a few bytes cut through lines and matches: what is found must not change.
void tst_search::slicesFindWhatOneSubjectFinds()
{
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    // The sample mixes LF, CR LF, lone CR, empty lines and two-byte letters, so a slice of one
    // byte is smaller than some characters and a cut can fall between CR and LF.
    const QByteArray text = QByteArray("ab\nb\r\n\r\ncc ддд b\n\n c\rb\r\rc ").repeated(7);
    const SearchPattern search(pattern, options(flags));
    const QString whole = allMatches(search, text);
    // Without this, a search that found nothing at any slice size would pass.
    QVERIFY(!whole.isEmpty());
    for (qsizetype slice : {1, 3, 7, 16})
        QCOMPARE(allMatches(search, text, slice), whole);
}

void tst_search::nextAndPreviousGoRound_data()
{
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("wrapped");
    // "x" at 2, 6 and 10 of "a x b x c x d".
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("next at a match") << false << 2 << 2 << false;
    QTest::newRow("next after one") << false << 3 << 6 << false;
    QTest::newRow("next past the last goes round") << false << 11 << 2 << true;
    QTest::newRow("previous before one") << true << 6 << 2 << false;
    QTest::newRow("previous before the first goes round") << true << 2 << 10 << true;
    // clang-format on
}

void tst_search::nextAndPreviousGoRound()
{
    QFETCH(bool, backward);
    QFETCH(int, from);
    QFETCH(int, start);
    QFETCH(bool, wrapped);
    const QByteArray text("a x b x c x d");
    const SearchPattern pattern(QStringLiteral("x"), {});
    for (qsizetype slice : {Utf8Search::kSliceBytes, qsizetype(2)}) {
        const Utf8Search search(pattern, text, slice);
        const FoundMatch found = backward ? search.previous(from) : search.next(from);
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(found.match, (ByteMatch{start, 1}));
        QCOMPARE(found.wrapped, wrapped);
    }
}

void tst_search::invalidExpressionIsNotSearched()
{
    const QByteArray text("f(x) (");
    const SearchPattern expression(QStringLiteral("f("), {false, false, true});
    QVERIFY(!expression.isValid());
    QVERIFY2(expression.errorText().startsWith(QStringLiteral("Ошибка в выражении: ")),
             qPrintable(expression.errorText()));
    // An invalid pattern is harmless to each way of searching: no matches, nothing found by next,
    // no replacements, and a pass that is done before its first step.
    QCOMPARE(allMatches(expression, text), QString());
    QVERIFY(!Utf8Search(expression, text).next(0).match.found());
    QCOMPARE(Utf8Search(expression, text).replaceAll(QStringLiteral("y")).count, 0);
    SearchPass pass(expression, 0);
    QVERIFY(pass.done());
    QCOMPARE(pass.total(), 0);

    // The same characters are valid as plain text, because the parenthesis is then taken literally
    // and found at 0.
    const SearchPattern plain(QStringLiteral("f("), {});
    QVERIFY(plain.isValid());
    QCOMPARE(plain.errorText(), QString());
    QCOMPARE(allMatches(plain, text), QStringLiteral("0+2"));
    QVERIFY(!SearchPattern().isValid());
}

void tst_search::replaceAll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("count");

    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("groups") << QByteArray("my ($a, $b);") << "\\$(\\w)" << "r" << "@\\1\\1" << QByteArray("my (@aa, @bb);") << 2;
    // Once C++ has read the literal, the replacement is [\0]\\\t: the whole match in brackets, one
    // backslash, then a tab.
    QTest::newRow("whole match and escapes") << QByteArray("ab") << "b" << "r" << "[\\0]\\\\\\t" << QByteArray("a[b]\\\t") << 1;
    QTest::newRow("Cyrillic groups") << QByteArray("Иван Петров") << "(\\w+) (\\w+)" << "r" << "\\2 \\1"
                                     << QByteArray("Петров Иван") << 1;
    // The group b is optional and absent here, so its reference becomes empty text and not a
    // literal \1.
    QTest::newRow("group that took no part") << QByteArray("ac") << "a(b)?c" << "r" << "<\\1>" << QByteArray("<>") << 1;
    QTest::newRow("plain text takes backslashes as they are") << QByteArray("a.a") << "." << "" << "\\1"
                                                              << QByteArray("a\\1a") << 1;
    // Line starts are at 0 and 3. There is none between CR and LF, nor after the final line
    // ending, so the count is 2.
    QTest::newRow("line starts of CR LF lines") << QByteArray("a\r\nb\r\n") << "^" << "r" << "# "
                                                << QByteArray("# a\r\n# b\r\n") << 2;
    QTest::newRow("line ends of CR LF lines kept") << QByteArray("a \r\nb  \r\n") << " +$" << "r" << ""
                                                   << QByteArray("a\r\nb\r\n") << 2;
    // A search cut after the first line would miss a\nb and then match the b alone, giving a\nz
    // instead of z.
    QTest::newRow("a match over a line end, and a part of it alone") << QByteArray("a\nb\na\nb\n") << "a\\nb|b" << "r"
                                                                  << "z" << QByteArray("z\nz\n") << 2;
    QTest::newRow("case folds") << QByteArray("Print PRINT") << "print" << "" << "say" << QByteArray("say say") << 2;
    QTest::newRow("nothing to replace") << QByteArray("abc") << "x" << "" << "y" << QByteArray("abc") << 0;
    // clang-format on
}

void tst_search::replaceAll()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(int, count);
    const SearchPattern search(pattern, options(flags));
    for (qsizetype slice : {Utf8Search::kSliceBytes, qsizetype(3)}) {
        const ReplacedText replaced = Utf8Search(search, text, slice).replaceAll(replacement);
        QCOMPARE(replaced.count, count);
        QByteArray result = text;
        // The result is one span of the original text, from up to but not including to, with its
        // new content, so the test splices it in to get the full text.
        result.replace(replaced.from, replaced.to - replaced.from, replaced.text);
        QCOMPARE(result, expected);
    }
    // In steps of every length, a step ending inside a match or a line, and in parts searched
    // at once on helper threads, a match going on into the next part: the same text and count.
    for (int parts : {1, 3}) {
        for (qsizetype budget : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(1 << 20)}) {
            ReplacePass pass(search, replacement, parts, 1);
            int steps = 0;
            // The bound turns a pass that makes no progress into a failure instead of an endless
            // loop.
            while (!pass.step(text, budget))
                QVERIFY(++steps <= 2 * text.size());
            QCOMPARE(pass.count(), count);
            QByteArray result = text;
            // Pieces are placed by offsets in the original text, so the last goes in first. In the
            // groups row the first replacement is a byte longer than what it replaces and would
            // shift the second place.
            for (auto piece = pass.pieces().rbegin(); piece != pass.pieces().rend(); ++piece) // places hold
                result.replace(piece->from, piece->to - piece->from, piece->text);
            QCOMPARE(result, expected);
        }
    }
}

void tst_search::passCountsAndPlaces_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("ordinal");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("wrapped");
    // "x" at 2, 6 and 10 of "a x b x c x d"; "xx" counts once.
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("from the start") << 0 << 3 << 1 << 2 << false;
    QTest::newRow("from the middle") << 4 << 3 << 2 << 6 << false;
    QTest::newRow("at the last") << 10 << 3 << 3 << 10 << false;
    QTest::newRow("past the last goes round") << 11 << 3 << 1 << 2 << true;
    // clang-format on
}

void tst_search::passCountsAndPlaces()
{
    QFETCH(int, anchor);
    QFETCH(int, total);
    QFETCH(int, ordinal);
    QFETCH(int, current);
    QFETCH(bool, wrapped);
    const QByteArray text("a x b x c x d");
    const SearchPattern pattern(QStringLiteral("x"), {});
    for (qsizetype budget : {qsizetype(1), qsizetype(4), qsizetype(1000)}) {
        SearchPass pass(pattern, anchor);
        int steps = 0;
        while (!pass.step(text, budget))
            QVERIFY(++steps < 100);
        QCOMPARE(pass.total(), total);
        QCOMPARE(pass.ordinal(), ordinal);
        QCOMPARE(pass.current(), (ByteMatch{current, 1}));
        QCOMPARE(pass.wrapped(), wrapped);
        if (budget == 1)
            QVERIFY(steps > 1); // it went in steps
    }

    // A match across the end of a step is counted once.
    SearchPass overlapping(SearchPattern(QStringLiteral("aa"), {}), 0);
    // Matches do not overlap: they are at 0 and 2, and the last letter is left over. Starting
    // afresh after each one-byte step could count up to four.
    while (!overlapping.step("aaaaa", 1)) {}
    QCOMPARE(overlapping.total(), 2);
}

void tst_search::linePosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<qint64>("clampedLine"); // in a text of 40 lines
    const qint64 huge = std::numeric_limits<qint64>::max();
    // One row a line, as the table reads: the formatter would break between strings.
    // clang-format off
    QTest::newRow("line") << "12" << true << qint64(12) << qint64(1) << qint64(12);
    QTest::newRow("line and column") << "12:5" << true << qint64(12) << qint64(5) << qint64(12);
    QTest::newRow("blanks around") << "  12 : 5 " << true << qint64(12) << qint64(5) << qint64(12);
    // Parsing accepts zero and keeps it as typed; only clamping raises it to 1.
    QTest::newRow("zero is the first") << "0:0" << true << qint64(0) << qint64(0) << qint64(1);
    QTest::newRow("past the end") << "41" << true << qint64(41) << qint64(1) << qint64(40);
    // Twenty digits exceed qint64, and the value is held at the maximum instead of being refused,
    // so clamping still leads to the last line.
    QTest::newRow("too large to hold") << "99999999999999999999:1" << true << huge << qint64(1) << qint64(40);
    // In the rows that are not valid the numbers are placeholders, as the test returns before
    // reading them.
    QTest::newRow("blank") << " " << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("letters") << "abc" << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("negative") << "-3" << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("column missing") << "12:" << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("two colons") << "1:2:3" << false << qint64(0) << qint64(0) << qint64(0);
    // These characters count as digits in Unicode, but only 0 to 9 are accepted.
    QTest::newRow("Arabic-Indic digits") << "١٢" << false << qint64(0) << qint64(0) << qint64(0);
    // clang-format on
}

void tst_search::linePosition()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, line);
    QFETCH(qint64, column);
    QFETCH(qint64, clampedLine);
    const auto position = LinePosition::parse(text);
    QCOMPARE(position.has_value(), valid);
    // An empty optional must not be dereferenced, so a refused text ends the test here.
    if (!valid)
        return;
    QCOMPARE(position->line, line);
    QCOMPARE(position->column, column);
    const LinePosition clamped = position->clampedTo(40);
    QCOMPARE(clamped.line, clampedLine);
    // The column has a lower limit only: clampedTo is given the number of lines, not their
    // lengths, so 5 stays 5 and 0 becomes 1.
    QCOMPARE(clamped.column, qMax<qint64>(1, column));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc include below
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_search)
#include "tst_search.moc"
