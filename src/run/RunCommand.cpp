// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunCommand.h"

#include "core/AppState.h"
#include "core/Failure.h"
#include "core/ReportFailure.h"
#include "platform/ProcessStarter.h"

QString RunCommand::BuildRunCommand(const AppState &state)
{
    return state.BrowserCommand + BuildRunAddress(state);
}

QString RunCommand::BuildRunAddress(const AppState &state)
{
    return state.CgiBinDir + QStringLiteral("perl.exe?") + state.CurrentPath;
}

void RunCommand::Run()
{
    // The line as it is started, quotes and all, not as the setting and the address read.
    const QString commandLine = ProcessStarter::joinedLine(m_state.BrowserCommand, BuildRunAddress(m_state));
    try {
        m_processes.startWithArgument(m_state.BrowserCommand, BuildRunAddress(m_state), ShowStyle::Maximized);
    } catch (const Failure &failure) {
        ReportFailure(
            m_boxes, QStringLiteral("Не удалось запустить браузер:\n%1\n\n%2").arg(commandLine, failure.description()));
    }
}
