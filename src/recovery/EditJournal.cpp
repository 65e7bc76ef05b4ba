// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditJournal.h"

#include "core/Failure.h"

#include <QtEndian>

namespace EditJournal {

namespace {

// A record: one byte ('+' or '-'), the position and the length as 64-bit little-endian
// numbers, and for an insertion the bytes inserted.
constexpr qsizetype kHead = 1 + 8 + 8;

// Keeps edits as a flat run of bytes and plays them back on the text they were made to.
// addInsertion() and addDeletion() append records through addHead(): inserting 2 bytes adds 17 + 2
// = 19, a deletion 17. replay() walks them from the front, and each position counts in the text as
// the earlier edits left it, so records must be appended in the order of the edits.
void addHead(QByteArray &journal, char kind, qint64 position, qint64 length)
{
    char head[kHead];
    head[0] = kind;
    qToLittleEndian<qint64>(position, head + 1);
    qToLittleEndian<qint64>(length, head + 9);
    journal.append(head, kHead);
}

[[noreturn]] void doesNotFit()
{
    throw Failure(QStringLiteral("журнал правок не подходит к файлу на диске"));
}

} // namespace

void addInsertion(QByteArray &journal, qint64 position, const char *bytes, qint64 length)
{
    addHead(journal, '+', position, length);
    journal.append(bytes, length);
}

void addDeletion(QByteArray &journal, qint64 position, qint64 length)
{
    addHead(journal, '-', position, length);
}

QByteArray replay(QByteArray text, const QByteArray &journal)
{
    qsizetype at = 0;
    while (at < journal.size()) {
        if (journal.size() - at < kHead)
            doesNotFit();
        const char kind = journal[at];
        const qint64 position = qFromLittleEndian<qint64>(journal.constData() + at + 1);
        const qint64 length = qFromLittleEndian<qint64>(journal.constData() + at + 9);
        at += kHead;
        // A position equal to the size is allowed: an insertion there appends.
        if (position < 0 || length < 0 || position > text.size())
            doesNotFit();
        if (kind == '+') {
            if (journal.size() - at < length)
                doesNotFit();
            text.insert(position, journal.constData() + at, length);
            at += length;
        } else if (kind == '-') {
            // Subtracted, since position + length could overflow. In a text of 10 bytes, position
            // 8 allows a length up to 2.
            if (length > text.size() - position)
                doesNotFit();
            text.remove(position, length);
        } else {
            doesNotFit();
        }
    }
    return text;
}

} // namespace EditJournal
