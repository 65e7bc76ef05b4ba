// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What identifies a file's content on disk: its size and SHA-256. A missing file has size -1.
struct DiskFingerprint
{
    qint64 size = -1;
    QByteArray sha256; // hex

    static DiskFingerprint of(const QString &path);
    // Of a file that holds `bytes`.
    static DiskFingerprint ofBytes(const QByteArray &bytes);
    bool operator==(const DiskFingerprint &other) const { return size == other.size && sha256 == other.sha256; }
    bool operator!=(const DiskFingerprint &other) const { return !(*this == other); }
};

// One recovery copy: the unsaved text of a document, or the edits made to it since it was
// read from disk, with what is needed to give it back as it was.
struct RecoveryCopy
{
    enum class State {
        Live,      // written while the document was being edited
        Discarded, // the user ended the program answering No to saving: offered once more
        Offered,   // a discarded copy that a start has offered; the next start removes it
    };
    enum class Kind {
        Text,    // body: the pane's whole text (UTF-8, as the pane holds it)
        Journal, // body: an EditJournal of the edits to the file on disk
    };

    State state = State::Live;
    QString path; // empty: the document was never saved
    TextEncoding encoding = TextEncoding::Utf8;
    LineEnd lineEnd = LineEnd::Lf;
    DiskFingerprint disk; // the file as it was opened or last saved
    qint64 baseLength = 0; // the pane's length then: a save's added final line end is not text
    QDateTime time;
    Kind kind = Kind::Text;
    QByteArray body;

    bool untitled() const { return path.isEmpty(); }
};

// The copy's bytes: a header of named lines, a blank line, then the body; the header gives
// the body's length and SHA-256, so a copy cut short or filled with anything else is known.
QByteArray encodeRecoveryCopy(const RecoveryCopy &copy);
// Throws a Failure saying what is wrong when `bytes` are not a whole copy.
RecoveryCopy decodeRecoveryCopy(const QByteArray &bytes);
