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

#include <QDir>
#include <QFileInfo>

namespace {

// How perl names a script it reads from standard input.
const QString kStandardInput = QStringLiteral("-");

} // namespace

// Feeds the pane's text to a perl child process on standard input and turns what perl writes to
// standard error into line marks and a panel report. Check() starts the process and returns. The
// end of the process, a failed start or the time limit then leads to report(), which emits
// finished(). At most one process exists at a time, since Check() calls stop() before it makes
// another. A check that is stopped or finds no perl ends without finished().
SyntaxCheck::SyntaxCheck(const AppState &state, EditorPane &pane, const DocumentCommands &document, MessageBoxes &boxes,
                         OnDemand<OutputPanel> &panel)
    : m_state(state),
      m_pane(pane),
      m_document(document),
      m_boxes(boxes),
      m_panel(panel),
      m_markers(new SyntaxMarkers(pane))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // Set before the kill, because the killed process ends through report() too, which tells a
        // timeout from a crash only by this flag.
        m_timedOut = true;
        m_process->kill();
    });
}

SyntaxCheck::~SyntaxCheck()
{
    stop();
}

bool SyntaxCheck::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void SyntaxCheck::stop()
{
    if (!m_process)
        return;
    // Cut the connections first: the kill below would otherwise call report() for a check that was
    // abandoned, and during destruction too.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
    // The timeout handler uses m_process unchecked, so the timer must not outlive it.
    m_limit.stop();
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
    // Kept for report(), which runs later, when the pane may already show another document.
    m_checkedPath = document.path();
    // Relative paths in BEGIN blocks and `use lib` resolve against this folder. An untitled text
    // has none, so the CGI folder serves, or the home folder if that does not exist.
    const QString folder = !document.isUntitled()
                               ? QFileInfo(document.path()).absolutePath()
                               : (QFileInfo(m_state.CgiBinDir).isDir() ? m_state.CgiBinDir : QDir::homePath());
    m_timedOut = false;
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(folder);
    m_process->setProgram(perl);
    m_process->setArguments(syntaxCheckArguments(text.left(text.indexOf('\n'))));
    // BEGIN blocks may print; only standard error holds the messages wanted here.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::finished, this, &SyntaxCheck::report);
    // A process that fails to start never emits finished(), so this is its only way to report().
    // Other errors are ignored: a crash or a kill emits finished() as well and would be reported
    // twice.
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(-1, QProcess::CrashExit);
    });
    m_process->start();
    m_process->write(text);
    // Perl reads its script up to end of file, so without this it would wait until the time limit.
    // Qt closes the channel only after the pending bytes are written.
    m_process->closeWriteChannel();
    m_limit.start(m_timeLimit);
}

void SyntaxCheck::report(int exitCode, QProcess::ExitStatus status)
{
    // m_process is stopped with here but not reset: this runs inside the process's own signal, and
    // its error and output are still read below.
    m_limit.stop();
    // Perl's messages quote the script in its own bytes: a Windows-1251 script gives 1251.
    const QString output = decodePerlOutput(m_process->readAllStandardError());
    QList<PerlMessage> messages = parsePerlMessages(output);
    QString heading;
    const bool ok = exitCode == 0 && status == QProcess::NormalExit;
    // The order matters: a timeout also looks like a crash exit, so it is tested before the
    // general error case. The limit is shown in seconds, 1500 ms as 1.5.
    if (m_timedOut) {
        heading = QStringLiteral("Проверка синтаксиса остановлена: perl работал дольше %1 с").arg(m_timeLimit / 1000.0);
    } else if (m_process->error() == QProcess::FailedToStart) {
        heading = QStringLiteral("Проверка синтаксиса не запустилась: %1").arg(m_process->errorString());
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
        // Only the leading "-" is replaced: "- had compilation errors." becomes "/srv/a.pl had
        // compilation errors."
        if (message.text.startsWith(QLatin1String("- had compilation errors")))
            message.text.replace(0, 1, m_checkedPath);
    }
    QList<QPair<int, QString>> lines;
    for (const PerlMessage &message : messages) {
        // Messages about other files, such as a module the script loads, and those without a line
        // go to the panel only; their line numbers do not belong to this pane.
        if (message.file == kStandardInput && message.line > 0)
            lines.append({message.line, QString(message.text)
                                            .replace(QStringLiteral(" at - line "),
                                                     QStringLiteral(" at %1 line ").arg(m_checkedPath))});
    }
    // Called even when the list is empty, which removes the marks of the previous check. When perl
    // succeeds, what it still printed can only be warnings.
    m_markers->mark(lines, ok ? SyntaxMarkers::Severity::Warning : SyntaxMarkers::Severity::Error);
    m_panel.get().addReport(heading + QStringLiteral(" — ") + m_checkedPath, QString(), messages, kStandardInput, m_checkedPath);
    m_panel.get().reveal();
    emit finished();
}
