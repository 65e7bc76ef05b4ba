// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

class QApplication;
class QLocale;
class QTranslator;

// Loads Qt's own translations for the system's language, so that the buttons and dialogs Qt
// supplies (Yes, No, OK, the file dialogs) speak it, as the platform's own did; and
// QScintilla's, for the pane's context menu.
void installSystemTranslations(QApplication &app);

// The same for `locale`; returns the translators installed.
QList<QTranslator *> installTranslations(QApplication &app, const QLocale &locale);
