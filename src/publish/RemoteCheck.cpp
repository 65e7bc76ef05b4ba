// SPDX-License-Identifier: GPL-3.0-or-later
#include "RemoteCheck.h"

#include "SshExec.h"
#include "SshLogin.h"

#include "core/Failure.h"
#include "core/ShellQuote.h"

#include <QFileInfo>

namespace {

// Echoed back by the first command of run(), to tell a shell that really runs commands from an
// account that answers with something else.
constexpr char kProbe[] = "korvel-exec-ok";

// The && keeps the command that follows from running in the login's home folder when the remote
// folder cannot be entered.
QByteArray cdInto(const QString &folder)
{
    return "cd " + ShellQuote::word(folder.toUtf8()) + " && ";
}

// Trimming drops the newline that echo adds, so callers can compare answers with ==.
QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

// "drwxr-x--- 2 user group ..." → the mode's bits and the owner.
struct Listed
{
    // The nine permission bits only, 0 to 0777; setuid, setgid and sticky are not kept.
    unsigned mode = 0;
    QString owner;
    bool valid = false;
};

// Reads one line of "ls -ld". simplified() collapses the padding between columns, so the fields
// are mode, link count, owner, group. An empty or short line, as for a file that ls could not
// list, comes back with valid == false.
Listed listed(const QByteArray &line)
{
    Listed result;
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4 || fields[0].size() < 10)
        return result;
    const QByteArray &m = fields[0];
    static const char letters[] = "rwxrwxrwx";
    // Letter i stands for bit 8 - i, so "drwxr-x---" sets 0400, 0200, 0100, 0040 and 0010, which
    // makes 0750. m[0] is the file type and is skipped.
    for (int i = 0; i < 9; ++i) {
        const char c = m[1 + i];
        // In an execute position a lower-case s or t means the special bit together with execute,
        // so "drwxrwxrwt" reads as 0777. Upper-case S or T means the special bit without execute
        // and adds nothing.
        if (c == letters[i] || (i % 3 == 2 && (c == 's' || c == 't')))
            result.mode |= 1u << (8 - i);
    }
    result.owner = QString::fromUtf8(fields[2]);
    result.valid = true;
    return result;
}

// Padded to three digits, so 0005 shows as "005" and not "5".
QString octal(unsigned mode)
{
    return QStringLiteral("%1").arg(mode, 3, 8, QLatin1Char('0'));
}

} // namespace

// Prints one of three words that run() compares literally, so both sides must change together. -f
// comes with -x because folders carry execute bits too: a folder at that path gives
// "not-executable". The tests see the path with the rights of the login account, not of the web
// server.
QByteArray RemoteCheck::interpreterCommand(const QByteArray &interpreter)
{
    const QByteArray p = ShellQuote::word(interpreter);
    return "if test -f " + p + " && test -x " + p + "; then echo executable; elif test -e " + p
           + "; then echo not-executable; else echo missing; fi";
}

// Looks for the modules' files in @INC without loading them, so none of their code runs. Foo::Bar
// becomes Foo/Bar.pm, and a line "missing Foo::Bar" is printed if no folder has it. `!ref` passes
// over hooks in @INC, which are not paths. A relative -I folder is resolved against the remote
// folder, because the cd comes first.
QByteArray RemoteCheck::modulesCommand(const QString &folder, const QByteArray &perl, const QByteArrayList &libs,
                                       const QList<Module> &modules)
{
    QByteArrayList words{perl};
    for (const QByteArray &lib : libs)
        words << "-I" + lib;
    // Everything after "--" lands in @ARGV, so a name that starts with a dash is not taken for a
    // switch.
    words << "-e"
          << "for my $m (@ARGV) { (my $f = \"$m.pm\") =~ s{::}{/}g;"
             " print \"missing $m\\n\" unless grep { !ref && -f \"$_/$f\" } @INC }"
          << "--";
    for (const Module &module : modules)
        words << module.name;
    return cdInto(folder) + ShellQuote::command(words);
}

// The final "-" makes perl read the script from standard input, where run() sends the text. The
// switches have to stand before it, or they would become arguments of the script. -c still
// executes BEGIN blocks and use lines.
QByteArray RemoteCheck::syntaxCommand(const QString &folder, const QByteArray &perl, const QByteArrayList &switches)
{
    QByteArrayList words{perl, "-c"};
    words += switches;
    words << "-";
    return cdInto(folder) + ShellQuote::command(words);
}

// Gives up to three lines: user, folder, file. -d lists the folder itself instead of its contents.
// ls sorts its operands, so run() relies on the folder's path sorting before the file's, as a
// prefix does. An error about a missing path goes to standard error and leaves its line out.
QByteArray RemoteCheck::modesCommand(const QString &folder, const QString &file)
{
    return "id -un; ls -ld -- " + ShellQuote::command({folder.toUtf8(), file.toUtf8()});
}

// Logs in, probes for a shell, settles which perl to use, then asks about modules, syntax and
// modes in turn over the same session. Problems of the script or server become findings; a Failure
// is caught here and reported as an outcome.
RemoteCheck::Result RemoteCheck::run(const Input &input, PublishQuestions &questions, const std::atomic_bool &stop)
{
    Result result;
    // A copy, because the input is const and login.open() works on the password the result hands
    // back.
    result.password = input.password;
    try {
        SshLogin login;
        // The inner try is needed because `login` no longer exists in the outer handler:
        // passwordRejected() has to be read here, before the rethrow turns the failure into
        // Outcome::Failed.
        try {
            login.open(input.target, input.knownHosts, input.seconds, questions, result.password,
                       [](const QString &) {});
        } catch (const Failure &) {
            result.passwordRejected = login.passwordRejected();
            if (result.passwordRejected)
                result.password.clear();
            throw;
        }
        ssh_session_struct *session = login.session();
        // A fresh deadline for each command, in milliseconds, so the whole run may take several
        // times input.seconds.
        const auto deadline = [&] { return QDeadlineTimer(input.seconds * 1000); };

        const SshExec::Result probe = SshExec::run(session, QByteArray("echo ") + kProbe, {}, deadline());
        // The answer must match exactly. An account whose startup files print extra text on
        // standard output is therefore reported as CommandsRefused too.
        if (!probe.ran || text(probe.output) != QLatin1String(kProbe)) {
            result.outcome = Outcome::CommandsRefused;
            result.message = probe.ran ? QStringLiteral("сервер не выполняет команды для этой учётной записи "
                                                        "(только SFTP)")
                                       : QStringLiteral("сервер не открыл канал для команд: %1").arg(probe.failure);
            return result;
        }
        const auto found = [&](const char *code, int line, const QString &said) {
            result.findings.append({QLatin1String(code), line, said});
        };

        // The interpreter of the "#!" line; the perl that runs the checks below.
        QByteArray perl = "perl";
        // Only a file name that begins with "perl" may replace the plain "perl" found through the
        // account's PATH. For /usr/bin/env the existence test still applies, but the checks below
        // run "perl".
        const bool namesPerl = QFileInfo(QFile::decodeName(input.interpreter)).fileName().startsWith(QLatin1String("perl"));
        if (!input.interpreter.isEmpty()) {
            const QString named = QString::fromUtf8(input.interpreter);
            const QString state = text(SshExec::run(session, interpreterCommand(input.interpreter), {}, deadline()).output);
            if (state == QLatin1String("missing"))
                found("interpreter-missing", 1,
                      QStringLiteral("Строка #! называет «%1», а на сервере такого файла нет: сервер ответит 500 "
                                     "(«No such file or directory»).")
                          .arg(named));
            else if (state == QLatin1String("not-executable"))
                found("interpreter-not-executable", 1,
                      QStringLiteral("«%1» на сервере есть, но не исполняемый файл: сервер ответит 500.").arg(named));
            else if (state == QLatin1String("executable") && namesPerl)
                perl = input.interpreter;
        }
        // Returns with the outcome still at its default, Failed, and an empty message; a stop
        // noticed further down only skips steps and ends as Checked.
        if (stop)
            return result;
        // $^X is perl's own path and %vd prints $^V as dotted numbers, one per line. Fewer than
        // two parts after the split means said[1] would not exist, hence the size test below.
        const SshExec::Result identity = SshExec::runWords(
            session, {perl, "-e", "print \"$^X\\n\"; printf \"%vd\\n\", $^V"}, {}, deadline());
        const QByteArrayList said = identity.output.split('\n');
        if (identity.exitStatus != 0 || said.size() < 2) {
            found("no-perl", 0,
                  QStringLiteral("На сервере не запустился perl («%1»): %2")
                      .arg(QString::fromUtf8(perl), text(identity.errors).left(300)));
            // Checked, since the server did answer; without a perl the remaining steps are
            // skipped, the modes included.
            result.outcome = Outcome::Checked;
            return result;
        }
        result.perlPath = QString::fromUtf8(said[0]);
        result.perlVersion = QString::fromUtf8(said[1]);

        if (!input.modules.isEmpty() && !stop) {
            const SshExec::Result modules =
                SshExec::run(session, modulesCommand(input.target.remoteFolder, perl, input.libs, input.modules), {},
                             deadline());
            const QByteArrayList answers = modules.output.split('\n');
            for (const Module &module : input.modules) {
                // Compares whole lines, so "missing Foo::Bar" does not count against a module
                // named Foo.
                if (!answers.contains("missing " + module.name))
                    continue;
                const QString name = QString::fromLatin1(module.name);
                if (module.optional)
                    found("module-optional", module.line,
                          QStringLiteral("Необязательного модуля %1 нет в perl сервера (%2): скрипт загружает его не "
                                         "при старте, без него он дойдёт до этой строки и только там умрёт, если не "
                                         "ловит ошибку.")
                              .arg(name, result.perlPath));
                else
                    found("module", module.line,
                          QStringLiteral("Модуль %1 не установлен в perl сервера (%2): сервер ответит 500, в его "
                                         "журнале — «Can't locate %3.pm in @INC».")
                              .arg(name, result.perlPath, QString(name).replace(QStringLiteral("::"), QStringLiteral("/"))));
            }
        }

        if (!stop) {
            // Gets at least 10 s even when input.seconds is 5, since compiling may load many
            // modules; the timeout message repeats the same qMax and has to stay in step.
            const SshExec::Result syntax =
                SshExec::run(session, syntaxCommand(input.target.remoteFolder, perl, input.switches), input.text,
                             QDeadlineTimer(qMax(input.seconds, 10) * 1000));
            // syntaxRan says that perl ended in time, whatever its verdict; syntaxOk also needs
            // exit status 0.
            result.syntaxRan = syntax.finished;
            result.syntaxOk = syntax.finished && syntax.exitStatus == 0;
            result.syntax = parsePerlMessages(decodePerlOutput(syntax.errors));
            if (!syntax.finished)
                found("syntax-timeout", 0,
                      QStringLiteral("perl -c на сервере не закончился за %1 с (BEGIN-блок или use ждут?).")
                          .arg(qMax(input.seconds, 10)));
        }

        if (!stop) {
            const QString file = input.target.remotePath(input.scriptName);
            const SshExec::Result modes =
                SshExec::run(session, modesCommand(input.target.remoteFolder, file), {}, deadline());
            // value() gives an empty array for a line that is not there, and listed() turns that
            // into valid == false.
            const QByteArrayList lines = modes.output.split('\n');
            const QString user = QString::fromUtf8(lines.value(0)).trimmed();
            const Listed folder = listed(lines.value(1));
            const Listed script = listed(lines.value(2));
            const bool owner = input.runsAsOwner;
            if (folder.valid) {
                found("folder-mode", 0,
                      QStringLiteral("Папка %1 на сервере: владелец %2, права %3.")
                          .arg(input.target.remoteFolder, folder.owner, octal(folder.mode)));
                // 022 is write for group and others: 0775 & 022 leaves 020 and is reported, 0755
                // leaves 0.
                if (owner && (folder.mode & 022))
                    found("folder-writable", 0,
                          QStringLiteral("Папка %1 доступна на запись группе или всем: suEXEC откажется запускать "
                                         "из неё скрипты (500). Нужен режим 755.")
                              .arg(input.target.remoteFolder));
                // 001 on a folder is the right of others to enter it; 0750 lacks it.
                if (!owner && !(folder.mode & 001))
                    found("folder-closed", 0,
                          QStringLiteral("В папку %1 могут войти только владелец и группа, а сервер запускает "
                                         "скрипты от своего имени: он ответит 403 или 500. Нужен режим 755.")
                              .arg(input.target.remoteFolder));
            }
            if (script.valid) {
                found("file-mode", 0,
                      QStringLiteral("Файл %1 на сервере: владелец %2, права %3.").arg(file, script.owner, octal(script.mode)));
                if (!(script.mode & 0100))
                    found("file-not-executable", 0,
                          QStringLiteral("Файл %1 на сервере не исполняемый: сервер ответит 500 («Permission "
                                         "denied»). Нужен режим 755.")
                              .arg(file));
                if (owner && (script.mode & 022))
                    found("file-writable", 0,
                          QStringLiteral("Файл %1 на сервере доступен на запись группе или всем: suEXEC откажется "
                                         "его запускать (500). Нужен режим 755.")
                              .arg(file));
                // Others need both bits, as the interpreter has to read the script as well: 0754 &
                // 005 is 4, not 5, and is reported.
                if (!owner && (script.mode & 005) != 005)
                    found("file-closed", 0,
                          QStringLiteral("Файл %1 на сервере не могут читать и запускать все, а сервер запускает "
                                         "скрипты от своего имени: он ответит 500 («Permission denied»). Нужен "
                                         "режим 755.")
                              .arg(file));
                // An empty user means id gave no name, so there is no account to compare the owner
                // with.
                if (owner && !user.isEmpty() && script.owner != user)
                    found("file-owner", 0,
                          QStringLiteral("Файл %1 на сервере принадлежит %2, а не %3: suEXEC запускает только "
                                         "скрипты владельца учётной записи (500).")
                              .arg(file, script.owner, user));
            } else {
                found("file-missing", 0,
                      QStringLiteral("Файла %1 на сервере ещё нет: он появится после публикации.").arg(file));
            }
        }
        result.outcome = Outcome::Checked;
    } catch (const Failure &failure) {
        // Findings gathered before the failure stay in the result, which is declared outside the
        // try.
        result.outcome = Outcome::Failed;
        result.message = failure.description();
    }
    return result;
}
