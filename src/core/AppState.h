// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The application title: the title of every message box and the start of every caption.
inline const QString kApplicationTitle = QStringLiteral("Korvel");

// The name that marks a document that has never been saved or opened.
inline const QString kUntitledName = QStringLiteral("неназван.cgi");

// The texts of the program's state that every part shares, for the life of the process: the
// untitled name and the three settings. All start empty. The document's path is the
// document's own (document/Document).
struct AppState
{
    QString UntitledName;   // set once at start-up
    QString ServerDir;      // first setting
    QString CgiBinDir;      // second setting; also where file dialogs open
    QString BrowserCommand; // third setting
};
