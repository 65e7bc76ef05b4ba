// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct AppState;
class Document;
class MessageBoxes;
class ProcessStarter;

// The Run command: the configured browser started on the current script's file as last
// written. The text in the pane is not saved first.
class RunCommand
{
public:
    RunCommand(const AppState &settings, const Document &document, ProcessStarter &processes, MessageBoxes &boxes)
        : m_settings(settings),
          m_document(document),
          m_processes(processes),
          m_boxes(boxes)
    {}

    // The browser command, the CGI-BIN folder, "perl.exe?" and the document's path, joined with
    // nothing added, removed or escaped: the separators stand in the settings themselves.
    static QString BuildRunCommand(const AppState &settings, const QString &path);

    // What follows the browser command: the CGI-BIN folder, "perl.exe?" and the document's path.
    static QString BuildRunAddress(const AppState &settings, const QString &path);

    // Starts the browser command, split as a command line, with the address as one argument
    // after it, whatever blanks and quotes the path holds (on Windows: the line above, the
    // address quoted only where it needs to be); maximized where the platform has window
    // states, without waiting for it. A line that cannot be started is reported; the
    // program goes on.
    void Run();

private:
    const AppState &m_settings;
    const Document &m_document;
    ProcessStarter &m_processes;
    MessageBoxes &m_boxes;
};
