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
};

class SystemProcessStarter : public ProcessStarter
{
public:
    void start(const QString &commandLine, ShowStyle style) override;
};
