#pragma once

#include "LineEnd.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QKeySequence>
#include <QList>

class QsciLexerPerl;

// The editor pane: a Scintilla pane with Perl syntax colours and line numbers. Text goes in
// and out as the buffer's UTF-8 bytes with their length, so NUL bytes and line ends survive
// exactly; setText()/text() would stop at a NUL.
class EditorPane : public QsciScintilla
{
    Q_OBJECT

public:
    explicit EditorPane(QWidget *parent = nullptr);

    // Past this size syntax colours are worked out in the background, while the program waits
    // for input: the Perl lexer styles everything up to where the view is, about 90 ms per MB,
    // and a jump to the end of a 20 MB script took it 1.8 s. In the background that jump takes
    // 13 ms, the text there shows plain until its colours arrive, and the longest pause for
    // the user while the lexer works is about 60 ms.
    static constexpr qsizetype kBackgroundColourFrom = 1024 * 1024;

    // Longer lines are not shown: QScintilla lays out a whole line with Qt's text layout on
    // every change to it, about 0.7 s per MB, so a 50 MB line would hang the program for half
    // a minute per keystroke.
    static constexpr qsizetype kLongestLine = 1024 * 1024;

    // Throws a Failure naming the first line longer than kLongestLine.
    static void ensureShowable(const QByteArray &utf8);

    // Replaces the whole content. Undo history starts afresh: Ctrl+Z cannot bring back the
    // text that was there before. Enter inserts `lineEnd` from now on.
    void replaceAll(const QByteArray &utf8, LineEnd lineEnd);

    // The same in pieces, for a file as it is read: beginLoad() empties the pane and makes
    // room for about `bytes`, appendLoaded() adds each piece, finishLoad() ends it.
    void beginLoad(qint64 bytes);
    void appendLoaded(const char *utf8, qsizetype size);
    void finishLoad(LineEnd lineEnd);

    // The whole content as the buffer holds it.
    QByteArray bytes() const;

    // The same without a copy: it reads the pane's own buffer, and is good only until the
    // pane next changes. For writing the content out at once.
    QByteArray bytesView() const;

    LineEnd lineEnd() const;

    // Takes keys away from the pane's own key map, so that the window's menu gets them even
    // while the pane has the focus.
    void releaseKeys(const QList<QKeySequence> &keys);

    // The pane's font, used by every syntax style and the line numbers.
    static QFont paneFont();

private:
    void applyLook();
    void sizeLineNumberMargin();

    QsciLexerPerl *m_lexer;
};
