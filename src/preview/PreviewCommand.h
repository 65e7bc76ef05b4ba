#pragma once

#include "PreviewServer.h"

#include <QString>

struct AppState;
class DocumentCommands;
class MessageBoxes;
class OutputPanel;
class ProcessStarter;

// The Preview command: the script saved as Save saves it, the preview server started if it
// is not running yet, and the configured browser started on a new one-time address of the
// script. The server lives as long as the command (the main window) and its requests are
// listed in the output panel.
class PreviewCommand
{
public:
    PreviewCommand(AppState &state, DocumentCommands &document, ProcessStarter &processes, MessageBoxes &boxes,
                   OutputPanel &panel);

    void Preview();

    PreviewServer &server() { return m_server; }

    // The browser command and the address: a blank between them unless the setting ends
    // with one (Run's setting usually does).
    static QString browserCommandLine(const QString &browser, const QString &address);

private:
    AppState &m_state;
    DocumentCommands &m_document;
    ProcessStarter &m_processes;
    MessageBoxes &m_boxes;
    OutputPanel &m_panel;
    PreviewServer m_server;
};
