// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what perl and CGI scripts print: perl's messages, the taint switches of a "#!"
// line, and a script's CGI header block.
#include "perl/PerlMessages.h"
#include "perl/PerlSwitches.h"
#include "preview/CgiHeaderBlock.h"
#include "preview/ServerCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Feeds sample perl and CGI output, "#!" lines and small script texts to the parsers and the
// server check, and compares the results with expected values. Qt Test pairs each slot with the
// "_data" slot of the same name: the latter fills a table, and the former runs once per row and
// reads its columns with QFETCH, so column names and types must match in both. headerBlockInPieces
// has no table and runs once. The slots share no state: each run builds its own objects and
// temporary folders, so rows can be added or reordered freely.
class tst_perl_output : public QObject
{
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
    void taintSwitches_data();
    void taintSwitches();
    void headerBlock_data();
    void headerBlock();
    void malformedHeaderBlock_data();
    void malformedHeaderBlock();
    void headerBlockInPieces();
    void localRedirect_data();
    void localRedirect();
    void decodedMessages_data();
    void decodedMessages();
    void interpreterIsReadAsTheSystemReadsTheFile_data();
    void interpreterIsReadAsTheSystemReadsTheFile();
    void windowsShebangAgainstTheServersPerl_data();
    void windowsShebangAgainstTheServersPerl();
};

void tst_perl_output::messages_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("places"); // "file:line" per message, ":0" for none
    QTest::newRow("die with its place") << "no luck at /srv/a.cgi line 4.\n" << QStringList{"/srv/a.cgi:4"};
    QTest::newRow("near on the same line") << "syntax error at - line 3, near \"+;\"\n- had compilation errors.\n"
                                           << QStringList{"-:3", ":0"};
    // Six output lines make three messages. The two indented lines belong to the "Bareword"
    // message and get no entry of their own, and the near text that breaks after "a" carries on
    // into the next line, so the line starting with b is no message either.
    QTest::newRow("a near text over two lines, with quotes in it")
        << "Bareword found where operator expected at - line 3, near \"b c\" d\"\n"
           "  (Might be a runaway multi-line \"\" string starting on line 2)\n"
           "\t(Do you need to predeclare b?)\n"
           "syntax error at - line 3, near \"print \"a\nb\"\n"
           "Execution of - aborted due to compilation errors.\n"
        << QStringList{"-:3", "-:3", ":0"};
    QTest::newRow("several errors")
        << "Global symbol \"$a1\" requires explicit package name (did you forget to declare \"my $a1\"?) at - line 2.\n"
           "Global symbol \"$b2\" requires explicit package name (did you forget to declare \"my $b2\"?) at - line 4.\n"
        << QStringList{"-:2", "-:4"};
    // The first " at " is inside the quoted constant, so a parser that stops there would take "me"
    // for the start of a file name.
    QTest::newRow("' at ' inside the message")
        << "Useless use of a constant (\"look at me\") in void context at x.pl line 7.\n"
        << QStringList{"x.pl:7"};
    // The reverse trap: the last "at ... line" pair is inside the near text, and taking it would
    // give "c:2" instead of "/s/b.cgi:9".
    QTest::newRow("' at ... line ' inside the near text") << "syntax error at /s/b.cgi line 9, near \"at c line 2\"\n"
                                                          << QStringList{"/s/b.cgi:9"};
    // The file name runs up to " line ", blanks included. In the second message the number after
    // <STDIN> is a position in the input, so 13 is expected and not 1.
    QTest::newRow("a path with blanks, CR LF")
        << "oops at C:\\Мои скрипты\\т 1.cgi line 12.\r\nmore at C:\\Мои скрипты\\т 1.cgi line 13, <STDIN> line 1.\r\n"
        << QStringList{"C:\\Мои скрипты\\т 1.cgi:12", "C:\\Мои скрипты\\т 1.cgi:13"};
    QTest::newRow("a message without a place") << "Can't open perl script \"x\": No such file or directory\n"
                                               << QStringList{":0"};
    QTest::newRow("nothing") << "" << QStringList();
}

void tst_perl_output::messages()
{
    QFETCH(QString, output);
    QFETCH(QStringList, places);
    QStringList found;
    for (const PerlMessage &message : parsePerlMessages(output))
        found.append(message.file + QLatin1Char(':') + QString::number(message.line));
    // Comparing whole lists also checks the order and the number of messages, so a continuation
    // line wrongly split off fails the row.
    QCOMPARE(found, places);
}

void tst_perl_output::taintSwitches_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("-T") << QByteArray("#!/usr/bin/perl -T\n") << QStringList{"-T"};
    // Only the taint letter is taken out of the cluster: "-wT" gives "-T", and the w is dropped.
    QTest::newRow("in a cluster") << QByteArray("#!/usr/bin/perl -wT\n") << QStringList{"-T"};
    QTest::newRow("-t") << QByteArray("#!/usr/local/bin/perl -w -t\n") << QStringList{"-t"};
    // The line ends in CR LF, and the CR must not stay attached to the switch.
    QTest::newRow("through env") << QByteArray("#!/usr/bin/env perl -T\r\n") << QStringList{"-T"};
    QTest::newRow("Windows path") << QByteArray("#!C:\\Perl\\bin\\perl.exe -T") << QStringList{"-T"};
    QTest::newRow("no switch") << QByteArray("#!/usr/bin/perl -w\n") << QStringList();
    QTest::newRow("a T in the path only") << QByteArray("#!/opt/Tools/perl -w\n") << QStringList();
    QTest::newRow("not a #! line") << QByteArray("print '-T';\n") << QStringList();
}

void tst_perl_output::taintSwitches()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QStringList, switches);
    // The "::" is needed: inside the class the plain name finds the test slot, which takes no
    // arguments and hides the free function.
    QCOMPARE(::taintSwitches(firstLine), switches);
    // The taint switches go between the fixed "-c -w" and the final "-", which makes perl read the
    // script from standard input. For "#!/usr/bin/perl -wT" the list is -c -w -T -. Perl refuses a
    // script whose "#!" line has -T when its command line lacks it, so leaving the switch out
    // would report an error the script does not have.
    QCOMPARE(syntaxCheckArguments(firstLine), QStringList({"-c", "-w"}) + switches + QStringList{"-"});
}

void tst_perl_output::headerBlock_data()
{
    QTest::addColumn<bool>("nph");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("Content-Type") << false << QByteArray("Content-Type: text/html\n\n<p>") << 200 << QByteArray("<p>");
    // CR LF ends header lines as LF does, but the body's own CR LF has to come through unchanged.
    QTest::newRow("CR LF") << false << QByteArray("Content-type: text/html\r\n\r\nx\r\n") << 200
                           << QByteArray("x\r\n");
    QTest::newRow("Status") << false << QByteArray("Status: 403 No\nContent-Type: text/plain\n\n") << 403
                            << QByteArray();
    QTest::newRow("Location URL: 302") << false << QByteArray("Location: http://a.invalid/\n\n") << 302 << QByteArray();
    // An explicit Status wins over the 302 that a Location URL brings by itself in the row above.
    QTest::newRow("Location URL with Status")
        << false << QByteArray("Status: 301 Moved\nLocation: http://a.invalid/\n\n") << 301 << QByteArray();
    // A path on the same server does not turn the status into 302; localRedirect covers this case
    // further.
    QTest::newRow("local Location") << false << QByteArray("Location: /x.html\n\n") << 200 << QByteArray();
    QTest::newRow("nph") << true << QByteArray("HTTP/1.0 201 Created\r\nX-A: 1\r\n\r\nraw") << 201
                         << QByteArray("raw");
    // As Apache takes them: a document without a type.
    QTest::newRow("no Content-Type") << false << QByteArray("X-A: 1\n\nbody") << 200 << QByteArray("body");
    QTest::newRow("starts with the empty line") << false << QByteArray("\nbody") << 200 << QByteArray("body");
    // Only the first empty line ends the block. The LF after it is already body, so the rest is
    // "\nbody".
    QTest::newRow("starts with CR LF") << false << QByteArray("\r\n\nbody") << 200 << QByteArray("\nbody");
    QTest::newRow("Status alone, with a body") << false << QByteArray("Status: 403 No\n\nno") << 403 << QByteArray("no");
}

void tst_perl_output::headerBlock()
{
    QFETCH(bool, nph);
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(QByteArray, rest);
    CgiHeaderBlock block(nph ? CgiHeaderBlock::Mode::NonParsed : CgiHeaderBlock::Mode::Parsed);
    block.feed(output);
    // Tells the block that no more output will come. Here the block is complete already, and
    // finishing must not change its state or lose the rest.
    block.finish();
    QCOMPARE(int(block.state()), int(CgiHeaderBlock::State::Complete));
    QCOMPARE(block.problem(), QString());
    QCOMPARE(block.status(), status);
    QCOMPARE(block.takeRest(), rest);
}

// Each row gives a text that the problem message must contain, so the wording around it may change
// without breaking the test.
void tst_perl_output::malformedHeaderBlock_data()
{
    QTest::addColumn<bool>("nph");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("problem"); // part of it
    QTest::newRow("no header at all") << false << QByteArray("<html>\n<body>\n") << "<html>";
    QTest::newRow("bad Status") << false << QByteArray("Status: OK\nContent-Type: a/b\n\n") << "Status";
    // Every line here is a valid header, so the fault shows only when the output ends: finish()
    // has to report it, not feed().
    QTest::newRow("no empty line before the end") << false << QByteArray("Content-Type: text/html\n") << "пустой строки";
    QTest::newRow("nothing") << false << QByteArray() << "ничего";
    QTest::newRow("nph without a status line") << true << QByteArray("Content-Type: a/b\n\n") << "строка состояния";
    // The same bytes are accepted in Parsed mode, with status 200 and the body "raw". In NonParsed
    // mode the script must send the status line itself, so an empty block is an error.
    QTest::newRow("nph with an empty block") << true << QByteArray("\nraw") << "строка состояния";
}

void tst_perl_output::malformedHeaderBlock()
{
    QFETCH(bool, nph);
    QFETCH(QByteArray, output);
    QFETCH(QString, problem);
    CgiHeaderBlock block(nph ? CgiHeaderBlock::Mode::NonParsed : CgiHeaderBlock::Mode::Parsed);
    block.feed(output);
    block.finish();
    QCOMPARE(int(block.state()), int(CgiHeaderBlock::State::Malformed));
    QVERIFY2(block.problem().contains(problem), qPrintable(block.problem()));
    QCOMPARE(block.takeRest(), QByteArray()); // none of a malformed output goes on
}

void tst_perl_output::headerBlockInPieces()
{
    // The empty line split between pieces, one byte at a time.
    const QByteArray output = "Content-Type: text/plain\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\nbody";
    CgiHeaderBlock block;
    qsizetype fed = 0;
    // The byte that completes the block ends the loop before ++fed, so fed is left at the index of
    // that byte and not after it.
    while (fed < output.size() && block.feed(output.mid(fed, 1)) == CgiHeaderBlock::State::Incomplete)
        ++fed;
    QCOMPARE(block.state(), CgiHeaderBlock::State::Complete);
    // "body" starts at index 62, so the block must complete at index 61, the LF of the empty line:
    // neither a byte earlier, at its CR, nor later.
    QCOMPARE(fed, output.indexOf("body") - 1);
    // The two Set-Cookie lines stay separate headers; merging them or keeping only the last would
    // give 2.
    QCOMPARE(block.headers().size(), 3);
    // Header names are looked up without regard to case: the script wrote "Content-Type".
    QCOMPARE(block.header("content-type"), QByteArray("text/plain"));
    // No body byte has been fed yet, so takeRest() has to be empty; the text from fed + 1 on
    // supplies the whole body. A block that kept its last LF would give "\nbody".
    QCOMPARE(block.takeRest() + output.mid(fed + 1), QByteArray("body"));

    CgiHeaderBlock endless;
    // The name and blank add 8 bytes to kLongest, and no line end follows. The block has to give
    // up within feed(), without waiting for finish(), or a script that never ends its header would
    // be buffered without limit.
    QCOMPARE(endless.feed(QByteArray("X-Long: ") + QByteArray(CgiHeaderBlock::kLongest, 'a')),
             CgiHeaderBlock::State::Malformed);
}

// A Location starting with a single "/" is fetched by the server when Status is absent or 200.
// With another Status it goes to the client under that status. A URL, a "//" address or a relative
// one becomes the server's own 302 page, unless the script gave another Status, such as 303.
void tst_perl_output::localRedirect_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("local"); // the server fetches the Location itself
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("servers"); // the server answers with a 302 page of its own
    QTest::newRow("a path alone") << QByteArray("Location: /cgi-bin/x.cgi\n\n") << true << 200 << false;
    QTest::newRow("a path with Status 302, as CGI.pm's redirect() prints it")
        << QByteArray("Status: 302 Found\nLocation: /cgi-bin/x.cgi\n\n") << false << 302 << false;
    // Location comes before Status here, so the decision cannot be made while reading Location; it
    // has to wait for the whole block.
    QTest::newRow("a path with Status 301") << QByteArray("Location: /new.html\nStatus: 301 Moved\n\n") << false << 301
                                            << false;
    QTest::newRow("another server's path (//)") << QByteArray("Location: //a.invalid/x\n\n") << false << 302 << true;
    QTest::newRow("a path with Status 200") << QByteArray("Status: 200 OK\nLocation: /cgi-bin/x.cgi\n\n") << true << 200
                                            << false;
    QTest::newRow("a URL") << QByteArray("Location: http://a.invalid/\n\n") << false << 302 << true;
    // The script's 200 does not survive: an address without a leading "/" cannot be fetched
    // locally, so the status becomes 302.
    QTest::newRow("a relative address with Status 200") << QByteArray("Location: x.cgi\nStatus: 200 OK\n\n") << false
                                                        << 302 << true;
    QTest::newRow("a URL with Status 303") << QByteArray("Status: 303 See Other\nLocation: http://a.invalid/\n\n") << false
                                           << 303 << false;
}

void tst_perl_output::localRedirect()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, local);
    QFETCH(int, status);
    QFETCH(bool, servers);
    CgiHeaderBlock block;
    // feed() alone must reach Complete, since the empty line is in the data; finish() is not
    // called.
    QCOMPARE(block.feed(output), CgiHeaderBlock::State::Complete);
    QCOMPARE(block.isLocalRedirect(), local);
    QCOMPARE(block.status(), status);
    QCOMPARE(block.isServersRedirect(), servers);
}

void tst_perl_output::decodedMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("path"); // the script's path as the program knows it
    QTest::addColumn<QString>("text");
    const QString folder = QStringLiteral("/srv/сайт/cgi-bin/анкета.cgi");
    const QByteArray folderUtf8 = folder.toUtf8();
    // "Ошибка" in Windows-1251
    const QByteArray error1251("\xCE\xF8\xE8\xE1\xEA\xE0");
    QTest::newRow("ASCII") << QByteArray("died at /srv/a.cgi line 2.\n") << "/srv/a.cgi"
                           << "died at /srv/a.cgi line 2.\n";
    QTest::newRow("UTF-8 text and path") << "Ошибка at " + folderUtf8 + " line 3.\n" << folder
                                         << "Ошибка at " + folder + " line 3.\n";
    // These bytes cannot be UTF-8: CE opens a two-byte sequence, and F8 is not a continuation
    // byte. The path is empty because the message names "-", the script read from standard input.
    QTest::newRow("a Windows-1251 script's message") << error1251 + " at - line 1.\n" << ""
                                                     << "Ошибка at - line 1.\n";
    // Perl names the path in the bytes its command line came in: UTF-8 here, ANSI on Windows.
    const QByteArray asGiven = QFile::encodeName(folder);
    // Where file names are encoded in UTF-8, one output mixes two encodings, and decoding it all
    // as either would garble the message or the path. Two lines check that every occurrence of the
    // path is handled, not just the first.
    QTest::newRow("a Windows-1251 message naming the path as perl was given it")
        << error1251 + " at " + asGiven + " line 7.\n" + error1251 + " at " + asGiven + " line 9.\n" << folder
        << "Ошибка at " + folder + " line 7.\nОшибка at " + folder + " line 9.\n";
}

void tst_perl_output::decodedMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QCOMPARE(decodePerlOutput(bytes, path), text);
    const QList<PerlMessage> messages = parsePerlMessages(decodePerlOutput(bytes, path));
    // Beyond the text itself, the parsed file must equal the path the program knows, or a message
    // could not be matched to its script. Rows with a path must hold at least one message, because
    // first() needs a non-empty list.
    if (!path.isEmpty())
        QCOMPARE(messages.first().file, path);
}

void tst_perl_output::interpreterIsReadAsTheSystemReadsTheFile_data()
{
    QTest::addColumn<bool>("inSystemEncoding"); // the script is saved in it, or in the other
    QTest::addColumn<bool>("found");
    QTest::newRow("a script in the system's encoding") << true << true;
    // Its "#!" bytes name another folder for the system: the server would not find the perl.
    QTest::newRow("a script in the other encoding") << false << false;
}

// A perl in a folder with a Cyrillic name, named on the "#!" line: found as the system finds it
// from the saved file's bytes, whatever the pane's UTF-8.
void tst_perl_output::interpreterIsReadAsTheSystemReadsTheFile()
{
    QFETCH(bool, inSystemEncoding);
    QFETCH(bool, found);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The Cyrillic name is what makes the test work: its bytes differ between UTF-8 and an ANSI
    // code page, while an ASCII name would be the same in both.
    const QString perlFolder = folder.filePath(QStringLiteral("Сайт"));
    QVERIFY(QDir().mkpath(perlFolder));
#ifdef _WIN32
    const QString perl = perlFolder + QStringLiteral("/perl.exe");
#else
    const QString perl = perlFolder + QStringLiteral("/perl");
#endif
    // An empty file stands in for perl. It is never run; only its path and its execute permission
    // can matter to the check.
    QFile file(perl);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ServerCheckInput input;
    // The text is UTF-8 in both rows; only input.encoding, set below, says in which bytes the
    // script is saved.
    input.text = "#!" + perl.toUtf8() + "\nprint 1;\n";
    const TextEncoding system = systemEncoding();
    // Picks the encoding that differs from the system's, whichever that is, so the second row is a
    // mismatch on a UTF-8 system and on an ANSI one alike.
    input.encoding = inSystemEncoding ? system
                                      : (system == TextEncoding::Utf8 ? TextEncoding::Ansi : TextEncoding::Utf8);
    input.runScript = false;
    QStringList codes;
    for (const ServerFinding &finding : checkTextAndMode(input))
        codes << finding.code;
    // Looks for this one code only, so other findings about the small script do not affect the
    // result.
    QCOMPARE(!codes.contains(QStringLiteral("interpreter-missing")), found);
}

void tst_perl_output::windowsShebangAgainstTheServersPerl_data()
{
    QTest::addColumn<QByteArray>("firstLine"); // %PERL%: a perl.exe that is here
    QTest::addColumn<QString>("serverPerl");   // named by the user; empty: not named
    QTest::addColumn<QStringList>("found");    // codes, a note's marked "(note)"
    // The file exists on this machine and is still reported: what counts is the server's perl,
    // which has a POSIX path.
    QTest::newRow("a perl.exe here, the server's perl a POSIX one")
        << QByteArray("#!%PERL% -w") << "/usr/bin/perl" << QStringList{"windows-shebang"};
    QTest::newRow("a perl.exe here, the server's perl not named")
        << QByteArray("#!%PERL%") << "" << QStringList{"windows-shebang-note(note)"};
    // Unlike the rows with %PERL%, this path need not exist here; the expected code is the same.
    QTest::newRow("a drive, the server's perl a POSIX one")
        << QByteArray("#!C:/Strawberry/perl/bin/perl.exe") << "/usr/local/bin/perl" << QStringList{"windows-shebang"};
    // No finding is expected even on a machine without /usr/bin/perl, because the line names the
    // very perl the user gave for the server.
    QTest::newRow("the server's perl, named on the line") << QByteArray("#!/usr/bin/perl") << "/usr/bin/perl"
                                                          << QStringList();
#ifdef _WIN32
    // Both columns get the same temporary path, so the line matches the server's perl. The row is
    // built only on Windows, where that path has a drive.
    QTest::newRow("a Windows server's perl, named on the line") << QByteArray("#!%PERL%") << "%PERL%" << QStringList();
#endif
}

// A "#!" line that only Windows runs (a drive, a .exe): right for a server on Windows, a 500 on
// the POSIX server whose perl the user named; a note while that is not known.
void tst_perl_output::windowsShebangAgainstTheServersPerl()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, serverPerl);
    QFETCH(QStringList, found);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString perl = folder.filePath(QStringLiteral("perl.exe"));
    QFile file(perl);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ServerCheckInput input;
    // The temporary path is known only at run time, so the table holds %PERL% and it is filled in
    // here, and in serverPerl below in the same way.
    input.text = firstLine.replace("%PERL%", perl.toUtf8()) + "\nprint 1;\n";
    input.encoding = systemEncoding();
    // An empty column means the user named no perl; serverPerl then keeps its default, and the
    // flag tells the two cases apart.
    input.serverPerlNamed = !serverPerl.isEmpty();
    if (input.serverPerlNamed)
        input.serverPerl = QString(serverPerl).replace(QStringLiteral("%PERL%"), perl);
    input.runScript = false;
    QStringList codes;
    for (const ServerFinding &finding : checkTextAndMode(input)) {
        // The suffix makes a note and a finding with the same code differ in the comparison, so a
        // change of severity fails the row.
        codes << finding.code + (finding.note ? QStringLiteral("(note)") : QString());
        // A finding predicts the server's answer and is fixed by the server's "#!" line.
        if (finding.code == QLatin1String("windows-shebang")) {
            QVERIFY2(finding.text.contains(QStringLiteral("ответит 500")), qPrintable(finding.text));
            QCOMPARE(int(finding.fix), int(ServerFinding::Fix::SetShebang));
        }
        // A note offers no fix: while the server's perl is unknown, there is no right "#!" line to
        // put in.
        if (finding.note)
            QCOMPARE(int(finding.fix), int(ServerFinding::Fix::None));
    }
    // The whole list must match, so an extra code, such as "interpreter-missing" for the perl.exe
    // created above, fails the row too.
    QCOMPARE(codes, found);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_perl_output)
#include "tst_perl_output.moc"
