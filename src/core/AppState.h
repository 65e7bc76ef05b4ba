// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The application title: the title of every message box and the start of every caption.
inline const QString kApplicationTitle = QStringLiteral("Korvel");

// The name that marks a document that has never been saved or opened.
inline const QString kUntitledName = QStringLiteral("неназван.cgi");

// The five texts every part of the program shares, for the life of the process. All start empty.
struct AppState
{
    QString CurrentPath;    // the document's full path, or UntitledName while it has none
    QString UntitledName;   // set once at start-up
    QString ServerDir;      // first setting
    QString CgiBinDir;      // second setting; also where file dialogs open
    QString BrowserCommand; // third setting
};
