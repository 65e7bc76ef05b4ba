// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyntaxCheck.h"

#include "SyntaxMarkers.h"
#include "core/AppState.h"
#include "core/Failure.h"
#include "core/ReportFailure.h"
#include "document/DocumentCommands.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "perl/PerlLocator.h"
#include "perl/PerlMessages.h"
#include "perl/PerlSwitches.h"
#include "platform/TextEncoding.h"
#include "preview/CgiRunner.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// How perl names a script it reads from standard input.
const QString kStandardInput = QStringLiteral("-");

} // namespace

// One check, on a thread of its own.
struct SyntaxCheck::Run
{
    std::atomic_bool stop{false};
    std::atomic_bool done{false}; // its thread has nothing left to do but return
    std::thread thread;

    ~Run()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

// What a check's perl did.
struct SyntaxCheck::Outcome
{
    quint64 run = 0;
    bool timedOut = false;
    QString startError; // the system's words, when perl did not start
    int exitCode = -1;
    QByteArray errors; // perl's standard error, where it writes its messages
    qsizetype dropped = 0;
};

SyntaxCheck::SyntaxCheck(const AppState &state, EditorPane &pane, const DocumentCommands &document, MessageBoxes &boxes,
                         OnDemand<OutputPanel> &panel)
    : m_state(state),
      m_pane(pane),
      m_document(document),
      m_boxes(boxes),
      m_panel(panel),
      m_markers(new SyntaxMarkers(pane))
{}

SyntaxCheck::~SyntaxCheck()
{
    // Each run's thread posts to this object: all have ended before it goes.
    m_run.reset();
    m_stopped.clear();
}

bool SyntaxCheck::isRunning() const
{
    return m_run != nullptr;
}

void SyntaxCheck::stop()
{
    if (m_run) {
        m_run->stop = true;
        m_stopped.push_back(std::move(m_run));
    }
    // The window never waits for a run to end: those that have are let go here.
    m_stopped.erase(std::remove_if(m_stopped.begin(), m_stopped.end(), [](const auto &run) { return run->done.load(); }),
                    m_stopped.end());
}

void SyntaxCheck::Check()
{
    if (!m_document.current().admitsCommand())
        return;
    stop(); // a new check replaces one still running
    QString perl;
    try {
        perl = findPerl(m_state.CgiBinDir);
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    // The bytes perl would read from the file once saved, in the document's own encoding.
    const QByteArray utf8 = m_pane.bytes();
    QByteArray text;
    try {
        text = encodeFromUtf8(utf8, m_document.current().encoding());
    } catch (const Failure &) {
        text = utf8; // a character the encoding cannot hold: perl reads it as UTF-8 then
    }
    const Document &document = m_document.current();
    m_checkedPath = document.path();
    const QString folder = !document.isUntitled()
                               ? QFileInfo(document.path()).absolutePath()
                               : (QFileInfo(m_state.CgiBinDir).isDir() ? m_state.CgiBinDir : QDir::homePath());
    const CgiLaunch launch{perl, syntaxCheckArguments(text.left(text.indexOf('\n'))), folder,
                           QProcessEnvironment::systemEnvironment()};
    const quint64 id = ++m_runs;
    const int limit = m_timeLimit;
    m_run = std::make_unique<Run>();
    Run *run = m_run.get();
    run->thread = std::thread([this, run, id, launch, text, limit] {
        Outcome outcome;
        outcome.run = id;
        {
            CgiRunner runner(QDeadlineTimer(limit), run->stop);
            try {
                runner.start(launch, text);
                outcome.timedOut = runner.waitForExit() == CgiRunner::Read::TimedOut;
                outcome.exitCode = runner.exitCode();
                runner.kill(); // what the script's BEGIN blocks started ends with the check
                outcome.errors = runner.takeErrorBytes(&outcome.dropped);
            } catch (const CgiStartFailure &failure) {
                outcome.startError = failure.systemText();
            }
        }
        if (!run->stop)
            QMetaObject::invokeMethod(this, [this, outcome] { report(outcome); }, Qt::QueuedConnection);
        run->done = true;
    });
}

void SyntaxCheck::report(const Outcome &outcome)
{
    if (!m_run || outcome.run != m_runs)
        return; // a check replaced since
    stop();
    // Perl's messages quote the script in its own bytes: a Windows-1251 script gives 1251.
    QString output = decodePerlOutput(outcome.errors);
    if (outcome.dropped > 0)
        output += QStringLiteral("\n[ещё %1 байт сообщений perl не показано]").arg(outcome.dropped);
    QList<PerlMessage> messages = parsePerlMessages(output);
    QString heading;
    const bool ok = outcome.exitCode == 0 && !outcome.timedOut;
    if (outcome.timedOut) {
        heading = QStringLiteral("Проверка синтаксиса остановлена: perl работал дольше %1 с").arg(m_timeLimit / 1000.0);
    } else if (!outcome.startError.isEmpty()) {
        heading = QStringLiteral("Проверка синтаксиса не запустилась: %1").arg(outcome.startError);
    } else if (ok) {
        heading = QStringLiteral("Синтаксис в порядке (syntax OK)");
    } else {
        heading = QStringLiteral("Проверка синтаксиса: ошибки");
    }
    // "- syntax OK" says what the heading says already.
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const PerlMessage &m) { return m.text == QLatin1String("- syntax OK"); }),
                   messages.end());
    // Perl names the script it read from standard input "-": the panel names it as the user does.
    for (PerlMessage &message : messages) {
        if (message.text.startsWith(QLatin1String("- had compilation errors")))
            message.text.replace(0, 1, m_checkedPath);
    }
    QList<QPair<int, QString>> lines;
    for (const PerlMessage &message : messages) {
        if (message.file == kStandardInput && message.line > 0)
            lines.append({message.line, QString(message.text)
                                            .replace(QStringLiteral(" at - line "),
                                                     QStringLiteral(" at %1 line ").arg(m_checkedPath))});
    }
    m_markers->mark(lines, ok ? SyntaxMarkers::Severity::Warning : SyntaxMarkers::Severity::Error);
    m_panel.get().addReport(heading + QStringLiteral(" — ") + m_checkedPath, QString(), messages, kStandardInput, m_checkedPath);
    m_panel.get().reveal();
    emit finished();
}
