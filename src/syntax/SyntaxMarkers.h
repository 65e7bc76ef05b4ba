// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "perl/PerlMessages.h"

#include <QList>
#include <QObject>
#include <QPair>

class QsciScintilla;

// Marks the lines a syntax check named, in a symbol margin beside the line numbers, with
// the message shown when the mouse rests on the mark. The marks move with the text as it is
// edited, until the next check; a mark goes when its line is edited. The margin appears with the first marks and stays then, so
// that the text does not jump sideways after each check.
class SyntaxMarkers : public QObject
{
    Q_OBJECT

public:
    // A red circle where the check failed; an amber triangle for a warning of a script
    // that compiles.
    enum class Severity { Error, Warning };
    static constexpr int kMarker = 12;
    static constexpr int kWarningMarker = 13;
    static constexpr int kMargin = 1;

    explicit SyntaxMarkers(QsciScintilla &pane);

    // Replaces the marks with one on each line (from 1) that `messages` name.
    void mark(const QList<QPair<int, QString>> &lines, Severity severity = Severity::Error);
    void clear();

    // The lines marked now (from 1), and the messages of one of them.
    QList<int> markedLines() const;
    QString textAt(int line) const;
    // The marker symbol on a marked line (kMarker or kWarningMarker), or -1.
    int markerAt(int line) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // `removed` bytes at `position` are about to go, or something is inserted there.
    void lineEdited(int position, int removed);

    QsciScintilla &m_pane;
    QList<QPair<int, QString>> m_marks; // Scintilla's handle of each mark, its message
};
