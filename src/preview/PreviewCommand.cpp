#include "PreviewCommand.h"

#include "OutputPanel.h"
#include "PerlLocator.h"
#include "RunStyleChoice.h"
#include "core/AppState.h"
#include "core/Failure.h"
#include "core/ReportFailure.h"
#include "document/DocumentCommands.h"
#include "platform/ProcessStarter.h"

#include <QFileInfo>

PreviewCommand::PreviewCommand(AppState &state, DocumentCommands &document, ProcessStarter &processes,
                               MessageBoxes &boxes, OutputPanel &panel)
    : m_state(state),
      m_document(document),
      m_processes(processes),
      m_boxes(boxes),
      m_panel(panel)
{
    new RunStyleChoice(panel); // the panel's context menu offers the lenient way
    QObject::connect(&m_server, &PreviewServer::requestServed, &m_panel,
                     [this](const PreviewLogEntry &entry) { m_panel.addRequest(entry, m_state.CurrentPath); });
}

QString PreviewCommand::browserCommandLine(const QString &browser, const QString &address)
{
    if (browser.isEmpty() || browser.back().isSpace())
        return browser + address;
    return browser + QLatin1Char(' ') + address;
}

void PreviewCommand::Preview()
{
    QString commandLine;
    try {
        if (m_document.SaveDocument() == DocumentCommands::SaveResult::NoName)
            return;
        findPerl(m_state.CgiBinDir);
        m_server.setRunSettings({RunStyleChoice::current(), m_state.CgiBinDir});
        const QFileInfo script(m_state.CurrentPath);
        m_server.setFolders(script.absolutePath(), m_state.ServerDir);
        m_server.start();
        m_panel.reveal();
        commandLine = browserCommandLine(m_state.BrowserCommand, m_server.oneTimeAddress(script.fileName()));
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    try {
        m_processes.start(commandLine, ShowStyle::Maximized);
    } catch (const Failure &failure) {
        ReportFailure(
            m_boxes, QStringLiteral("Не удалось запустить браузер:\n%1\n\n%2").arg(commandLine, failure.description()));
    }
}
