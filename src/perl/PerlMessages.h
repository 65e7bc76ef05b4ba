// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// One diagnostic perl printed, with the file and line it names (none: an empty file, line 0).
struct PerlMessage
{
    QString text; // every line of it, joined by "\n"
    QString file;
    int line = 0;
};

// Splits perl's standard error into its messages. A message names its place by ending in
// "at FILE line N." or "at FILE line N, near "..."" (the quoted text may run over several
// lines); a line that starts with white space, such as "\t(Missing semicolon on previous
// line?)", belongs to the message before it.
QList<PerlMessage> parsePerlMessages(const QString &output);

// What perl wrote to its standard error as text. Perl writes its messages in the bytes it
// was given: the script's own text (a Windows-1251 script gives 1251) and its path as it came
// on perl's command line. Valid UTF-8 is read as UTF-8; anything else in the 8-bit code page
// (the ANSI code page on Windows, Windows-1251 elsewhere), except `scriptPath` where perl
// names it (in the bytes the system handed perl), which is read back as the path itself.
QString decodePerlOutput(const QByteArray &bytes, const QString &scriptPath = QString());
