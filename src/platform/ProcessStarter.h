// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// How a started program's window is first shown, where the platform has such a thing.
enum class ShowStyle { Normal, Maximized };

// Starts a program from a command line, without waiting for it and without a shell: the line
// is split into a program and its arguments, so nothing in it can become another command.
// Throws a Failure with the system's reason when the program cannot be started.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    virtual void start(const QString &commandLine, ShowStyle style) = 0;

    // The command line `programLine` (a program and any arguments of its own, split as a
    // command line) with `argument` after it as one more argument, whatever blanks and quotes
    // it holds. On Windows, where a program splits its own command line, the line is
    // `programLine` and the argument joined, the argument quoted only when it holds blanks
    // or quotes.
    virtual void startWithArgument(const QString &programLine, const QString &argument, ShowStyle style) = 0;

    // The command line startWithArgument() starts, as a message shows it: `programLine` and the
    // argument joined, the argument quoted when it holds blanks or quotes (Windows' rules on
    // Windows, QProcess::splitCommand's elsewhere), so it reads as the one argument it is.
    static QString joinedLine(const QString &programLine, const QString &argument);
};

class SystemProcessStarter : public ProcessStarter
{
public:
    void start(const QString &commandLine, ShowStyle style) override;
    void startWithArgument(const QString &programLine, const QString &argument, ShowStyle style) override;
};
