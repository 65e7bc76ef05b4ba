// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerCheck.h"

#include "CgiBinFolder.h"
#include "CgiEnvironment.h"
#include "CgiHeaderBlock.h"
#include "CgiRunner.h"
#include "ScriptStart.h"
#include "ServerAccess.h"
#include "ShebangLine.h"
#include "core/Failure.h"
#include "perl/PerlLocator.h"
#include "platform/TextEncoding.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The "#!" line's interpreter as the system reads it from the saved file: the line's bytes in
// the document's encoding, taken as file names are (the ANSI code page on Windows, the bytes
// themselves elsewhere). The pane's UTF-8 read as a file name garbled a Cyrillic folder.
QString interpreterPath(const ShebangLine &line, TextEncoding encoding)
{
    // The text in the pane is UTF-8, while the file name on disk is matched by its bytes, so the
    // name is first turned into the bytes a save would write.
    QByteArray saved;
    try {
        saved = encodeFromUtf8(line.cleanInterpreter(), encoding);
    } catch (const Failure &) {
        saved = line.cleanInterpreter(); // a save would refuse the text: the check says so elsewhere
    }
    return QFile::decodeName(saved);
}

// Scintilla's Perl lexer styles (SCE_PL_*) that the check reads.
enum PerlStyle : uchar {
    // The values have to stay equal to the lexer's, since style bytes from the editor are compared
    // with them directly. A style that is not listed simply matches none of the tests below.
    Default = 0,
    Comment = 2,
    Pod = 3,
    Number = 4,
    Keyword = 5,
    DoubleQuoted = 6,
    SingleQuoted = 7,
    Operator = 10,
    Identifier = 11,
    DataSection = 21,
    HereDelimiter = 22,
    HereQ = 23,
    HereQq = 24,
    HereQx = 25,
    QuoteQ = 26,
    QuoteQq = 27,
    QuoteQw = 30,
    PodVerbatim = 31,
    SubPrototype = 40,
};

bool notCode(uchar style)
{
    // The range covers the four here-document styles, 22 to 25, and relies on their being
    // consecutive. Ordinary quoted strings are not in the list, so a charset named in a printed
    // string is still looked at.
    return style == Comment || style == Pod || style == PodVerbatim || style == DataSection
           || (style >= HereDelimiter && style <= HereQx);
}

bool isString(uchar style)
{
    return style == DoubleQuoted || style == SingleQuoted || style == QuoteQ || style == QuoteQq || style == QuoteQw;
}

int lineAt(const QByteArray &text, qsizetype offset)
{
    return static_cast<int>(QByteArrayView(text.constData(), qMin(offset, text.size())).count('\n')) + 1;
}

ServerFinding finding(const char *code, int line, const QString &text, ServerFinding::Fix fix = ServerFinding::Fix::None)
{
    return {QLatin1String(code), line, text, fix};
}

// A path only Windows runs: one that names a drive ("C:/", "c:\\") or a program ending in
// .exe. A POSIX server finds no such interpreter.
bool isWindowsPath(const QString &path)
{
    // The slash after the colon is required, so "C:/perl/bin/perl" matches while "C:perl" does
    // not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    return drive.match(path).hasMatch() || path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

// A piece of the script in one style, the unit that Blocks and usesOf() work on.
struct Token
{
    // The byte offset in the document where the styled run begins, taken before the text is
    // trimmed. lineAt() and moduleAt() go back to the document with it.
    qsizetype start;
    QByteArray text;
    uchar style;
};

// The text cut where its style changes, blanks and comments left out.
QList<Token> tokens(const QByteArray &text, const QByteArray &styles)
{
    QList<Token> list;
    // Text beyond the last style byte is left out, since nothing tells what it is.
    const qsizetype size = qMin(text.size(), styles.size());
    for (qsizetype i = 0; i < size;) {
        const uchar style = static_cast<uchar>(styles[i]);
        qsizetype end = i + 1;
        while (end < size && static_cast<uchar>(styles[end]) == style)
            ++end;
        // An operator run such as "(\"" is one character each to the lexer's eye.
        if (style == Operator) {
            // The code below compares operators one character at a time: "||" arrives as two "|"
            // tokens, and "({" as "(" and "{", so that each brace can open or close its own block.
            for (qsizetype k = i; k < end; ++k) {
                if (!QChar::isSpace(text[k]))
                    list.append({k, text.mid(k, 1), style});
            }
        } else {
            const QByteArray piece = text.mid(i, end - i).trimmed();
            if (!piece.isEmpty() && style != Comment && !(style == Default && piece.isEmpty()))
                list.append({i, piece, style});
        }
        i = end;
    }
    return list;
}

// A string token's content: "x", 'x', q(x), qq{x}, qw(a b).
QByteArray unquoted(const Token &token)
{
    // Works on the token's text alone: escapes and variables stay as written, and usesOf() deals
    // with a "$" itself.
    QByteArray t = token.text;
    if (token.style == QuoteQ || token.style == QuoteQq || token.style == QuoteQw) {
        // The operator's letters go first, then any blank before the delimiter. "qw (a b)" loses
        // "qw", becomes "(a b)" after trimming, and the last line cuts the two delimiters to leave
        // "a b".
        const qsizetype open = t.startsWith("qq") || t.startsWith("qw") ? 2 : 1;
        t = t.mid(open).trimmed();
    }
    // A token too short to hold both delimiters gives an empty result, which the callers treat as
    // no name.
    return t.size() >= 2 ? t.mid(1, t.size() - 2) : QByteArray();
}

// The module name that starts at `offset`: the lexer styles the "::" of "File::Basename" apart.
QByteArray moduleAt(const QByteArray &text, qsizetype offset)
{
    // Reads the document and not the tokens. For "File::Basename;" `end` stops at 4, steps over
    // "::" to 6 because a word character follows, and stops for good at 14, on the semicolon.
    qsizetype end = offset;
    const auto word = [&](qsizetype i) { return i < text.size() && (QChar::isLetterOrNumber(text[i]) || text[i] == '_'); };
    for (;;) {
        while (word(end))
            ++end;
        // A "::" with no word after it is not taken, so "Foo::" gives "Foo".
        if (text.mid(end, 2) == "::" && word(end + 2))
            end += 2;
        else
            return text.mid(offset, end - offset);
    }
}

// When a module is loaded: at the script's start (a missing one makes the server answer 500),
// in an eval block that catches its absence, or in a function, only when that is called.
enum class Need { AtStart, Optional, Deferred };

// What a script loads and where it looks for it, in the order of its text. A module named twice is
// listed twice, each time with its own line and need.
struct Uses
{
    struct Module
    {
        QByteArray name;
        int line;
        Need need = Need::AtStart;
        QByteArray function; // for Deferred: the function's name, or empty for an anonymous one
    };
    QList<Module> modules;
    QList<Module> dotFiles; // require "x.pl" / do "x.pl" with a bare relative name
    // Folders from "use lib", with FindBin's variables already replaced. A relative one stays
    // relative and is resolved by perl, which checkModules starts in the script's folder.
    QByteArrayList libs;
    bool libUnknown = false; // a "use lib" whose folder is not a plain string
};

// The blocks the code's braces make: eval blocks and function bodies among them.
class Blocks
{
public:
    explicit Blocks(const QList<Token> &list) : m_list(list), m_inside(list.size(), -1)
    {
        // One pass over the tokens, with `current` as the block now open, or -1 at the top level.
        // A block is appended before those inside it, so a parent's index is lower than its
        // child's and the walk in needAt() comes to an end.
        int current = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Recorded before the brace is acted on, so "{" belongs to the block around it and "}"
            // to the block it closes. In "eval { require X }" the tokens require, X and "}" are in
            // block 0, while eval and "{" are in none.
            m_inside[i] = current;
            if (list[i].style != Operator)
                continue;
            if (list[i].text == "{") {
                m_blocks.append(opened(i, current));
                // The new block is the last in the list, so its index is the size less one. A
                // later "}" with no block open is passed over and leaves the nesting as it was.
                current = int(m_blocks.size()) - 1;
            } else if (list[i].text == "}" && current >= 0) {
                m_blocks[current].close = i;
                current = m_blocks[current].parent;
            }
        }
    }

    // How the code at token `at` runs: the innermost eval or function around it decides.
    std::pair<Need, QByteArray> needAt(qsizetype at) const
    {
        // Goes outward from the innermost block, and the first one that decides wins: an eval
        // inside a function gives Optional, a function inside an eval gives Deferred. An eval
        // followed by die decides nothing, so the search goes on with its parent. Plain blocks
        // such as loops are passed in the same way, and running out of blocks means the code runs
        // at the script's start.
        for (int b = m_inside.value(at, -1); b >= 0; b = m_blocks[b].parent) {
            if (m_blocks[b].kind == Kind::Eval && !diesAfter(m_blocks[b].close))
                return {Need::Optional, {}};
            if (m_blocks[b].kind == Kind::Sub)
                return {Need::Deferred, m_blocks[b].name};
        }
        return {Need::AtStart, {}};
    }

private:
    enum class Kind { Plain, Eval, Sub };
    // One pair of braces. `parent` is an index in m_blocks, or -1 at the top level.
    struct Block
    {
        Kind kind;
        int parent;
        QByteArray name;
        // The index of the closing "}" among the tokens, or -1 if the text ends before it.
        qsizetype close = -1;
    };

    // Answers false outside the list, so callers may ask about the token before the first or after
    // the last without checking.
    bool is(qsizetype i, uchar style, const char *text) const
    {
        return i >= 0 && i < m_list.size() && m_list[i].style == style && m_list[i].text == text;
    }

    // "sub NAME (PROTOTYPE) : ATTRIBUTES {", "sub {", or "eval {".
    Block opened(qsizetype brace, int parent) const
    {
        // The block's kind is read from the tokens before its brace, the nearest first.
        if (is(brace - 1, Keyword, "eval"))
            return {Kind::Eval, parent, {}};
        // Goes back at most eight tokens, and only over those that can stand in a function's head.
        // For "sub f : lvalue {" it passes lvalue, ":" and f and finds sub. For "if ($x) {" the
        // ")" ends the search at once, and the block is Plain.
        for (qsizetype i = brace - 1; i >= 0 && brace - i <= 8; --i) {
            const Token &t = m_list[i];
            if (t.style == Keyword && t.text == "sub") {
                // In "sub {" the token after sub is the brace itself, so the name stays empty and
                // the finding speaks of an anonymous function.
                const bool named = i + 1 < brace && m_list[i + 1].style == Identifier;
                return {Kind::Sub, parent, named ? m_list[i + 1].text : QByteArray()};
            }
            if (t.style != Identifier && t.style != SubPrototype && !is(i, Operator, ":"))
                break;
        }
        return {Kind::Plain, parent, {}};
    }

    // "eval { ... } or die" and "|| die": the script needs what the eval loads all the same.
    bool diesAfter(qsizetype close) const
    {
        // A block never closed has nothing after it, so an unfinished eval counts as one that
        // catches the error.
        if (close < 0)
            return false;
        // Steps over "or", or over the two "|" tokens of "||". In "} || die" the word die is thus
        // looked for three tokens after the brace.
        qsizetype next = close + 1;
        if (next < m_list.size() && m_list[next].text == "or")
            ++next;
        else if (is(next, Operator, "|") && is(next + 1, Operator, "|"))
            next += 2;
        else
            return false;
        // Only die or croak directly after the operator counts; any other word leaves the eval as
        // one that catches.
        return next < m_list.size() && (m_list[next].text == "die" || m_list[next].text == "croak");
    }

    // A reference, so the token list has to outlive this object. usesOf() keeps both as locals,
    // with the list declared first.
    const QList<Token> &m_list;
    QList<Block> m_blocks;
    QList<int> m_inside; // the innermost block of each token, or -1
};

Uses usesOf(const QByteArray &text, const QByteArray &styles, const QString &folder)
{
    Uses uses;
    const QList<Token> list = tokens(text, styles);
    const Blocks blocks(list);
    // Stops one short of the end, because each case below reads the token after the word.
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        const Token &word = list[i];
        if (word.style != Keyword || notCode(word.style))
            continue;
        qsizetype next = i + 1;
        // Steps over one bracket, so that require("x.pl") is read like require "x.pl".
        if (list[next].style == Operator && list[next].text == "(" && next + 1 < list.size())
            ++next;
        const Token &what = list[next];
        const int line = lineAt(text, word.start);
        if (word.text == "use" || word.text == "no") {
            // A version, as in "use 5.010", has neither style and names no module to look for.
            if (what.style != Identifier && what.style != Keyword)
                continue;
            if (what.text == "lib") {
                // Reads the whole list up to the semicolon, since "use lib" takes several folders.
                // Commas and brackets are operators and are passed over. A variable or a function
                // call sets libUnknown, because its folder is known only when the script runs.
                for (qsizetype k = next + 1; k < list.size() && !(list[k].style == Operator && list[k].text == ";"); ++k) {
                    if (!isString(list[k].style)) {
                        if (list[k].style != Operator)
                            uses.libUnknown = true;
                        continue;
                    }
                    // One qw token can hold several folders: qw(lib ../x) gives "lib" and "../x".
                    for (QByteArray lib : unquoted(list[k]).simplified().split(' ')) {
                        // FindBin's variables stand for the script's folder, so they can be filled
                        // in without running anything: with folder /srv/cgi, "$FindBin::Bin/lib"
                        // becomes "/srv/cgi/lib". If a "$" or "@" is left after that, the folder
                        // counts as unknown.
                        for (const char *bin : {"$FindBin::RealBin", "$FindBin::Bin", "$RealBin", "$Bin"})
                            lib.replace(bin, QFile::encodeName(folder));
                        if (lib.contains('$') || lib.contains('@'))
                            uses.libUnknown = true;
                        else if (!lib.isEmpty())
                            uses.libs.append(lib);
                    }
                }
            } else if (word.text == "use") {
                uses.modules.append({moduleAt(text, what.start), line, Need::AtStart, {}});
            }
        } else if (word.text == "require" || word.text == "do") {
            if (word.text == "require" && what.style == Identifier) {
                // Unlike use, which loads at compile time wherever it stands, require loads
                // when its line runs.
                const auto [need, function] = blocks.needAt(i);
                uses.modules.append({moduleAt(text, what.start), line, need, function});
            } else if (what.style == DoubleQuoted || what.style == SingleQuoted) {
                const QByteArray file = unquoted(what);
                // Keeps only names that perl looks for through @INC: an absolute path, "./" and
                // "../" go straight to the file, and a "$" makes the name unknown. The file must
                // also exist beside the script; otherwise the missing "." in @INC would not be
                // what keeps it from being found.
                if (!file.isEmpty() && !file.startsWith('/') && !file.startsWith("./") && !file.startsWith("../")
                    && !file.contains('$') && !(file.size() > 1 && file[1] == ':')
                    && QFileInfo::exists(QDir(folder).filePath(QFile::decodeName(file))))
                    uses.dotFiles.append({file, line, Need::AtStart, {}});
            }
        }
    }
    return uses;
}

// The perl that would run the script here: the one its "#!" line names when that is here,
// else the one on the server's PATH or the program's.
QString interpreterOf(const ShebangLine &line, TextEncoding encoding, const QString &cgiBinFolder)
{
    const QString named = interpreterPath(line, encoding);
    const QFileInfo info(named);
    // The name only has to begin with "perl", so "perl5.36" is accepted too. "#!/usr/bin/env perl"
    // names env, and the search below picks the perl.
    if (line.present && info.isFile() && info.isExecutable() && info.fileName().startsWith(QLatin1String("perl")))
        return named;
    // Looks in these three folders in this order and not in the PATH of this program, which may
    // put another perl first.
    const QString onServerPath = QStandardPaths::findExecutable(
        QStringLiteral("perl"), {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (!onServerPath.isEmpty())
        return onServerPath;
    return findPerl(cgiBinFolder);
}

// Asks the perl that would run the script which files it can find in @INC. The modules are only
// looked for and not loaded, so none of their code runs.
void checkModules(const ServerCheckInput &input, const ShebangLine &line, QList<ServerFinding> &found)
{
    const QString folder = QFileInfo(input.scriptFile).absolutePath();
    const Uses uses = usesOf(input.text, input.styles, folder);
    // No process is started for a script that loads nothing.
    if (uses.modules.isEmpty() && uses.dotFiles.isEmpty())
        return;
    QString perl;
    try {
        perl = interpreterOf(line, input.encoding, input.cgiBinFolder);
    } catch (const Failure &) {
        return; // Preview and Check syntax say so
    }
    QStringList arguments;
    // Folders given by -I come before perl's own in @INC, as those of "use lib" do when the script
    // runs.
    for (const QByteArray &lib : uses.libs)
        arguments << QStringLiteral("-I") + QFile::decodeName(lib);
    // The program prints "dot" if the current folder is in @INC, and a "missing" line for each
    // module whose file is in none of the folders: File::Basename is looked for as
    // File/Basename.pm. Code references in @INC are skipped, since they are no folders to test.
    // The "--" ends perl's own switches, so the names after it reach @ARGV.
    arguments << QStringLiteral("-e")
              << QStringLiteral("print \"dot\\n\" if grep { $_ eq '.' } @INC;"
                                "for my $m (@ARGV) { (my $f = \"$m.pm\") =~ s{::}{/}g;"
                                " print \"missing $m\\n\" unless grep { !ref && -f \"$_/$f\" } @INC }")
              << QStringLiteral("--");
    for (const auto &module : uses.modules)
        arguments << QString::fromLatin1(module.name);
    QProcess query;
    query.setProcessEnvironment(serverBaseEnvironment());
    // The script's own folder, so that relative -I folders mean the same as when the server runs
    // the script there.
    query.setWorkingDirectory(folder);
    query.start(perl, arguments);
    // A perl that does not start, takes too long or fails has told nothing about the modules, so
    // nothing is reported.
    if (!query.waitForFinished(input.timeLimit) || query.exitCode() != 0)
        return;
    const QByteArrayList answers = query.readAllStandardOutput().split('\n');
    // With an unknown "use lib" folder a module may well be there, so no module is called missing.
    // The check of the dot files does not depend on that and still follows.
    if (!uses.libUnknown) {
        for (const auto &module : uses.modules) {
            // Compares whole lines, so "missing File::Basename" is not taken for a missing File.
            if (!answers.contains("missing " + module.name))
                continue;
            const QString name = QString::fromLatin1(module.name);
            const QString file = QString(name).replace(QStringLiteral("::"), QStringLiteral("/")) + QStringLiteral(".pm");
            if (module.need == Need::Optional) {
                found.append(finding("module-optional", module.line,
                                     QStringLiteral("Заметка: модуля %1 нет в perl, который запустит скрипт (%2), но "
                                                    "скрипт загружает его в блоке eval, который перехватит ошибку: "
                                                    "сервер ответит как обычно, а скрипт пойдёт дальше без модуля.")
                                         .arg(name, perl)));
                continue;
            }
            if (module.need == Need::Deferred) {
                const QString where = module.function.isEmpty()
                                          ? QStringLiteral("в безымянной функции")
                                          : QStringLiteral("в функции %1").arg(QString::fromLatin1(module.function));
                found.append(finding("module-deferred", module.line,
                                     QStringLiteral("Заметка: модуля %1 нет в perl, который запустит скрипт (%2); "
                                                    "скрипт загружает его %3, только когда она вызвана. Сервер "
                                                    "ответит 500 («Can't locate %4 in @INC»), лишь если это случится "
                                                    "при запросе.")
                                         .arg(name, perl, where, file)));
                continue;
            }
            QString text = QStringLiteral("Модуль %1 не установлен в perl, который запустит скрипт (%2): сервер "
                                          "ответит 500, в его журнале — «Can't locate %3 in @INC».")
                               .arg(name, perl, file);
            if (name == QLatin1String("CGI"))
                text += QStringLiteral(" С Perl 5.22 модуль CGI не входит в сам Perl: установите его (в Debian — "
                                       "пакет libcgi-pm-perl, иначе cpan CGI) или попросите об этом хостинг.");
            else
                text += QStringLiteral(" Установите модуль или положите его в папку из «use lib».");
            found.append(finding("module", module.line, text));
        }
    }
    // With "." in @INC this perl finds the files beside the script, so there is nothing to say
    // about them.
    if (answers.contains("dot"))
        return;
    for (const auto &file : uses.dotFiles) {
        const QString name = QString::fromUtf8(file.name);
        found.append(finding("require-dot", file.line,
                             QStringLiteral("«%1» ищется в @INC, а текущей папки («.») там нет с Perl 5.26: сервер "
                                            "ответит 500 («Can't locate %1 in @INC»), а do молча ничего не выполнит. "
                                            "Напишите \"./%1\" (сервер запускает скрипт в его папке) или "
                                            "use FindBin; и \"$FindBin::Bin/%1\".")
                                 .arg(name)));
    }
}

// Runs the script once as the server would and judges the headers it prints. `found` and `out` may
// be the same list, as they are in checkForServer: `found` is asked only whether it is empty, and
// before anything is added to `out`.
void checkHeaders(const ServerCheckInput &input, const QList<ServerFinding> &found, QList<ServerFinding> &out,
                  const std::atomic_bool &stop)
{
    // A text without a file, or a check asked not to run the script, ends here.
    if (input.scriptFile.isEmpty() || !input.runScript)
        return;
    const QFileInfo script(input.scriptFile);
    CgiRequest request;
    request.method = "GET";
    request.remoteAddress = "127.0.0.1";
    request.serverPort = 80;
    CgiTarget target;
    const CgiBinFolder served = CgiBinFolder::of(input.scriptFile, input.cgiBinFolder); // as Preview serves it
    target.scriptName = QStringLiteral("/cgi-bin/") + served.scriptPath;
    target.scriptFile = script.absoluteFilePath();
    target.cgiFolder = served.folder;
    target.documentRoot = input.documentRoot;
    // The time starts to count here, so one limit covers both starting the script and waiting for
    // its headers.
    CgiRunner runner(QDeadlineTimer(input.timeLimit), stop);
    try {
        const ScriptRunSettings settings{RunStyle::AsServer, input.cgiBinFolder};
        runner.start(scriptLaunch(settings, target.scriptFile,
                                  cgiEnvironment(request, target, serverBaseEnvironment(), QByteArray())),
                     QByteArray());
    } catch (const CgiStartFailure &failure) {
        // Named already when the "#!" line or the mode explains it.
        if (found.isEmpty())
            out.append(finding("start", 0, explainRefusal(failure, target.scriptFile).text()));
        return;
    } catch (const Failure &) {
        return;
    }
    // An nph- script's output begins with its own status line, which the server passes on as
    // it is (RFC 3875, section 5).
    const bool nph = QFileInfo(target.scriptFile).fileName().startsWith(QLatin1String("nph-"));
    CgiHeaderBlock block(nph ? CgiHeaderBlock::Mode::NonParsed : CgiHeaderBlock::Mode::Parsed);
    // Data and End are handled alike: the state of the block decides, whether or not the script
    // has finished. A stopped run says nothing about the script and leaves no finding.
    switch (runner.readHeaders(block)) {
    case CgiRunner::Read::TimedOut:
        // The limit is in milliseconds, and dividing by 1000.0 keeps the fraction: 2500 is shown
        // as 2.5.
        out.append(finding("timeout", 0,
                           QStringLiteral("Запущенный как на сервере (GET без параметров), скрипт не вывел "
                                          "заголовков за %1 с.")
                               .arg(input.timeLimit / 1000.0)));
        return;
    case CgiRunner::Read::Stopped:
        return;
    case CgiRunner::Read::Data:
    case CgiRunner::Read::End:
        break;
    }
    if (block.state() != CgiHeaderBlock::State::Malformed) {
        const QByteArray location = block.header("Location");
        static const QRegularExpression absolute(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        // "next.pl" is reported; "/cgi-bin/next.pl" is a path from the root and "https:" begins
        // with a scheme, so both pass.
        if (!location.isEmpty() && !location.startsWith('/') && !absolute.match(QString::fromLatin1(location)).hasMatch()) {
            // Where a browser takes it, from the script's address.
            const QUrl resolved = QUrl(QStringLiteral("http://server") + target.scriptName)
                                      .resolved(QUrl::fromEncoded(location));
            out.append(finding("location-relative", 0,
                               QStringLiteral("Скрипт выводит «Location: %1»: это не полный адрес (http://…) и не "
                                              "путь от корня сервера, а RFC 3875 разрешает только их. Apache ответит "
                                              "302 со своей страницей и передаст адрес как есть, браузер отсчитает его "
                                              "от адреса скрипта. Напишите путь от корня: «%2».")
                                   .arg(QString::fromUtf8(location),
                                        QString::fromUtf8(resolved.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)))));
        }
        // A redirect may come without a type, so this speaks only when Location is missing as
        // well.
        if (block.header("Content-Type").isEmpty() && location.isEmpty())
            out.append(finding("no-content-type", 0,
                               QStringLiteral("Запущенный как на сервере (GET без параметров), скрипт не вывел "
                                              "заголовка Content-Type. Сервер ответит как обычно (код %1), но без "
                                              "типа документа, и браузер будет его угадывать: страница может "
                                              "показаться текстом или скачаться файлом. RFC 3875 требует этот "
                                              "заголовок у каждого документа: напечатайте его первым, например "
                                              "print \"Content-Type: text/html\\n\\n\";")
                                   .arg(block.status())));
        return;
    }
    // The headers are already known to be bad, so the script is not left to run on; what it wrote
    // to its error output is fetched after that.
    runner.kill();
    QString errors = runner.takeErrors().trimmed();
    // Keeps the finding readable when a script prints a long run of errors.
    if (errors.size() > 600)
        errors = errors.left(600) + QStringLiteral("…");
    // Both values go into one arg() call, which fills the places in a single pass. With two calls,
    // a "%2" inside the first value would be replaced by the second.
    out.append(finding("headers", 0,
                       QStringLiteral("Запущенный как на сервере (GET без параметров), скрипт не вывел заголовков "
                                      "CGI: %1. Сервер ответит 500 (в журнале — «malformed header from script» или "
                                      "«End of script output before headers»). Первым скрипт должен напечатать "
                                      "заголовок, например print \"Content-Type: text/html\\n\\n\";%2")
                           .arg(block.problem(), errors.isEmpty() ? QString() : QStringLiteral(" Perl сказал: ") + errors)));
}

// "utf-8" and "windows-1251" by their usual names; other names are not judged.
std::optional<TextEncoding> charsetEncoding(const QString &name)
{
    // Lower case first, so "UTF-8" and "Windows-1251" are recognised as well.
    const QString n = name.toLower();
    if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
        return TextEncoding::Utf8;
    if (n == QLatin1String("windows-1251") || n == QLatin1String("cp1251") || n == QLatin1String("win-1251"))
        return TextEncoding::Ansi;
    return std::nullopt;
}

void checkCharset(const ServerCheckInput &input, QList<ServerFinding> &found)
{
    if (classifyText(input.text.constData(), input.text.size()) == TextKind::Ascii)
        return; // ASCII reads the same in both
    // Takes both the header's form, charset=utf-8, and a Perl argument such as -charset =>
    // 'utf-8'; the name is captured without its quotes.
    static const QRegularExpression charset(
        QStringLiteral("charset\\s*(?:=>?)\\s*[\"']?([A-Za-z0-9_-]+)"), QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(input.text);
    for (auto it = charset.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // The match is counted in UTF-16 units, while the styles and lineAt() count bytes of
        // UTF-8. A Cyrillic letter before the match is one unit but two bytes, so the text up to
        // the match is encoded again to get its size.
        const qsizetype offset = text.left(match.capturedStart()).toUtf8().size();
        // Passes over a charset in a comment, in POD or in a here-document. Without styles nothing
        // can be passed over, and each match is judged.
        if (offset < input.styles.size() && notCode(static_cast<uchar>(input.styles[offset])))
            continue;
        const std::optional<TextEncoding> printed = charsetEncoding(match.captured(1));
        // A name charsetEncoding() does not know gives no finding, nor does one that agrees with
        // the file.
        if (!printed || *printed == input.encoding)
            continue;
        found.append(finding("charset", lineAt(input.text, offset),
                             QStringLiteral("Скрипт объявляет charset=%1, а сам файл в кодировке %2: браузер "
                                            "покажет русские буквы страницы искажёнными. Объявите charset=%3 или "
                                            "сохраните файл в кодировке %1.")
                                 .arg(match.captured(1), encodingName(input.encoding),
                                      input.encoding == TextEncoding::Utf8 ? QStringLiteral("utf-8")
                                                                           : QStringLiteral("windows-1251"))));
    }
}

} // namespace

// The same scan as checkModules makes, but without asking any perl, so it tells what the script
// names and not what is missing.
ScriptNeeds scriptNeeds(const ServerCheckInput &input, const QString &scriptFolder)
{
    ScriptNeeds needs;
    // The scan tells code from text by the styles alone; without them the result is empty.
    if (input.styles.isEmpty())
        return needs;
    const Uses uses = usesOf(input.text, input.styles, scriptFolder);
    // The last value is true for a module the script can start without: one loaded in an eval that
    // catches the error, or in a function.
    for (const auto &module : uses.modules)
        needs.modules.append({module.name, module.line, module.need != Need::AtStart});
    needs.libs = uses.libs;
    needs.libUnknown = uses.libUnknown;
    return needs;
}

// Builds a "#!" line for the server's perl that keeps the switches of the old one. "#!/usr/bin/env
// perl -w" with /usr/bin/perl gives "#!/usr/bin/perl -w"; a first line without "#!" gives just
// "#!/usr/bin/perl". The result has no line end.
QByteArray serverShebang(const QByteArray &firstLine, const QString &serverPerl)
{
    ShebangLine line = ShebangLine::read(firstLine);
    QList<QByteArray> switches = line.present ? line.switches() : QList<QByteArray>();
    if (QFileInfo(QFile::decodeName(line.cleanInterpreter())).fileName() == QLatin1String("env") && !switches.isEmpty())
        switches.removeFirst(); // "perl" of "/usr/bin/env perl"
    QByteArray result = "#!" + QFile::encodeName(serverPerl);
    for (const QByteArray &word : switches) {
        // Only words that begin with "-" are carried over, since any other word was meant for the
        // old interpreter.
        if (word.startsWith('-'))
            result += ' ' + word;
    }
    return result;
}

// The part of the check that starts no process: first the "#!" line, then line ends, the file's
// mode and the charset. Several findings can come from one file, and checkForServer looks at
// whether there are any before it reports a failed start.
QList<ServerFinding> checkTextAndMode(const ServerCheckInput &input)
{
    using Fix = ServerFinding::Fix;
    QList<ServerFinding> found;
    // Only the start of the file is handed over, because the system too reads the "#!" from the
    // first bytes.
    const ShebangLine line = ShebangLine::read(input.text.left(1024));
    const qsizetype crlf = input.text.count("\r\n");
    if (line.byteOrderMark)
        found.append(finding("bom", 1,
                             QStringLiteral("Перед «#!» стоит метка порядка байтов UTF-8 (BOM): система не узнает "
                                            "строку #!, сервер ответит 500 («Exec format error»)."),
                             Fix::RemoveByteOrderMark));
    if (!line.present) {
        found.append(finding("no-shebang", 1,
                             QStringLiteral("В первой строке нет «#!» с путём к perl: сервер не знает, чем запустить "
                                            "файл, и ответит 500 («Exec format error»)."),
                             Fix::SetShebang));
    } else {
        const QString interpreter = interpreterPath(line, input.encoding);
        const bool env = QFileInfo(interpreter).fileName() == QLatin1String("env");
        // Stands apart from the chain below, so a line that ends in CR can also be reported for
        // the interpreter it names.
        if (line.endsInCr) {
            found.append(finding("shebang-cr", 1,
                                 QStringLiteral("Строка #! оканчивается символом CR (строк с концом CR LF, как в "
                                                "Windows, в файле: %1): сервер будет искать интерпретатор «%2\\r» и ответит "
                                                "500 («No such file or directory»).")
                                     .arg(crlf)
                                     .arg(QString::fromUtf8(line.interpreter).remove(QLatin1Char('\r'))),
                                 Fix::LineEndsToLf));
        }
        // Judged on this computer and for the current user; the server itself is not asked.
        bool here = QFileInfo(interpreter).isFile() && QFileInfo(interpreter).isExecutable();
#ifdef Q_OS_WIN
        here = here || interpreter.startsWith(QLatin1Char('/')); // Preview maps it to perl.exe
#endif
        // A named server perl that begins with "/" shows that the server is a POSIX one.
        const bool posixServer = input.serverPerlNamed && input.serverPerl.startsWith(QLatin1Char('/'));
        // From here on only the first case that fits is reported. This one comes before the test
        // for existence, because a Windows path may well exist here and still be wrong for the
        // server.
        if (isWindowsPath(interpreter) && posixServer) {
            // Right where Run's perl.exe runs it, wrong on the server the user named.
            found.append(finding("windows-shebang", 1,
                                 QStringLiteral("Строка #! называет «%1», путь Windows, а perl сервера — %2: сервер "
                                                "не найдёт такого интерпретатора и ответит 500 («No such file or "
                                                "directory»).")
                                     .arg(interpreter, input.serverPerl),
                                 Fix::SetShebang));
        } else if (!here) {
            found.append(finding("interpreter-missing", 1,
                                 QStringLiteral("Строка #! называет интерпретатор «%1», которого здесь нет: сервер, "
                                                "где его тоже нет, ответит 500 («No such file or directory»). "
                                                "Perl сервера обычно %2.")
                                     .arg(interpreter, input.serverPerl),
                                 Fix::SetShebang));
        } else if (env && line.switches().size() > 1) {
            // With "#!/usr/bin/env perl -w" the words are perl and -w, two of them, and env would
            // look for a program called "perl -w". A plain "env perl" has one word and passes.
            found.append(finding("env-switches", 1,
                                 QStringLiteral("Linux передаёт всё, что стоит после «%1», одним словом: env будет "
                                                "искать программу «%2» и сервер ответит 500 («No such file or "
                                                "directory»). Назовите perl прямо: #!%3 и ключи после него.")
                                     .arg(interpreter, QString::fromUtf8(line.cleanArgument()), input.serverPerl),
                                 Fix::SetShebang));
        } else if (isWindowsPath(interpreter) && !input.serverPerlNamed) {
            // Here it runs; whether the server does depends on a server the check does not know.
            ServerFinding note = finding("windows-shebang-note", 1,
                                         QStringLiteral("Строка #! называет «%1», путь Windows: он верен для сервера на "
                                                        "Windows, а сервер Linux или другой системы POSIX ответит 500 "
                                                        "(«No such file or directory»). Perl сервера не назван "
                                                        "(ServerPerl в разделе [ServerCheck] настроек пользователя).")
                                             .arg(interpreter));
            // The line may be right for the user's server, so this one is marked as a note and
            // offers no fix.
            note.note = true;
            found.append(note);
        } else if (input.serverPerlNamed && !env && interpreter != input.serverPerl) {
            // env is left out because it names no perl of its own to compare.
            found.append(finding("not-servers-perl", 1,
                                 QStringLiteral("Строка #! называет «%1», а perl сервера — %2.").arg(interpreter, input.serverPerl),
                                 Fix::SetShebang));
        }
    }
    // When the "#!" line itself ends in CR, shebang-cr has already given the count and the same
    // fix. Otherwise the finding points to the first line that ends in CR LF.
    if (crlf > 0 && !(line.present && line.endsInCr)) {
        found.append(finding("crlf", lineAt(input.text, input.text.indexOf("\r\n")),
                             QStringLiteral("Строк с концом CR LF, как в Windows, в файле: %1. На сервере символ CR "
                                            "попадает в здесь-документы и в то, что скрипт печатает.")
                                 .arg(crlf),
                             Fix::LineEndsToLf));
    }
#ifndef Q_OS_WIN
    // A document with no file on disk has no mode to judge.
    if (!input.scriptFile.isEmpty() && QFileInfo::exists(input.scriptFile)) {
        const QFile::Permissions mode = QFileInfo(input.scriptFile).permissions();
        // As the server's user gets at it: see ServerAccess.
        const ServerAccess access = ServerAccess::of(
            input.scriptFile, CgiBinFolder::of(input.scriptFile, input.cgiBinFolder).folder, input.serverKind);
        // Shared by both wordings below: the sentence about the owner is added only when the owner
        // may run the file.
        const QString notExecutable = QStringLiteral("Файл не исполняемый: сервер ответит 500 («Permission denied»). "
                                                     "Нужен режим 755 (chmod 755).");
        switch (access.denial) {
        case ServerAccess::Denial::NotExecutable:
            found.append(finding("not-executable", 0,
                                 access.ownerMay ? notExecutable
                                                       + QStringLiteral(" Выполнять его может только владелец, а сервер "
                                                                        "запускает скрипты от своего пользователя.")
                                                 : notExecutable,
                                 Fix::MakeExecutable));
            break;
        case ServerAccess::Denial::NotReadable:
            // The same fix as for a missing execute bit, since mode 755 gives others both rights.
            found.append(finding("not-readable", 0,
                                 QStringLiteral("Файл не доступен на чтение другим пользователям: сервер запускает "
                                                "скрипты от своего пользователя, и perl не сможет его прочитать (500, "
                                                "«Can't open perl script … Permission denied»). Нужен режим 755 "
                                                "(chmod 755)."),
                                 Fix::MakeExecutable));
            break;
        case ServerAccess::Denial::FolderClosed:
            // No fix is offered here or for folder-writable, as the mode to change is the folder's
            // and not the script's; the text names the command instead.
            found.append(finding("folder-closed", 0,
                                 QStringLiteral("Папка «%1» закрыта для других пользователей: сервер не войдёт в неё и "
                                                "ответит 403. Нужен режим 755 (chmod 755 «%1»).")
                                     .arg(QDir::toNativeSeparators(access.path))));
            break;
        case ServerAccess::Denial::FolderWritable:
            found.append(finding("folder-writable", 0,
                                 QStringLiteral("Папка «%1» доступна на запись группе или всем: suEXEC не запустит "
                                                "скрипт из неё (500, в журнале suEXEC — «directory is writable by "
                                                "others»). Нужен режим 755 (chmod 755 «%1»).")
                                     .arg(QDir::toNativeSeparators(access.path))));
            break;
        case ServerAccess::Denial::Writable: // said below, for either kind of server
        case ServerAccess::Denial::None:
            break;
        }
        // Tested apart from the switch, because ServerAccess::of() looks at write rights only for
        // suEXEC and stops at its first obstacle. With mode 666 on a server that runs scripts as
        // its own user, both not-executable and writable are reported.
        if (mode & (QFileDevice::WriteGroup | QFileDevice::WriteOther))
            found.append(finding("writable", 0,
                                 QStringLiteral("Файл доступен на запись группе или всем: сервер с suEXEC откажется "
                                                "его запускать (500), да и чужие смогут его менять. Нужен режим 755."),
                                 Fix::MakeExecutable));
    }
#endif
    checkCharset(input, found);
    return found;
}

// The whole check, from what can be read off the file to what needs a process. The order matters:
// checkHeaders reports a failed start only if nothing was found before it. The question to perl
// and the run of the script get input.timeLimit each, so this can block for a while; `stop`
// reaches only the run of the script.
QList<ServerFinding> checkForServer(const ServerCheckInput &input, const std::atomic_bool &stop)
{
    QList<ServerFinding> found = checkTextAndMode(input);
    const ShebangLine line = ShebangLine::read(input.text.left(1024));
    // Modules are found by their styles and looked for from the script's folder, so both the
    // styles and a file are needed.
    if (!input.styles.isEmpty() && !input.scriptFile.isEmpty())
        checkModules(input, line, found);
    checkHeaders(input, found, found, stop);
    return found;
}
