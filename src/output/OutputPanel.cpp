// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputPanel.h"

#include "platform/FileStamp.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// Marks the panel's own links, such as line:12?file=..., which lineLink() writes and the click
// handler and linkedLines() read back. It must stay lower case, since QUrl lowers the scheme it is
// given and the comparisons are exact.
const QString kLineScheme = QStringLiteral("line");
const QString kFileItem = QStringLiteral("file");

} // namespace

OutputPanel::OutputPanel(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("OutputPanel"));
    // Without this a click would make QTextBrowser load the link as a new document in place of the
    // log; now it only emits anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    document()->setMaximumBlockCount(5000); // a long session's log does not grow without end
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == kLineScheme)
            emit lineChosen(QUrlQuery(url).queryItemValue(kFileItem, QUrl::FullyDecoded), url.path().toInt());
    });
    // Hidden explicitly, so isHidden() holds from the start and the first reveal() takes effect.
    setVisible(false);
}

QString OutputPanel::lineLink(const QString &path, int line)
{
    QUrl url;
    url.setScheme(kLineScheme);
    url.setPath(QString::number(line));
    QUrlQuery query;
    // Encoded beforehand so that "&", "#" or "%" in a file name cannot break up the query:
    // "/a&b.pl" goes in as "%2Fa%26b.pl", and the click handler's FullyDecoded turns it back.
    query.addQueryItem(kFileItem, QString::fromUtf8(QUrl::toPercentEncoding(path)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

void OutputPanel::reveal()
{
    // isHidden() rather than isVisible(): inside a window not yet shown, a revealed panel is not
    // visible but not hidden either. shownChanged goes out only on a real change.
    if (!isHidden())
        return;
    setVisible(true);
    emit shownChanged(true);
}

void OutputPanel::conceal()
{
    if (isHidden())
        return;
    setVisible(false);
    emit shownChanged(false);
}

void OutputPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        conceal();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void OutputPanel::addHtml(const QString &html)
{
    // At the end, with no format of its own: append() takes the format of the paragraph the
    // cursor is in, and after a click on a link that is the link's, for every line after it.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // An empty document already has one block; another would leave a blank line at the top.
    if (!document()->isEmpty())
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    end.setCharFormat(QTextCharFormat());
    // Taken as markup, so callers escape plain text first, as addReport(), addMessages() and
    // addNote() do.
    end.insertHtml(html);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void OutputPanel::replaceLink(const QUrl &href, const QString &text)
{
    // Every stretch of the link, from the last, so that the positions before stay good.
    QList<std::pair<int, int>> stretches;
    // Positions are gathered before any edit, because editing would upset the walk over blocks and
    // fragments. One link may be several fragments where its format changes.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor() && QUrl(format.anchorHref()) == href)
                stretches.append({fragment.fragment().position(), fragment.fragment().length()});
        }
    }
    // With stretches at 10 (5 long) and 20 (4 long), `text` replaces 20 to 24 first, then 10 to 15
    // is removed: inserting an empty string still deletes the selection.
    for (auto stretch = stretches.crbegin(); stretch != stretches.crend(); ++stretch) {
        QTextCursor cursor(document());
        cursor.setPosition(stretch->first);
        cursor.setPosition(stretch->first + stretch->second, QTextCursor::KeepAnchor);
        QTextCharFormat plain;
        plain.setFontItalic(true);
        cursor.insertText(stretch == stretches.crbegin() ? text : QString(), plain);
    }
}

QMenu *OutputPanel::contextMenu(const QPoint &at)
{
    QMenu *menu = createStandardContextMenu(at);
    QAction *clearAll = menu->addAction(QStringLiteral("Очистить"));
    clearAll->setObjectName(QStringLiteral("mnClearPanel"));
    // Only the text goes; the panel stays shown and shownChanged is not emitted.
    connect(clearAll, &QAction::triggered, this, &QTextBrowser::clear);
    return menu;
}

void OutputPanel::contextMenuEvent(QContextMenuEvent *event)
{
    // exec() returns once the menu has closed, so it is deleted only after use.
    std::unique_ptr<QMenu> menu(contextMenu(event->pos()));
    menu->exec(event->globalPos());
}

void OutputPanel::addReport(const QString &heading, const QString &detail, const QList<PerlMessage> &messages,
                            const QString &shownFile, const QString &scriptPath)
{
    QString html = QStringLiteral("<b>%1</b>").arg(heading.toHtmlEscaped());
    if (!detail.isEmpty())
        html += QLatin1Char(' ') + detail.toHtmlEscaped();
    // Adding text does not show the panel; that takes a call to reveal().
    addHtml(html);
    addMessages(messages, shownFile, scriptPath);
}

void OutputPanel::addMessages(const QList<PerlMessage> &messages, const QString &shownFile, const QString &scriptPath)
{
    for (const PerlMessage &message : messages) {
        QString text = message.text;
        // A message without a place has an empty file, which would otherwise equal an empty
        // `shownFile`.
        const bool shownAsScript = !shownFile.isEmpty() && message.file == shownFile;
        if (shownAsScript)
            text.replace(QStringLiteral(" at %1 line ").arg(shownFile), QStringLiteral(" at %1 line ").arg(scriptPath));
        // Escaping comes first, or the <br> tags would be escaped too.
        QString html = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (message.line > 0 && (shownAsScript || FileStamp::sameFile(message.file, scriptPath)))
            html = QStringLiteral("<a href=\"%1\">%2</a>").arg(lineLink(scriptPath, message.line).toHtmlEscaped(), html);
        addHtml(QStringLiteral("<div style=\"margin-left: 12px; font-family: monospace\">%1</div>").arg(html));
    }
}

QList<int> OutputPanel::linkedLines() const
{
    QList<int> lines;
    // A <br> does not start a new block, so a message of several lines is still one block. Two
    // messages about the same line give it twice.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QUrl href(it.fragment().charFormat().anchorHref());
            if (href.scheme() == kLineScheme) {
                lines.append(href.path().toInt());
                break; // one message, one link
            }
        }
    }
    return lines;
}

void OutputPanel::addNote(const QString &text, Note kind)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (kind == Note::Failure)
        html = QStringLiteral("<b><span style=\"color:#b00000\">%1</span></b>").arg(html);
    addHtml(html);
}
