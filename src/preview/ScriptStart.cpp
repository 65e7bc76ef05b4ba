// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptStart.h"

#include "CgiEnvironment.h"
#include "ShebangLine.h"
#include "perl/PerlLocator.h"
#include "perl/PerlSwitches.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Turns a script file into the program, arguments, folder and environment to launch, and explains
// a start that the system refused. scriptLaunch() either gives the file to perl or has the "#!"
// line decide, as a server would. After a failed start, explainRefusal() sorts the error code into
// one of these kinds, reads the file's head again to find the cause, and fills a StartRefusal that
// text() joins for display.
enum class Refusal { NotFound, NotAllowed, NotRecognised, Other };

// Takes a Windows error code or an errno value, depending on the platform. NotFound does not mean
// that the script is missing: exec gives ENOENT as well when the interpreter of the "#!" line is
// not there.
Refusal refusalOf(int code)
{
#ifdef Q_OS_WIN
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Refusal::NotFound;
    case ERROR_ACCESS_DENIED:
        return Refusal::NotAllowed;
    case ERROR_BAD_EXE_FORMAT:
        return Refusal::NotRecognised;
    }
#else
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return Refusal::NotFound;
    case EACCES:
    case EPERM:
        return Refusal::NotAllowed;
    case ENOEXEC:
        return Refusal::NotRecognised;
    }
#endif
    return Refusal::Other;
}

// Writes a CR as a visible "\r"; otherwise a wrong "/usr/bin/perl\r" would look right in the
// message.
QString shown(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

#ifdef Q_OS_WIN
// The interpreter a Windows server runs for the script's "#!" line: the program named, as it
// is or with ".exe"; a Unix path to perl (or "/usr/bin/env perl") is the perl.exe found here.
// Empty when there is none.
QString windowsInterpreter(const ShebangLine &line, const QString &cgiBinFolder, QStringList *switches)
{
    const QString named = QString::fromLocal8Bit(line.cleanInterpreter());
    *switches = {};
    for (const QByteArray &word : line.switches())
        switches->append(QString::fromLocal8Bit(word));
    // "C:/perl/bin/perl" is tried as it is, then as "C:/perl/bin/perl.exe". Names with a leading
    // "/" are passed over, since Windows would look for them on the current drive.
    for (const QString &candidate : {named, named + QStringLiteral(".exe")}) {
        if (!named.startsWith(QLatin1Char('/')) && QFileInfo(candidate).isFile())
            return QDir::toNativeSeparators(candidate);
    }
    // A Windows path that leads nowhere is not replaced by another perl; the empty result makes
    // scriptLaunch() throw.
    if (!named.startsWith(QLatin1Char('/')))
        return {};
    if (QFileInfo(named).fileName() == QLatin1String("env")) {
        if (switches->isEmpty() || !switches->first().startsWith(QLatin1String("perl")))
            return {};
        // For "/usr/bin/env perl -w" the word "perl" goes and "-w" stays as a switch for the
        // perl.exe found below.
        switches->removeFirst();
    } else if (!QFileInfo(named).fileName().startsWith(QLatin1String("perl"))) {
        return {};
    }
    return QDir::toNativeSeparators(findPerl(cgiBinFolder));
}
#endif

} // namespace

QProcessEnvironment baseEnvironment(RunStyle style)
{
    return style == RunStyle::AsServer ? serverBaseEnvironment() : QProcessEnvironment::systemEnvironment();
}

CgiLaunch scriptLaunch(const ScriptRunSettings &settings, const QString &scriptFile,
                       const QProcessEnvironment &environment)
{
    CgiLaunch launch;
    launch.folder = QFileInfo(scriptFile).absolutePath();
    launch.environment = environment;
    const QByteArray head = ShebangLine::headOf(scriptFile);
    if (settings.style == RunStyle::AsPerlFile) {
        launch.program = findPerl(settings.cgiBinFolder);
        // Switches stand before the file, because perl hands every word after it to the script.
        // Taint mode has to be asked for here: perl stops with an error when it meets -T only in
        // the "#!" line.
        launch.arguments = taintSwitches(head.left(head.indexOf('\n'))) + QStringList{scriptFile};
        return launch;
    }
#ifdef Q_OS_WIN
    const ShebangLine line = ShebangLine::read(head);
    QStringList switches;
    const QString interpreter = line.present ? windowsInterpreter(line, settings.cgiBinFolder, &switches) : QString();
    // Empty both without a "#!" line and when its interpreter is not found. The code thrown is the
    // one refusalOf() sorts as NotFound, so explainRefusal() treats it like a refusal by the
    // system.
    if (interpreter.isEmpty()) {
        const QString program = line.present ? QString::fromLocal8Bit(line.cleanInterpreter()) : scriptFile;
        throw CgiStartFailure(program, ERROR_FILE_NOT_FOUND,
                              QStringLiteral("The system cannot find the file specified."));
    }
    launch.program = interpreter;
    // The path as the server names the script (Apache on Windows writes it with "/"), so that
    // perl's "at FILE line N" names it as the log does.
    launch.arguments = switches + QStringList{scriptFile};
#else
    // The kernel reads the "#!" line itself, so nothing is checked here and a refusal shows only
    // when the launch is tried.
    launch.program = scriptFile;
#endif
    return launch;
}

QString StartRefusal::text() const
{
    return serverSays + QLatin1Char('\n') + cause + QLatin1Char('\n') + fix + QLatin1Char('\n')
           + QStringLiteral("Запуск «как perl FILE» (контекстное меню панели вывода) этот скрипт запустил бы, но "
                            "сервер — нет.");
}

// One error code can have several causes, so the code picks the case and the file's head or mode
// picks the cause within it. In NotFound the CR is tested before the interpreter's name, which
// looks right without it.
StartRefusal explainRefusal(const CgiStartFailure &failure, const QString &scriptFile)
{
    const QFileInfo file(scriptFile);
    const ShebangLine line = ShebangLine::read(ShebangLine::headOf(scriptFile));
#ifdef Q_OS_WIN
    const bool crInName = false; // Windows servers read the "#!" line without its CR
#else
    const bool crInName = line.present && line.endsInCr;
#endif
    StartRefusal refusal;
    refusal.serverSays = QStringLiteral("Веб-сервер ответил бы «500 Internal Server Error», а в его журнале "
                                        "было бы: exec of '%1' failed: %2.")
                             .arg(QDir::toNativeSeparators(scriptFile), failure.systemText());
    const QString checkFixes = QStringLiteral("Команда Execute → Check for server исправит это одним действием.");
    switch (refusalOf(failure.code())) {
    case Refusal::NotFound:
        if (crInName) {
            refusal.cause = QStringLiteral("Строка #! оканчивается символом CR (переводы строк в файле — CR LF, как в "
                                           "Windows): система ищет интерпретатор «%1», а такого файла нет.")
                                .arg(shown(line.interpreter + (line.argument.isEmpty() ? QByteArray() : " " + line.argument)));
            refusal.fix = QStringLiteral("Преобразуйте переводы строк в LF и сохраните файл. ") + checkFixes;
        } else if (line.present) {
            refusal.cause = QStringLiteral("Строка #! называет интерпретатор «%1», которого здесь нет.")
                                .arg(shown(line.interpreter));
            refusal.fix = QStringLiteral("Укажите в строке #! путь к perl сервера, обычно #!/usr/bin/perl. ") + checkFixes;
        } else {
            // This is how scriptLaunch() reports a missing "#!" line on Windows; exec on Unix
            // answers ENOEXEC for such a file, which is the NotRecognised case.
            refusal.cause = QStringLiteral("В первой строке нет «#!» с путём к perl: система не знает, чем запустить файл.");
            refusal.fix = QStringLiteral("Добавьте первой строкой #!/usr/bin/perl.");
        }
        break;
    case Refusal::NotRecognised:
        // The mark's three bytes push "#!" away from the start of the file, the one place where
        // the kernel looks for it, though an editor shows the line as usual.
        if (line.byteOrderMark) {
            refusal.cause = QStringLiteral("Перед «#!» стоит метка порядка байтов UTF-8 (BOM): система не узнаёт строку "
                                           "#! и не знает, чем запустить файл.");
            refusal.fix = QStringLiteral("Удалите метку BOM и сохраните файл. ") + checkFixes;
        } else {
            refusal.cause = QStringLiteral("Файл не начинается с «#!» и пути к perl: система не знает, чем его запустить.");
            refusal.fix = QStringLiteral("Добавьте первой строкой #!/usr/bin/perl.");
        }
        break;
    case Refusal::NotAllowed:
        // EACCES comes for a closed folder or a noexec mount as well, so the owner's execute bit
        // tells whether the file itself is to blame.
        if (!file.permissions().testFlag(QFileDevice::ExeOwner)) {
            refusal.cause = QStringLiteral("У файла нет права на выполнение: сервер запускает только исполняемые "
                                           "скрипты.");
            refusal.fix = QStringLiteral("Сделайте файл исполняемым (chmod 755 %1). ").arg(file.fileName()) + checkFixes;
        } else {
            refusal.cause = QStringLiteral("Система не разрешает запускать файлы отсюда: права одной из папок на пути "
                                           "к скрипту или диск, подключённый с noexec.");
            refusal.fix = QStringLiteral("Проверьте права папок скрипта и то, как подключён диск.");
        }
        break;
    case Refusal::Other:
        refusal.cause = QStringLiteral("Система отказалась запустить скрипт: %1.").arg(failure.systemText());
        refusal.fix = QStringLiteral("Проверьте первую строку (#!), права и размер файла.");
        break;
    }
    return refusal;
}
