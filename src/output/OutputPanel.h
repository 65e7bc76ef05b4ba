// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "perl/PerlMessages.h"

#include <QTextBrowser>

// The panel under the editor pane where the preview server's requests and the syntax check's
// messages are listed. It stays hidden until one of them first has something to say. A
// message that names the script's line is a link to that line of that file, which it keeps
// when another file is opened (the message names its file). Escape hides it.
class OutputPanel : public QTextBrowser
{
    Q_OBJECT

public:
    explicit OutputPanel(QWidget *parent = nullptr);

    void reveal();
    void conceal();

    // A report in bold with a plain `detail` after it (a request the server answered, a syntax
    // check's result) and perl's messages under it. Messages about `shownFile` (as perl named
    // it) are shown naming `scriptPath` instead; those about the script link to its lines.
    void addReport(const QString &heading, const QString &detail, const QList<PerlMessage> &messages,
                   const QString &shownFile, const QString &scriptPath);

    // The address of a link to `line` (from 1) of the file at `path`, for an <a href>.
    static QString lineLink(const QString &path, int line);

    // A line of a command's own report (a publish's steps); a failure stands out.
    enum class Note { Step, Failure };
    void addNote(const QString &text, Note kind = Note::Step);

    // A paragraph of HTML at the end, in no format left by what came before (a link clicked).
    void addHtml(const QString &html);
    // The link to `href` becomes the plain `text`, saying what following it did.
    void replaceLink(const QUrl &href, const QString &text);

    // The lines the panel's links lead to, first to last.
    QList<int> linkedLines() const;

    // The panel's context menu at `at`: the text's own items and «Очистить», which empties it.
    // The caller owns it.
    QMenu *contextMenu(const QPoint &at);

signals:
    // A link was clicked: `line` (from 1) of the file at `path`.
    void lineChosen(const QString &path, int line);
    void shownChanged(bool shown);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void addMessages(const QList<PerlMessage> &messages, const QString &shownFile, const QString &scriptPath);
};
