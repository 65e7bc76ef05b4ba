// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShebangLine.h"

#include <QFile>

namespace {

QByteArray withoutCr(QByteArray bytes)
{
    // A loop rather than one chop, because a line ending in CR CR LF leaves two of them here.
    while (bytes.endsWith('\r'))
        bytes.chop(1);
    return bytes;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

QByteArray ShebangLine::cleanInterpreter() const
{
    return withoutCr(interpreter);
}

QByteArray ShebangLine::cleanArgument() const
{
    // Trimmed again after the CR is gone: read() stops at it, so "-w \r" keeps a blank that only
    // now comes to the end.
    return withoutCr(argument).trimmed();
}

QList<QByteArray> ShebangLine::switches() const
{
    QList<QByteArray> words;
    for (const QByteArray &word : cleanArgument().simplified().split(' ')) {
        // Splitting an empty argument still yields one empty word, which must not count as a
        // switch.
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

ShebangLine ShebangLine::read(const QByteArray &head)
{
    ShebangLine line;
    QByteArray rest = head;
    if (rest.startsWith("\xEF\xBB\xBF")) {
        line.byteOrderMark = true;
        // With the mark cut off, present and byteOrderMark can both be true.
        rest = rest.mid(3);
    }
    const qsizetype end = rest.indexOf('\n');
    QByteArray first = end < 0 ? rest : rest.left(end);
    // Set before the early return, so it holds for a first line without "#!" too.
    line.endsInCr = first.endsWith('\r');
    if (!first.startsWith("#!"))
        return line;
    line.present = true;
    first = first.mid(2);
    qsizetype i = 0;
    while (i < first.size() && blank(first[i]))
        ++i;
    qsizetype start = i;
    while (i < first.size() && !blank(first[i]))
        ++i;
    // "#!/usr/bin/perl\r" gives "/usr/bin/perl\r" here, while "#!/usr/bin/perl -w\r" leaves the CR
    // to the argument.
    line.interpreter = first.mid(start, i - start);
    while (i < first.size() && blank(first[i]))
        ++i;
    QByteArray argument = first.mid(i);
    while (!argument.isEmpty() && blank(argument.back()))
        argument.chop(1);
    line.argument = argument;
    return line;
}

QByteArray ShebangLine::headOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1024);
}
