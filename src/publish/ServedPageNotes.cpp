// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServedPageNotes.h"

#include "output/OutputPanel.h"

namespace {

// Takes finished HTML: the caller has to escape any text before passing it in.
QString indented(const QString &html)
{
    return QStringLiteral("<div style=\"margin-left: 12px\">%1</div>").arg(html);
}

} // namespace

void showServedPage(OutputPanel &panel, const ServedPage::Report &report, const QString &localPath,
                    const QString &logLink)
{
    // One arg() call with three values replaces all markers in a single pass, so a percent escape
    // such as %20 in the address is not mistaken for a marker.
    panel.addHtml(QStringLiteral("<a href=\"%1\">Открыть на сервере</a> %2%3")
                      .arg(report.url.toHtmlEscaped(), report.url.toHtmlEscaped(),
                           logLink.isEmpty() ? QString()
                                             : QStringLiteral(" <a href=\"%1\">[Журнал сервера]</a>").arg(logLink.toHtmlEscaped())));
    if (!report.requested)
        return;
    // Status 0 stands for no answer. It has to be tested before the note below, which would
    // otherwise show 0 as the server's reply in the style of an ordinary step.
    if (report.status == 0) {
        panel.addNote(QStringLiteral("Запрос %1 без ответа: %2").arg(report.url, report.requestError),
                      OutputPanel::Note::Failure);
        return;
    }
    panel.addNote(QStringLiteral("Сервер ответил на запрос страницы: %1").arg(report.status),
                  report.status >= 500 ? OutputPanel::Note::Failure : OutputPanel::Note::Step);
    if (report.status < 500)
        return;
    showServerLog(panel, report, localPath);
}

// A problem is shown instead of any lines; with neither a problem nor a finished read it adds no
// output.
void showServerLog(OutputPanel &panel, const ServedPage::Report &report, const QString &localPath)
{
    if (!report.logProblem.isEmpty()) {
        panel.addNote(QStringLiteral("Журнал ошибок сервера не прочитан: %1").arg(report.logProblem),
                      OutputPanel::Note::Failure);
        return;
    }
    if (!report.logRead)
        return;
    panel.addNote(QStringLiteral("Журнал ошибок сервера %1%2, с байта %3: строк об этом скрипте — %4.")
                      .arg(report.mark.shownPath,
                           report.mark.guessed ? QStringLiteral(" (путь не задан, найден в обычном месте)") : QString())
                      .arg(report.mark.offset)
                      .arg(report.lines.size()));
    for (const ServerLog::Line &line : report.lines) {
        QString html = line.text.toHtmlEscaped();
        // A line number of 0 means the entry names no line to link to, so its text is shown plain.
        // The log's text is filled in last, so a "%1" inside it is not replaced by a later arg().
        if (line.line > 0)
            html = QStringLiteral("<a href=\"%1\">строка %2</a>: %3")
                       .arg(OutputPanel::lineLink(localPath, line.line).toHtmlEscaped())
                       .arg(line.line)
                       .arg(html);
        panel.addHtml(indented(html));
    }
}
