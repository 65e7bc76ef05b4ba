// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchPattern.h"

// Plain text is escaped so that its characters stand for themselves. An expression goes into a
// group that does not capture: the word guards then hold for all its alternatives, as in
// `(?<!\w)(?:a|b)(?!\w)`, and the user's own groups keep their numbers.
SearchPattern::SearchPattern(const QString &text, SearchOptions options) : m_text(text), m_options(options)
{
    QString pattern = options.regex ? QStringLiteral("(?:%1)").arg(text) : QRegularExpression::escape(text);
    // Look-arounds and not `\b`, which would ask for a word character before the `$` of `$x`;
    // these only ask that none stands next to the match.
    if (options.wholeWord)
        pattern = QStringLiteral("(?<!\\w)%1(?!\\w)").arg(pattern);
    // PCRE2's own switch, at the very start: any of LF, CR LF and CR ends a line.
    pattern.prepend(QStringLiteral("(*ANYCRLF)"));
    QRegularExpression::PatternOptions flags = QRegularExpression::MultilineOption
                                               | QRegularExpression::UseUnicodePropertiesOption;
    if (!options.matchCase)
        flags |= QRegularExpression::CaseInsensitiveOption;
    m_expression.setPattern(pattern);
    m_expression.setPatternOptions(flags);
    if (!text.isEmpty())
        m_expression.optimize();
}

QString SearchPattern::errorText() const
{
    // An empty field is no error, though isValid() refuses it too.
    if (isEmpty() || m_expression.isValid())
        return QString();
    return QStringLiteral("Ошибка в выражении: %1").arg(m_expression.errorString());
}

bool SearchPattern::replacementIsFixed(const QString &replacement) const
{
    if (!m_options.regex)
        return true;
    // Errs towards false: an escaped backslash before a digit, `\\1`, also counts as a group,
    // which costs an expand() per match but gives the same text. With true, callers may pass
    // expand() an empty match.
    for (qsizetype i = 0; i + 1 < replacement.size(); ++i)
        if (replacement[i] == QLatin1Char('\\') && replacement[i + 1].isDigit())
            return false;
    return true;
}

QString SearchPattern::expand(const QString &replacement, const QRegularExpressionMatch &match) const
{
    if (!m_options.regex)
        return replacement;
    QString result;
    result.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == replacement.size()) {
            result += c;
            continue;
        }
        const QChar next = replacement[++i];
        // One digit only: `\12` is group 1 followed by a 2. A group that took no part in the match
        // gives nothing.
        if (next.isDigit() && next.unicode() < 0x80)
            result += match.captured(next.digitValue());
        else if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            result += QLatin1Char('\r');
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else
            result += next; // \\ and any other escaped character stand for themselves
    }
    return result;
}
