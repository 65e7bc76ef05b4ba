// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The edits made to a text, as a list that replays them on the text they were made to: each
// an insertion of bytes at a position or a deletion of a length at one, in the order made.
// Kept for documents too large to copy whole every few seconds.
namespace EditJournal {

void addInsertion(QByteArray &journal, qint64 position, const char *bytes, qint64 length);
void addDeletion(QByteArray &journal, qint64 position, qint64 length);

// `text` with the journal's edits made to it. Throws a Failure when an edit does not fit the
// text (a journal of another text, or one cut short).
QByteArray replay(QByteArray text, const QByteArray &journal);

} // namespace EditJournal
