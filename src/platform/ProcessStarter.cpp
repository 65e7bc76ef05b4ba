// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessStarter.h"

#include "core/Failure.h"

#ifdef _WIN32
#include "WindowsProcess.h"
#else
#include <QProcess>
#endif

namespace {

const QString kNothingToStart = QStringLiteral("Командная строка пуста: запускать нечего.");

#ifndef _WIN32
void startWords(QStringList words)
{
    if (words.isEmpty() || (words.size() == 1 && words[0].trimmed().isEmpty()))
        throw Failure(kNothingToStart);
    QProcess process;
    process.setProgram(words.takeFirst());
    process.setArguments(words);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw Failure(process.errorString());
}
#endif

} // namespace

void SystemProcessStarter::start(const QString &commandLine, ShowStyle style)
{
#ifdef _WIN32
    // Windows programs split their own command line: it goes to the system as it is.
    if (commandLine.trimmed().isEmpty())
        throw Failure(kNothingToStart);
    std::wstring error;
    if (!winproc::start(commandLine.toStdWString(),
                        style == ShowStyle::Maximized ? winproc::kShowMaximized : winproc::kShowNormal, error))
        throw Failure(QString::fromStdWString(error));
#else
    Q_UNUSED(style); // an X11 or Wayland client chooses its own first window state
    startWords(QProcess::splitCommand(commandLine));
#endif
}

void SystemProcessStarter::startWithArgument(const QString &programLine, const QString &argument, ShowStyle style)
{
#ifdef _WIN32
    start(joinedLine(programLine, argument), style);
#else
    Q_UNUSED(style);
    // With no program before it, the argument is the program, as in the joined line.
    startWords(QProcess::splitCommand(programLine) << argument);
#endif
}

QString ProcessStarter::joinedLine(const QString &programLine, const QString &argument)
{
#ifdef _WIN32
    return programLine + QString::fromStdWString(winproc::quoteArgument(argument.toStdWString()));
#else
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
        && !argument.contains(QLatin1Char('"')))
        return programLine + argument;
    QString quoted = argument;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\"\"")); // three quotes stand for one
    return programLine + QLatin1Char('"') + quoted + QLatin1Char('"');
#endif
}
