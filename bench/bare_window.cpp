// SPDX-License-Identifier: GPL-3.0-or-later
// The least a QScintilla editor can do at start-up: an application, one main window with a
// menu bar and a UTF-8 pane, shown. Korvel's start-up is measured against it.

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare-qscintilla"));
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto *pane = new QsciScintilla(&window);
    pane->setUtf8(true);
    window.setCentralWidget(pane);
    window.resize(477, 330);
    window.show();
    return app.exec();
}
