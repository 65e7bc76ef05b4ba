// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// One level of indentation as a text uses it (a tab, or a number of spaces) and what
// indentation a line gets from it: after Enter, before a closing brace, indented or unindented
// by Tab and Shift+Tab. Lines are UTF-8 bytes without their line end.
class Indentation
{
public:
    // How much of a text is read to find its level: the start of a file shows its habit, and a
    // 1 GB script costs no more than a small one.
    static constexpr qsizetype kSample = 64 * 1024;
    // And at most this many indented lines of it.
    static constexpr int kSampleLines = 300;
    // The columns a tab takes, as the pane shows it.
    static constexpr int kTabWidth = 4;
    // Steps wider than this are taken for alignment (under an opening parenthesis), not levels.
    static constexpr int kWidestLevel = 8;

    // Four spaces: a text that shows no level of its own.
    Indentation() = default;
    static Indentation tabs();
    static Indentation spaces(int width);

    // The level the first kSample bytes of `text` show (a line that the sample's end cuts is
    // not read): tabs when more indented lines start with a tab than with a space, else the most
    // common step (by how much a line is indented more than the line before it; the narrower
    // of two as common). Nothing when no line there is indented.
    static std::optional<Indentation> foundIn(QByteArrayView text);

    bool usesTabs() const { return m_tabs; }
    // The columns of one level.
    int width() const { return m_tabs ? kTabWidth : m_width; }
    // The bytes of one level.
    QByteArray level() const;

    // The blanks (spaces and tabs) a line starts with.
    static QByteArrayView leadingBlanks(QByteArrayView line);
    // Whether a line ends with `{`, after which the next line goes a level deeper: trailing
    // blanks and a comment after the brace do not count.
    static bool opensBlock(QByteArrayView line);

    // The indentation of the line Enter starts after `line` (the text before the caret): that
    // of `line`, and a level more after an opening brace.
    QByteArray afterEnter(QByteArrayView line) const;
    // `indentation` a level deeper.
    QByteArray deeper(QByteArrayView indentation) const;
    // `indentation` a level shallower (none left at most). Its own characters are kept as far
    // as they reach, and the rest made up of the level's.
    QByteArray shallower(QByteArrayView indentation) const;

    bool operator==(const Indentation &other) const { return m_tabs == other.m_tabs && width() == other.width(); }
    bool operator!=(const Indentation &other) const { return !(*this == other); }

private:
    Indentation(bool tabs, int width) : m_tabs(tabs), m_width(width) {}

    bool m_tabs = false;
    int m_width = 4;
};
