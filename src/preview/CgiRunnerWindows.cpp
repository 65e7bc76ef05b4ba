// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows child: QProcess, started suspended and put into a job object of its own before
// its first instruction, so that ending the job ends whatever the script started too; it
// inherits only its three pipes (a handle list), not the program's other inheritable handles.
#include "CgiRunner.h"

#include <QProcess>

#include <algorithm>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

namespace {

constexpr qint64 kPiece = 64 * 1024;

// A process started suspended has one thread: it goes on here.
void resumeThreads(DWORD processId)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        if (const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

} // namespace

struct CgiRunner::Native
{
    QProcess process;
    bool ended = false; // seen to have ended by itself
    HANDLE job = nullptr;
    // What CreateProcessW is handed so that the child inherits its three pipes alone: the
    // program's other inheritable handles (the HTTP library's sockets) stay with it.
    STARTUPINFOEXW extended{};
    std::vector<char> attributes;
    HANDLE pipes[3] = {};

    ~Native()
    {
        if (extended.lpAttributeList)
            DeleteProcThreadAttributeList(extended.lpAttributeList);
    }

    // Limits `arguments` to the standard handles QProcess put in its start-up information.
    void inheritPipesOnly(QProcess::CreateProcessArguments *arguments)
    {
        const STARTUPINFOW &info = *arguments->startupInfo;
        int count = 0;
        for (HANDLE handle : {info.hStdInput, info.hStdOutput, info.hStdError}) {
            if (handle && handle != INVALID_HANDLE_VALUE && std::find(pipes, pipes + count, handle) == pipes + count)
                pipes[count++] = handle;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.assign(size, 0);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (count == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, pipes, count * sizeof(HANDLE),
                                       nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        extended.StartupInfo = info;
        extended.StartupInfo.cb = sizeof extended;
        extended.lpAttributeList = list;
        arguments->startupInfo = &extended.StartupInfo;
        arguments->flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
};

CgiRunner::CgiRunner(QDeadlineTimer deadline, const std::atomic_bool &stop)
    : m_deadline(deadline),
      m_stop(stop),
      d(std::make_unique<Native>())
{}

CgiRunner::~CgiRunner()
{
    kill();
    if (d->job)
        CloseHandle(d->job);
}

void CgiRunner::start(const CgiLaunch &launch, const QByteArray &body)
{
    d->job = CreateJobObjectW(nullptr, nullptr);
    if (d->job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // Closing the job's last handle (the program ending, however) ends the script too.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(d->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    QProcess &process = d->process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(launch.folder);
    process.setProcessEnvironment(launch.environment);
    process.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_SUSPENDED | CREATE_NO_WINDOW;
        d->inheritPipesOnly(arguments);
    });
    process.start();
    if (!process.waitForStarted(static_cast<int>(qMax<qint64>(1, m_deadline.remainingTime())))) {
        // QProcess keeps the system's code to itself: the file's absence is what fails most.
        const DWORD code = process.error() == QProcess::FailedToStart ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE;
        throw CgiStartFailure(launch.program, static_cast<int>(code), process.errorString());
    }
    if (d->job) {
        if (const HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                             static_cast<DWORD>(process.processId()))) {
            AssignProcessToJobObject(d->job, child);
            CloseHandle(child);
        }
    }
    resumeThreads(static_cast<DWORD>(process.processId()));
    // Written as the script reads it, while its output is read: a script that reads
    // nothing cannot block the server.
    if (!body.isEmpty())
        process.write(body);
    process.closeWriteChannel();
}

void CgiRunner::collectErrors()
{
    keepErrors(d->process.readAllStandardError());
}

CgiRunner::Read CgiRunner::read(QByteArray *piece)
{
    QProcess &process = d->process;
    for (;;) {
        collectErrors();
        if (process.bytesAvailable() > 0) {
            *piece = process.read(kPiece);
            outputCame();
            return Read::Data;
        }
        if (process.state() == QProcess::NotRunning) {
            d->ended = true;
            collectErrors();
            return Read::End;
        }
        if (const Read early = endsEarly(); early != Read::Data)
            return early;
        process.waitForReadyRead(waitSlice());
    }
}

CgiRunner::Read CgiRunner::waitForExit()
{
    QProcess &process = d->process;
    for (;;) {
        collectErrors();
        process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning) {
            d->ended = true;
            collectErrors();
            return Read::End;
        }
        if (const Read early = endsEarly(); early != Read::Data)
            return early;
        process.waitForFinished(waitSlice());
    }
}

int CgiRunner::exitCode() const
{
    const QProcess &process = d->process;
    return d->ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void CgiRunner::kill()
{
    if (d->job)
        TerminateJobObject(d->job, 1);
    if (d->process.state() != QProcess::NotRunning) {
        d->process.kill();
        d->process.waitForFinished(2000);
    }
}
