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
