// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreviewServer.h"
#include "widgets/OnDemand.h"

#include <QString>
#include <QUrl>
#include <functional>

struct AppState;
class DocumentCommands;
class MessageBoxes;
class OutputPanel;
class ProcessStarter;

// The Preview command: the script saved as Save saves it, the preview server started if it
// is not running yet, and the configured browser (the desktop's default one when none is
// configured) started on a new page that hands it a one-time key. The server lives as long
// as the command (the main window) and its requests are listed in the output panel.
class PreviewCommand
{
public:
    // Opens a file or address the way the desktop does (its default browser for a web
    // page); false when it could not.
    using DesktopOpener = std::function<bool(const QUrl &)>;

    PreviewCommand(const AppState &state, DocumentCommands &document, ProcessStarter &processes, MessageBoxes &boxes,
                   OnDemand<OutputPanel> &panel);

    void Preview();

    PreviewServer &server() { return m_server; }
    // The program's opener is QDesktopServices::openUrl; tests put their own in.
    void setDesktopOpener(DesktopOpener opener) { m_openOnDesktop = std::move(opener); }

private:
    // The server waits `seconds` for a script's output, as the user chose (ServerKindChoice, or
    // the folder's publish target).
    void followIdleLimit(int seconds);
    int m_idleSeconds = 0;
    void openInBrowser(const QString &page);

    const AppState &m_state;
    DocumentCommands &m_document;
    ProcessStarter &m_processes;
    MessageBoxes &m_boxes;
    OnDemand<OutputPanel> &m_panel;
    PreviewServer m_server;
    DesktopOpener m_openOnDesktop;
};
