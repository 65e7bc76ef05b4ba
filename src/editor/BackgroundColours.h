// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QsciScintillaBase;

// Works out the syntax colours of a long text after the part in view, a few milliseconds at a
// time while the program waits for input, so the window answers within a frame: Scintilla's
// own background styling takes steps of about 20 ms (30-40 ms on a busy machine), each key
// in a script of a few MB costing one or two of them. Whatever the view shows Scintilla still
// colours at once.
class BackgroundColours : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundColours(QsciScintillaBase &pane);

    // On for a text long enough to need it (the caller decides), off otherwise.
    void setOn(bool on);
    // The text changed: what follows the change is to be coloured again.
    void textChanged();

private:
    void step();

    QsciScintillaBase &m_pane;
    QTimer m_next;
    bool m_on = false;
    long m_bytesPerStep = 16 * 1024; // adapted to what a step took
};
