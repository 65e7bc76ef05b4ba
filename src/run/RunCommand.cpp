// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunCommand.h"

#include "core/AppState.h"
#include "core/Failure.h"
#include "core/ReportFailure.h"
#include "document/Document.h"
#include "platform/ProcessStarter.h"

// Starts the configured browser on the current script's address and turns a failed start into a
// message. Run hands the browser command and the address to the starter separately, so that blanks
// in the path cannot split the address. It therefore uses BuildRunAddress but not BuildRunCommand,
// whose plain join loses the boundary between the two.
QString RunCommand::BuildRunCommand(const AppState &settings, const QString &path)
{
    return settings.BrowserCommand + BuildRunAddress(settings, path);
}

QString RunCommand::BuildRunAddress(const AppState &settings, const QString &path)
{
    return settings.CgiBinDir + QStringLiteral("perl.exe?") + path;
}

void RunCommand::Run()
{
    // The line as it is started, quotes and all, not as the setting and the address read.
    const QString address = BuildRunAddress(m_settings, m_document.path());
    const QString commandLine = ProcessStarter::joinedLine(m_settings.BrowserCommand, address);
    try {
        m_processes.startWithArgument(m_settings.BrowserCommand, address, ShowStyle::Maximized);
    } catch (const Failure &failure) {
        ReportFailure(
            m_boxes, QStringLiteral("Не удалось запустить браузер:\n%1\n\n%2").arg(commandLine, failure.description()));
    }
}
