// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/PieceRelay.h"
#include "platform/LoopbackPeer.h"
#include "platform/ContentHash.h"
#include "platform/PiecesAhead.h"
#include "platform/TextEncoding.h"
#include "platform/Windows1251.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
// winsock2.h before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Byte `b` of Windows-1251 as a reference table reads it: Windows' own on Windows, ICU's
// elsewhere; an empty string when there is none.
QString referenceWindows1251(uchar b)
{
#ifdef _WIN32
    // MultiByteToWideChar returns the number of characters written, and 0 when it fails, so a
    // failure gives an empty string, the same answer the other branch gives when it has no
    // decoder.
    wchar_t wide[2] = {};
    const char byte = char(b);
    const int length = MultiByteToWideChar(1251, 0, &byte, 1, wide, 2);
    return QString::fromWCharArray(wide, length);
#else
    // ICU is an optional part of Qt, so the decoder may be invalid. The byte is wrapped in a
    // one-byte array because the decoder works on whole sequences and not on single characters.
    QStringDecoder icu("windows-1251");
    return icu.isValid() ? icu(QByteArray(1, char(b))) : QString();
#endif
}

#ifdef _WIN32
// Wine's ntdll exports wine_get_version and Windows' own does not, so the presence of that one
// symbol tells the two apart. loopbackPeerOwner asks it only when an owner comes back Untold.
bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

using Socket = SOCKET;
void closeSocket(Socket s)
{
    closesocket(s);
}
#else
using Socket = int;
// Winsock defines this name itself. Giving it the value that POSIX socket() and accept() return on
// failure lets the helpers and the tests compare sockets the same way on both systems.
constexpr Socket INVALID_SOCKET = -1;
void closeSocket(Socket s)
{
    ::close(s);
}
#endif

// One end of a TCP connection on the loopback: its address as text and its port.
struct End
{
    QByteArray address;
    quint16 port = 0;
};

// With `peer` true this is the far end of the connection, otherwise the socket's own end. A failed
// lookup returns an End with an empty address and port 0, which no bound or connected TCP socket
// has, so a caller can check the port alone.
End endOf(Socket s, bool peer)
{
    // sockaddr_storage is large enough for either family. The call fills in ss_family, and that
    // value decides below which of the two layouts the bytes are read as.
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int got = peer ? ::getpeername(s, reinterpret_cast<sockaddr *>(&address), &size)
                         : ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size);
    if (got != 0)
        return {};
    // INET6_ADDRSTRLEN is the longer of the two address lengths, so one buffer serves both
    // families. It starts zeroed, so the text is an empty string if inet_ntop writes nothing.
    char text[INET6_ADDRSTRLEN] = {};
    End end;
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        // Ports are kept in network byte order inside the address. ntohs turns them into the plain
        // number that is compared, printed and handed to LoopbackPeer::find.
        end.port = ntohs(v4->sin_port);
    } else {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        end.port = ntohs(v6->sin6_port);
    }
    end.address = text;
    return end;
}

// A socket listening on the loopback address of `family` at a free port.
Socket listening(int family)
{
    const Socket s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    // Zeroing the whole address leaves the port at 0, which makes bind() choose a free one.
    // Callers learn the chosen port through endOf(socket, false).
    sockaddr_storage address{};
    socklen_t size;
    if (family == AF_INET) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *v4;
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        size = sizeof *v6;
    }
    // The conditions run from left to right, so bind and listen are not tried on a socket that was
    // not created. On a machine without IPv6 it is one of these steps that fails, and the test
    // skips on the INVALID_SOCKET returned.
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(s, 8) != 0) {
        if (s != INVALID_SOCKET)
            closeSocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Connects to whatever address the listener is bound to, so the family and the port are not passed
// separately. The system completes the handshake from the listener's backlog, which is why a
// single thread can connect here first and call accept() afterwards.
Socket connectedTo(const Socket listener)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    const Socket s = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET && ::connect(s, reinterpret_cast<sockaddr *>(&address), size) != 0) {
        // The failed socket is closed here because the caller receives only INVALID_SOCKET and has
        // nothing left to close.
        closeSocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

} // namespace

// QtTest runs the private slots in the order declared. A slot named like a test with _data added
// is run before it to fill a table, and the test is then run once for each row, reading the row
// with QFETCH.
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
    void loopbackPeerOwner_data();
    void loopbackPeerOwner();
    void contentHashIsXxh3_128_data();
    void contentHashIsXxh3_128();
};

void tst_platform::windows1251AgreesWithTheSystemsTable()
{
    // 'A' is ASCII and is found in any Windows-1251 table, so an empty answer for it means that
    // there is no table at all. Without this probe the loop would report a missing decoder as a
    // mismatch at byte 0.
    if (referenceWindows1251('A').isEmpty())
        QSKIP("this Qt has no Windows-1251 decoder to compare with");
    for (int b = 0; b < 256; ++b) {
        const QString reference = referenceWindows1251(uchar(b));
        // The size is checked before at(0) is read. Windows-1251 maps each byte to a character of
        // the basic plane, so one UTF-16 unit holds the whole result.
        QCOMPARE(reference.size(), 1);
        QCOMPARE(uint(windows1251::toCodePoint(uchar(b))), uint(reference.at(0).unicode()));
    }
}

void tst_platform::everyByteSurvivesARoundTrip()
{
    // The array holds the bytes 0 to 255 in order, NUL included, so nothing on the way may treat
    // it as a zero-terminated string.
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    // This cannot be read as UTF-8: byte 0x80 follows 0x7F, and a continuation byte may not stand
    // without a lead byte before it.
    QCOMPARE(detectEncoding(all), TextEncoding::Ansi);
    const QByteArray utf8 = decodeToUtf8(all, TextEncoding::Ansi);
    QVERIFY(isValidUtf8(utf8.constData(), utf8.size()));
    QCOMPARE(encodeFromUtf8(utf8, TextEncoding::Ansi), all);
    // The round trip alone would also pass with a table that is wrong in both directions, so three
    // characters are pinned down. 0xC0 is U+0410 and 0xFF lies 0x3F further, at U+044F; 0x98,
    // which has no letter, becomes the control character U+0098.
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
    // The explicit length of 17 counts 15 characters, the NUL and the newline. Without it the
    // array would end at the NUL and the row would not test one.
    QTest::newRow("ASCII with NUL") << QByteArray("#!/usr/bin/perl\0\n", 17) << ascii;
    QTest::newRow("Cyrillic UTF-8") << QByteArray("print \"Привет\";\n") << utf8;
    // Everything after the mark is ASCII, which alone would take the system's encoding, so here
    // the mark decides for UTF-8.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFprint;\n") << utf8;
    QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80") << utf8;
    // 0xCF could begin a two-byte UTF-8 character, but 0xF0 after it is no continuation byte, so
    // the text falls back to the ANSI code page.
    QTest::newRow("Windows-1251 Cyrillic") << QByteArray("print \"\xCF\xF0\xE8\xE2\xE5\xF2\";\n") << ansi;
    QTest::newRow("lone 0x98") << QByteArray("a\x98") << ansi;
    // The next three rows have the bit pattern of UTF-8 but are forbidden by it: C0 AF spells
    // U+002F in two bytes where one is enough, ED A0 80 spells the surrogate U+D800, and F4 90 80
    // 80 spells U+110000.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << ansi;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << ansi;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << ansi;
    // 0xD0 announces one more byte that does not come. The last row does the same with two bytes
    // of a three-byte character after 1000 letters, so a detector that passes quickly over ASCII
    // must still check the tail.
    QTest::newRow("cut at the end") << QByteArray("abcdefgh\xD0") << ansi;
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
    // The NUL inside the three bytes must come through, so the sizes are given on both sides. For
    // UTF-8 output the bytes stay as they are, and invalid ones raise a Failure.
    QCOMPARE(encodeFromUtf8(QByteArray("a\0b", 3), TextEncoding::Utf8), QByteArray("a\0b", 3));
    QVERIFY_THROWS_EXCEPTION(Failure, encodeFromUtf8("\xFF", TextEncoding::Utf8));
}

// The guiless main creates a QCoreApplication, which is enough for QProcess and
// applicationDirPath() and needs no display.
QTEST_GUILESS_MAIN(tst_platform)
// What one thread gives reaches the other in order and whole, cut into pieces no longer than
// the relay's, however the giver's pieces fall.
void tst_platform::relayHandsOnWhatWasGivenInOrder()
{
    // Numbers separated by blanks make a lost, repeated or swapped stretch visible in the
    // comparison. The loop stops at 2602 bytes, after the number 677, so the text is longer than
    // the 2500 bytes sent first.
    QByteArray text;
    for (int i = 0; text.size() < 2600; ++i)
        text += QByteArray::number(i) + ' ';
    PieceRelay relay(2, 1000);
    std::thread giver([&] {
        // The two rounds differ in how the giver cuts its data: first 2500 bytes in one call, then
        // 1 byte and 2601 bytes in two calls. The taker must see the same text either way.
        relay.restart(7);
        relay.append(text.constData(), 2500); // three pieces
        relay.restart(text.size());
        relay.append(text.constData(), 1);
        relay.append(text.constData() + 1, text.size() - 1);
        relay.end();
    });
    QList<QByteArray> heard;
    // The loop ends on the End step when all goes well, and also when take() returns false, as it
    // does once a relay is stopped.
    for (PieceRelay::Step step; relay.take(step);) {
        if (step.kind == PieceRelay::Step::End)
            break;
        if (step.kind == PieceRelay::Step::Restart) {
            heard << "restart " + QByteArray::number(step.bytes);
            continue;
        }
        QVERIFY(step.data.size() <= 1000);
        // The first piece after a restart opens a new entry and later ones are added to it, so
        // `heard` holds the joined text and does not depend on where the pieces were cut. A
        // restart always comes first, so last() has an entry to look at.
        if (heard.last().startsWith("restart"))
            heard << QByteArray();
        heard.last().append(step.data.data(), qsizetype(step.data.size()));
        // The buffer is moved back to the relay only after its bytes have been copied into
        // `heard`; `step.data` must not be read after this.
        relay.recycle(std::move(step.data));
    }
    // The join comes before the comparison so that the giver has finished with `text` and `relay`,
    // which it uses by reference.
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
            // The text is 25 bytes long and the pieces hold 4, so append() cannot finish while the
            // taker takes just one piece. It has to be waiting, or about to wait, when the stop
            // comes.
            relay.append("more than the relay holds", 25);
        } catch (const PieceRelay::Stopped &) {
            giverStopped = true;
        }
    });
    PieceRelay::Step step;
    QVERIFY(relay.take(step));
    QCOMPARE(QByteArray(step.data.data(), qsizetype(step.data.size())), QByteArray("more"));
    relay.stop();
    // Joining before `giverStopped` is read makes the giver's write visible here, so a plain bool
    // is enough.
    giver.join();
    QVERIFY(giverStopped);
    // After a stop take() answers false even if the giver had put in another piece, and the giving
    // side's calls throw Stopped even when made later, as end() does here.
    QVERIFY(!relay.take(step));
    QVERIFY_THROWS_EXCEPTION(PieceRelay::Stopped, relay.end());

    // The other direction uses a relay that nobody gives to. `taken` starts true, so only a take()
    // that really returned false can make the check below pass.
    PieceRelay idle(1, 4);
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
    // A failure at index 37 leaves the pieces 0 to 36 taken, which is 37 of them. The pieces made
    // ahead beyond 37 must not be handed over, even if they were ready.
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
        PiecesAhead::run(
            100, 16, helpers,
            [&](qsizetype index, char *out) {
                if (index == failingMake)
                    throw Failure(QStringLiteral("make %1").arg(index));
                // The indexes 0, 7, 14 and so on are delayed, which gives the helpers time to
                // finish their neighbours first and puts the ordering to work.
                if (index % 7 == 0) // slower now and then, so that later pieces come first
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                // The index itself is the piece's content, at most two digits for indexes below
                // 100. The returned size tells the taker how much of the buffer is filled.
                const QByteArray text = QByteArray::number(index);
                std::memcpy(out, text.constData(), size_t(text.size()));
                return qsizetype(text.size());
            },
            [&](qsizetype index, const char *data, qsizetype size) {
                if (index == failingTake)
                    throw Failure(QStringLiteral("take %1").arg(index));
                // A failed QCOMPARE returns only from this lambda, so the run goes on. The index
                // is then missing from `took`, and the count below no longer fits.
                QCOMPARE(QByteArray(data, size).toInt(), int(index));
                took << int(index);
            });
    } catch (const Failure &failed) {
        thrown = failed.description();
    }
    QCOMPARE(took.size(), taken);
    // With the count checked first, took[i] == i proves that the pieces are exactly 0, 1, 2 and so
    // on, without gaps or repeats.
    for (int i = 0; i < took.size(); ++i)
        QCOMPARE(took[i], i);
    QCOMPARE(thrown, failure);
}

void tst_platform::loopbackPeerOwner_data()
{
    // Who holds the client's end: "us", "child" (another process of ours), "nobody" (another
    // user, by setpriv); "gone" when the
    // client has closed its end, "both gone" when both ends are closed (TIME_WAIT); "listener"
    // when there is no connection but our listening socket at the client's port.
    QTest::addColumn<QString>("client");
    QTest::addColumn<int>("family");
    QTest::addColumn<LoopbackPeer::Owner>("owner");
    QTest::newRow("ours") << "us" << int(AF_INET) << LoopbackPeer::Owner::ThisUser;
    QTest::newRow("ours, IPv6") << "us" << int(AF_INET6) << LoopbackPeer::Owner::ThisUser;
    QTest::newRow("another process of ours") << "child" << int(AF_INET) << LoopbackPeer::Owner::ThisUser;
    QTest::newRow("another user's") << "nobody" << int(AF_INET) << LoopbackPeer::Owner::OtherUser;
    QTest::newRow("another user's, IPv6") << "nobody" << int(AF_INET6) << LoopbackPeer::Owner::OtherUser;
    QTest::newRow("closed by the client") << "gone" << int(AF_INET) << LoopbackPeer::Owner::Unknown;
    QTest::newRow("closed by both (TIME_WAIT)") << "both gone" << int(AF_INET) << LoopbackPeer::Owner::Unknown;
    QTest::newRow("no connection, a listener at the port")
        << "listener" << int(AF_INET) << LoopbackPeer::Owner::Unknown;
}

// The owner of a connection's client end, found from the server's side of it, with the
// other user a real one.
void tst_platform::loopbackPeerOwner()
{
    QFETCH(QString, client);
    QFETCH(int, family);
    QFETCH(LoopbackPeer::Owner, owner);
#ifdef _WIN32
    WSADATA wsa;
    QCOMPARE(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    // Guards run in the reverse order of their creation. This one is made before any socket, so
    // Winsock is shut down only after the guards below have closed them all.
    const auto cleanup = qScopeGuard([] { WSACleanup(); });
    if (client == QLatin1String("nobody"))
        QSKIP("another user is made with setpriv, on Linux");
#elif !defined(Q_OS_LINUX)
    QSKIP("the owner of a connection is told on Linux and Windows");
#endif
    const Socket listener = listening(family);
    if (listener == INVALID_SOCKET)
        QSKIP("no loopback address of this family here");
    const auto closeListener = qScopeGuard([&] { closeSocket(listener); });
    const End server = endOf(listener, false);

    QProcess other;
    // The helper process holds its connection open for as long as it lives, so it is killed on
    // every way out, a failed check or a skip included. For a process that was never started both
    // calls do nothing.
    const auto endOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });
    Socket ours = INVALID_SOCKET;
    if (client == QLatin1String("child")) {
#ifdef _WIN32
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/loopback_client.exe");
#else
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/loopback_client");
#endif
        other.start(program, {QString::fromLatin1(server.address), QString::number(server.port)});
        QVERIFY2(other.waitForStarted(), qPrintable(program));
        // The wait also ends when the child is no longer running, so a child that fails at once is
        // reported by the next comparison and not after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() != QProcess::Running, 30000);
        QCOMPARE(other.readLine().trimmed(), QByteArray("connected"));
    } else if (client == QLatin1String("nobody")) {
#ifndef _WIN32
        const passwd *nobody = getpwnam("nobody");
        // Changing to another user needs root, so other runs skip this row. Without the check
        // setpriv would fail and look like a fault in finding the owner.
        if (geteuid() != 0 || !nobody || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("another user is run by root (setpriv); this run is not root's");
        // bash's /dev/tcp: connected, a byte sent as a request's first, and holding the
        // connection until its input ends.
        const QString to = QStringLiteral("/dev/tcp/%1/%2").arg(QString::fromLatin1(server.address)).arg(server.port);
        other.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                     QStringLiteral("--clear-groups"), QStringLiteral("bash"), QStringLiteral("-c"),
                     QStringLiteral("exec 3<>%1 && printf x >&3 && echo connected && read line").arg(to)});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() != QProcess::Running, 30000);
        QCOMPARE(other.readLine(), QByteArray("connected\n"));
#endif
    } else if (client != QLatin1String("listener")) {
        ours = connectedTo(listener);
        QVERIFY(ours != INVALID_SOCKET);
        // A server asks once the request has come; under Wine the table tells a socket's
        // process only once the process has used the socket itself.
        QCOMPARE(int(::send(ours, "x", 1, 0)), 1);
    }
    const auto closeOurs = qScopeGuard([&] {
        if (ours != INVALID_SOCKET)
            closeSocket(ours);
    });

    End peer;
    Socket accepted = INVALID_SOCKET;
    const auto closeAccepted = qScopeGuard([&] {
        if (accepted != INVALID_SOCKET)
            closeSocket(accepted);
    });
    if (client == QLatin1String("listener")) {
        // Where the client would be: the port of a listening socket of ours.
        const Socket there = listening(family);
        QVERIFY(there != INVALID_SOCKET);
        peer = endOf(there, false);
        const LoopbackPeer found = LoopbackPeer::find(peer.address, peer.port, server.address, server.port);
        // The socket stays open during the search and is closed before the comparison, because a
        // failing QCOMPARE returns at once and no guard covers it.
        closeSocket(there);
        QCOMPARE(found.owner(), owner);
        return;
    }
    accepted = ::accept(listener, nullptr, nullptr);
    QVERIFY(accepted != INVALID_SOCKET);
    peer = endOf(accepted, true);
    const End local = endOf(accepted, false);
    // Port 0 would mean that endOf failed. An accepted socket keeps the listener's port, so both
    // ends of the connection are now known as the server sees them.
    QVERIFY(peer.port != 0 && local.port == server.port);
    char byte;
    // The byte is read here for two reasons: it shows that the client has used its socket, and it
    // must be out of the way for the next recv to report the end of the stream with 0.
    QCOMPARE(int(::recv(accepted, &byte, 1, 0)), 1);
    if (client == QLatin1String("gone") || client == QLatin1String("both gone")) {
        // Exchanging the handle for INVALID_SOCKET tells the guard that it is closed already. A
        // second close could hit another socket that has been given the same number since.
        closeSocket(std::exchange(ours, INVALID_SOCKET));
        // The server's end reads the client's end of stream: the client's close has arrived.
        QCOMPARE(int(::recv(accepted, &byte, 1, 0)), 0);
        // The client closed first, so its end is the one that goes through TIME_WAIT once the
        // server's end closes too. The system still lists such a connection, but no process owns
        // it.
        if (client == QLatin1String("both gone"))
            closeSocket(std::exchange(accepted, INVALID_SOCKET));
    }

    const LoopbackPeer found = LoopbackPeer::find(peer.address, peer.port, local.address, local.port);
#ifdef _WIN32
    if (found.owner() == LoopbackPeer::Owner::Untold && underWine())
        QSKIP("Wine lists this connection without its process (Windows lists every open one with it)");
#endif
    QVERIFY2(found.owner() == owner, qPrintable(QStringLiteral("owner %1, user «%2», problem «%3»")
                                                    .arg(int(found.owner()))
                                                    .arg(found.user(), found.problem())));
    // Another user's connection must come with that user's name, and an unknown owner with a
    // reason, since these are what a person can be told.
    if (owner == LoopbackPeer::Owner::OtherUser)
        QVERIFY2(found.user().contains(QLatin1String("nobody")), qPrintable(found.user()));
    else if (owner == LoopbackPeer::Owner::Unknown)
        QVERIFY(!found.problem().isEmpty());
}

void tst_platform::contentHashIsXxh3_128_data()
{
    // The bytes, the pieces they are fed in, and XXH3-128's canonical form as xxHash's own
    // library gives it: recovery copies on disk hold these digests, on every platform alike.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QByteArray>("hex");
    QByteArray pattern(1000000, Qt::Uninitialized);
    // The values repeat with a slow drift, because i / 251 adds one after each 251 bytes. A piece
    // hashed twice or in the wrong place therefore changes the digest. Only the low byte of each
    // sum is kept.
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char(i * 7 + i / 251);
    QTest::newRow("nothing") << QByteArray() << 1 << QByteArray("99aa06d3014798d86001c324468d497f");
    QTest::newRow("a line") << QByteArray("print 1;\n") << 9 << QByteArray("605e9eede6a2494fba8756079c76270b");
    const QByteArray patternHex("aa38d5563cebea1d774ca1f121240067");
    QTest::newRow("a megabyte at once") << pattern << pattern.size() << patternHex;
    QTest::newRow("a megabyte byte by byte") << pattern << 1 << patternHex;
    // 4093 does not divide the million: 244 full pieces make 998692 bytes and the last one has
    // 1308. The cuts fall at uneven places, and the digest must equal that of the whole.
    QTest::newRow("a megabyte in odd pieces") << pattern << 4093 << patternHex;
}

void tst_platform::contentHashIsXxh3_128()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, piece);
    QFETCH(QByteArray, hex);
    ContentHash hash;
    // For empty input the loop does not run, so hex() must give the digest of nothing without any
    // add(). The qMin shortens the last piece to what is left.
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        hash.add(bytes.constData() + at, qMin<qsizetype>(piece, bytes.size() - at));
    QCOMPARE(hash.hex(), hex);
    QCOMPARE(ContentHash::hexOf(bytes), hex);
    if (!bytes.isEmpty()) {
        // One flipped bit in the middle must change the digest. `bytes` is this run's own copy, so
        // the table's data stays as it was for the other rows.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
        QVERIFY(ContentHash::hexOf(bytes) != hex);
    }
}

#include "tst_platform.moc"
