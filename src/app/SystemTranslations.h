#pragma once

class QApplication;

// Loads Qt's own translations for the system's language, so that the buttons and dialogs Qt
// supplies (Yes, No, OK, the file dialogs) speak it, as the platform's own did.
void installSystemTranslations(QApplication &app);
