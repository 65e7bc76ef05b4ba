// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewCommand.h"

#include "CgiBinFolder.h"
#include "RunStyleChoice.h"
#include "ServerKindChoice.h"
#include "publish/PublishTarget.h"
#include "settings/UserSettings.h"
#include "core/AppState.h"
#include "core/Failure.h"
#include "core/ReportFailure.h"
#include "document/DocumentCommands.h"
#include "output/OutputPanel.h"
#include "perl/PerlLocator.h"
#include "perl/PerlMessages.h"
#include "platform/ProcessStarter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

// Ends both failure messages of openInBrowser, so a user whose browser did not start learns where
// it is set.
const QString kWhereToSet = QStringLiteral("Укажите браузер в Options → Configuration (поле «Бровзер») "
                                           "или оставьте поле пустым, чтобы открывать браузер системы.");

// A request the server answered, with the script's standard error under it.
void showRequest(OutputPanel &panel, const PreviewLogEntry &entry, const QString &scriptPath)
{
    // One arg() for all: a "%2F" in the target is no place for the status.
    const QString request = QStringLiteral("%1 %2 %3 → %4")
                                .arg(entry.time.toString(QStringLiteral("HH:mm:ss")), entry.method, entry.target,
                                     QString::number(entry.status));
    // A request of 12 ms with a note gives "(12 мс) — " and the note.
    QString detail = QStringLiteral("(%1 мс)").arg(entry.milliseconds);
    if (!entry.note.isEmpty())
        detail += QStringLiteral(" — ") + entry.note;
    panel.addReport(request, detail, parsePerlMessages(entry.errors), QString(), scriptPath);
}

} // namespace

PreviewCommand::PreviewCommand(const AppState &state, DocumentCommands &document, ProcessStarter &processes,
                               MessageBoxes &boxes, OnDemand<OutputPanel> &panel)
    : m_state(state),
      m_document(document),
      m_processes(processes),
      m_boxes(boxes),
      m_panel(panel),
      m_openOnDesktop([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    // Its context menu offers the lenient way, the server's kind and wait, and an end to the
    // scripts that run.
    panel.whenMade([this](OutputPanel &made) {
        new RunStyleChoice(made, {[this] { return m_server.runningScripts(); }, [this] { m_server.stopScripts(); }});
    });
    followIdleLimit(ServerKindChoice::idleLimitSeconds());
    QObject::connect(&m_server, &PreviewServer::requestServed, &m_server, [this](const PreviewLogEntry &entry) {
        showRequest(m_panel.get(), entry, m_document.current().path());
    });
}

void PreviewCommand::followIdleLimit(int seconds)
{
    // Set when the choice changes: the server's own limit stays otherwise.
    if (seconds == m_idleSeconds)
        return;
    m_idleSeconds = seconds;
    m_server.setIdleLimit(seconds * 1000);
}

void PreviewCommand::Preview()
{
    if (!m_document.current().admitsCommand())
        return;
    QString page;
    try {
        if (m_document.SaveDocument() != DocumentCommands::SaveResult::Saved)
            return;
        findPerl(m_state.CgiBinDir);
        // The server the script goes to: the folder's publish target's, else the panel's choice.
        ServerKind kind = ServerKindChoice::current();
        int idleSeconds = ServerKindChoice::idleLimitSeconds();
        const std::optional<PublishTarget> target =
            PublishTargets::load(*UserSettings::open(), QFileInfo(m_document.current().path()).absolutePath());
        if (target && target->isComplete()) {
            kind = target->serverKind;
            idleSeconds = target->idleSeconds;
        }
        m_server.setRunSettings({RunStyleChoice::current(), m_state.CgiBinDir, kind});
        followIdleLimit(idleSeconds);
        const CgiBinFolder served = CgiBinFolder::of(m_document.current().path(), m_state.CgiBinDir);
        m_server.setFolders(served.folder, m_state.ServerDir);
        m_server.start();
        m_panel.get().reveal();
        page = m_server.handoffPage(served.scriptPath);
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    openInBrowser(page);
}

void PreviewCommand::openInBrowser(const QString &page)
{
    const QString browser = m_state.BrowserCommand.trimmed();
    if (browser.isEmpty()) {
        if (!m_openOnDesktop(QUrl::fromLocalFile(page))) {
            m_server.dropHandoffPage(page);
            ReportFailure(m_boxes, QStringLiteral("Система не открыла браузер для предварительного просмотра.\n\n")
                                       + kWhereToSet);
        }
        return;
    }
    try {
        // The page's path as one argument after the command, whatever blanks the folder's name
        // has: a blank between them (Run's address is joined to the line as it is; trimmed here,
        // the line's own blank is gone, and on Windows the line is joined to the page).
        m_processes.startWithArgument(browser + QLatin1Char(' '), QDir::toNativeSeparators(page), ShowStyle::Maximized);
    } catch (const Failure &failure) {
        m_server.dropHandoffPage(page);
        ReportFailure(m_boxes, QStringLiteral("Не удалось запустить браузер «%1»: %2\n\n%3")
                                   .arg(browser, failure.description(), kWhereToSet));
    }
}
