// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// How the text of the find field is read.
struct SearchOptions
{
    bool matchCase = false;
    bool wholeWord = false;
    bool regex = false;
};

// The find field's text with its options as one Perl-like expression (PCRE2 through
// QRegularExpression), the same engine for plain text, whole words and expressions: Cyrillic
// letters fold case and count as word letters, `^` and `$` stand at every line end, and a
// line end is LF, CR LF or CR, so `$` matches before a CR LF and `\R` across one.
class SearchPattern
{
public:
    SearchPattern() = default;
    SearchPattern(const QString &text, SearchOptions options);

    const QString &text() const { return m_text; }
    SearchOptions options() const { return m_options; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // An expression that does not compile is never searched; errorText() says why, in Russian.
    bool isValid() const { return !isEmpty() && m_expression.isValid(); }
    QString errorText() const;
    const QRegularExpression &expression() const { return m_expression; }

    // The text that replaces `match`: `replacement` as it is, or for an expression with
    // \0 to \9 standing for the groups, \\ for a backslash and \n, \r, \t for those characters.
    QString expand(const QString &replacement, const QRegularExpressionMatch &match) const;
    // Whether expand() gives the same text for every match, so it can be worked out once.
    bool replacementIsFixed(const QString &replacement) const;

private:
    QString m_text;
    SearchOptions m_options;
    QRegularExpression m_expression;
};
