// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/PieceRelay.h"
#include "platform/PiecesAhead.h"
#include "platform/TextEncoding.h"
#include "platform/Windows1251.h"

#include <QStringDecoder>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Byte `b` of Windows-1251 as a reference table reads it: Windows' own on Windows, ICU's
// elsewhere; an empty string when there is none.
QString referenceWindows1251(uchar b)
{
#ifdef _WIN32
    wchar_t wide[2] = {};
    const char byte = char(b);
    // The source length is given as 1, so no terminating zero is converted. A failed call returns
    // 0, which makes the result an empty string.
    const int length = MultiByteToWideChar(1251, 0, &byte, 1, wide, 2);
    return QString::fromWCharArray(wide, length);
#else
    // Looking the codec up by name works only when Qt was built with ICU. Otherwise the decoder is
    // invalid and the caller gets the empty string that means there is no table.
    QStringDecoder icu("windows-1251");
    return icu.isValid() ? icu(QByteArray(1, char(b))) : QString();
#endif
}

} // namespace

class tst_platform : public QObject
{
    Q_OBJECT

private slots:
    void windows1251AgreesWithTheSystemsTable();
    void everyByteSurvivesARoundTrip();
    void detect_data();
    void detect();
    void unencodableCharacterNamesItsLine();
    void utf8OutputMustBeValid();
    void relayHandsOnWhatWasGivenInOrder();
    void stoppedRelayReleasesBothSides();
    void piecesMadeAheadAreTakenInOrder_data();
    void piecesMadeAheadAreTakenInOrder();
};

void tst_platform::windows1251AgreesWithTheSystemsTable()
{
    // One letter that any Windows-1251 table has serves as the probe: if even "A" gives nothing,
    // there is no table and the test is skipped rather than failed.
    if (referenceWindows1251('A').isEmpty())
        QSKIP("this Qt has no Windows-1251 decoder to compare with");
    for (int b = 0; b < 256; ++b) {
        const QString reference = referenceWindows1251(uchar(b));
        // Checked before at(0) is read, and it also shows that one byte gives exactly one UTF-16
        // unit, so comparing that unit compares the whole character.
        QCOMPARE(reference.size(), 1);
        QCOMPARE(uint(windows1251::toCodePoint(uchar(b))), uint(reference.at(0).unicode()));
    }
}

void tst_platform::everyByteSurvivesARoundTrip()
{
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    // In this array 0x80 comes right after 0x7F. A continuation byte cannot follow an ASCII byte
    // in UTF-8, so the data can only be ANSI.
    QCOMPARE(detectEncoding(all), TextEncoding::Ansi);
    const QByteArray utf8 = decodeToUtf8(all, TextEncoding::Ansi);
    QVERIFY(isValidUtf8(utf8.constData(), utf8.size()));
    QCOMPARE(encodeFromUtf8(utf8, TextEncoding::Ansi), all);
    // 0x98 has no character in Windows-1251. It is carried as U+0098 so that the byte can be
    // written back unchanged, while 0xC0 and 0xFF are the letters А and я.
    QCOMPARE(QString::fromUtf8(decodeToUtf8("\x98\xC0\xFF", TextEncoding::Ansi)),
             QString(QChar(0x98)) + QChar(0x410) + QChar(0x44F));
}

void tst_platform::detect_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    const int utf8 = int(TextEncoding::Utf8);
    const int ansi = int(TextEncoding::Ansi);
    // Pure ASCII is both: it takes the system's encoding (the ANSI code page on Windows).
    const int ascii = int(systemEncoding());

    QTest::newRow("empty") << QByteArray() << ascii;
    // The length is given because the literal holds a NUL: 15 characters, the NUL and the line
    // feed make 17. Without it the array would end before the NUL.
    QTest::newRow("ASCII with NUL") << QByteArray("#!/usr/bin/perl\0\n", 17) << ascii;
    QTest::newRow("Cyrillic UTF-8") << QByteArray("print \"Привет\";\n") << utf8;
    // The rest is plain ASCII, so the three bytes of the mark alone decide for UTF-8.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFprint;\n") << utf8;
    QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80") << utf8;
    QTest::newRow("Windows-1251 Cyrillic") << QByteArray("print \"\xCF\xF0\xE8\xE2\xE5\xF2\";\n") << ansi;
    QTest::newRow("lone 0x98") << QByteArray("a\x98") << ansi;
    // These two bytes would spell "/" (U+002F) in a longer form than needed, which UTF-8 forbids.
    // The next two rows spell U+D800 and U+110000, forbidden as well.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << ansi;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << ansi;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << ansi;
    QTest::newRow("cut at the end") << QByteArray("abcdefgh\xD0") << ansi;
    // The last two bytes begin a three-byte character that never ends. A thousand ASCII bytes
    // before them must not hide that.
    QTest::newRow("cut after a long ASCII run") << (QByteArray(1000, 'a') + "\xE2\x82") << ansi;
}

void tst_platform::detect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QCOMPARE(int(detectEncoding(bytes)), encoding);
}

void tst_platform::unencodableCharacterNamesItsLine()
{
    // U+00E9 has no place in Windows-1251; the euro sign has (0x88).
    const QByteArray text = QStringLiteral("line one\r\nline two\rthree €\né").toUtf8();
    try {
        encodeFromUtf8(text, TextEncoding::Ansi);
        QFAIL("é cannot be written in Windows-1251");
    } catch (const Failure &failure) {
        QVERIFY2(failure.description().contains(QStringLiteral("4")), qPrintable(failure.description()));
        QVERIFY2(failure.description().contains(QStringLiteral("U+00e9"), Qt::CaseInsensitive),
                 qPrintable(failure.description()));
    }
    QCOMPARE(encodeFromUtf8(QStringLiteral("€").toUtf8(), TextEncoding::Ansi), QByteArray("\x88"));
}

void tst_platform::utf8OutputMustBeValid()
{
    // The length of 3 keeps the NUL in the middle. Valid UTF-8 passes through unchanged, while
    // 0xFF, which occurs in no UTF-8 text, is refused with a Failure.
    QCOMPARE(encodeFromUtf8(QByteArray("a\0b", 3), TextEncoding::Utf8), QByteArray("a\0b", 3));
    QVERIFY_THROWS_EXCEPTION(Failure, encodeFromUtf8("\xFF", TextEncoding::Utf8));
}

// The main function needs just the class declaration, so the remaining test bodies can follow it.
QTEST_GUILESS_MAIN(tst_platform)
// What one thread gives reaches the other in order and whole, cut into pieces no longer than
// the relay's, however the giver's pieces fall.
void tst_platform::relayHandsOnWhatWasGivenInOrder()
{
    QByteArray text;
    // A row of growing numbers differs from place to place, so a lost, doubled or swapped piece
    // changes the result. It runs past 2500 bytes because the giver first sends that much of it.
    for (int i = 0; text.size() < 2600; ++i)
        text += QByteArray::number(i) + ' ';
    PieceRelay relay(2, 1000);
    std::thread giver([&] {
        relay.restart(7);
        // With pieces of at most 1000 bytes this is 1000, 1000 and 500.
        relay.append(text.constData(), 2500); // three pieces
        relay.restart(text.size());
        relay.append(text.constData(), 1);
        relay.append(text.constData() + 1, text.size() - 1);
        // Without the end mark the loop below would go on waiting for another piece.
        relay.end();
    });
    QList<QByteArray> heard;
    for (PieceRelay::Step step; relay.take(step);) {
        if (step.kind == PieceRelay::Step::End)
            break;
        if (step.kind == PieceRelay::Step::Restart) {
            heard << "restart " + QByteArray::number(step.bytes);
            continue;
        }
        QVERIFY(step.data.size() <= 1000);
        // The first piece after a restart opens a new entry and later ones are joined to it, so
        // the result does not depend on where the pieces were cut. It relies on a restart coming
        // first, or the list would be empty here.
        if (heard.last().startsWith("restart"))
            heard << QByteArray();
        heard.last().append(step.data.data(), qsizetype(step.data.size()));
        // The buffer goes back to the relay after its bytes were copied, and must not be read
        // again here.
        relay.recycle(std::move(step.data));
    }
    giver.join();
    QCOMPARE(heard,
             (QList<QByteArray>{"restart 7", text.left(2500), "restart " + QByteArray::number(text.size()), text}));
}

// A stop (a cancel, or the other side failing) frees a giver that waits for room and a taker
// that waits for a piece; neither waits again.
void tst_platform::stoppedRelayReleasesBothSides()
{
    PieceRelay relay(1, 4);
    bool giverStopped = false;
    std::thread giver([&] {
        try {
            relay.append("more than the relay holds", 25);
        } catch (const PieceRelay::Stopped &) {
            giverStopped = true;
        }
    });
    PieceRelay::Step step;
    // Taking the first four bytes shows that the giver is in the middle of its 25 when the stop
    // comes.
    QVERIFY(relay.take(step));
    QCOMPARE(QByteArray(step.data.data(), qsizetype(step.data.size())), QByteArray("more"));
    relay.stop();
    // The flag is a plain bool, so it may be read only once the thread that writes it has ended.
    giver.join();
    QVERIFY(giverStopped);
    QVERIFY(!relay.take(step));
    QVERIFY_THROWS_EXCEPTION(PieceRelay::Stopped, relay.end());

    PieceRelay idle(1, 4);
    // Starts as true, so that the false at the end can come only from take(). Whether the stop
    // arrives before or during the wait makes no difference to the result.
    bool taken = true;
    std::thread taker([&] {
        PieceRelay::Step nothing;
        taken = idle.take(nothing);
    });
    idle.stop();
    taker.join();
    QVERIFY(!taken);
}

void tst_platform::piecesMadeAheadAreTakenInOrder_data()
{
    QTest::addColumn<int>("helpers");
    QTest::addColumn<int>("failingMake"); // -1: none
    QTest::addColumn<int>("failingTake");
    QTest::addColumn<int>("taken");      // the pieces taken, all in order
    QTest::addColumn<QString>("failure"); // what the run throws
    QTest::newRow("one piece at a time") << 0 << -1 << -1 << 100 << QString();
    QTest::newRow("three helpers") << 3 << -1 << -1 << 100 << QString();
    // Pieces 0 to 36 are taken, which makes 37, even if helpers have already finished later ones.
    QTest::newRow("a make fails") << 3 << 37 << -1 << 37 << "make 37";
    QTest::newRow("a take fails") << 3 << -1 << 20 << 20 << "take 20";
    QTest::newRow("the first make fails") << 2 << 0 << -1 << 0 << "make 0";
}

// Pieces made on helper threads, the later ones often first, are taken in order; a failure
// in a make or a take ends it there, every helper stopped, the failure passed on.
void tst_platform::piecesMadeAheadAreTakenInOrder()
{
    QFETCH(int, helpers);
    QFETCH(int, failingMake);
    QFETCH(int, failingTake);
    QFETCH(int, taken);
    QFETCH(QString, failure);
    QList<int> took;
    QString thrown;
    try {
        // A hundred pieces with room for 16 bytes each; the longest text written is "99".
        PiecesAhead::run(
            100, 16, helpers,
            [&](qsizetype index, char *out) {
                if (index == failingMake)
                    throw Failure(QStringLiteral("make %1").arg(index));
                if (index % 7 == 0) // slower now and then, so that later pieces come first
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                const QByteArray text = QByteArray::number(index);
                std::memcpy(out, text.constData(), size_t(text.size()));
                return qsizetype(text.size());
            },
            [&](qsizetype index, const char *data, qsizetype size) {
                if (index == failingTake)
                    throw Failure(QStringLiteral("take %1").arg(index));
                QCOMPARE(QByteArray(data, size).toInt(), int(index));
                // The list has no lock, so takes must not overlap.
                took << int(index);
            });
    } catch (const Failure &failed) {
        thrown = failed.description();
    }
    QCOMPARE(took.size(), taken);
    for (int i = 0; i < took.size(); ++i)
        QCOMPARE(took[i], i);
    QCOMPARE(thrown, failure);
}

#include "tst_platform.moc"
