// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "platform/FileStamp.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>

// What identifies a file's content on disk: its size and a fingerprint of its bytes, and the
// file's stamp where that tells (no byte is read then). A missing file has size -1.
//
// The fingerprint is XXH3-128, not a cryptographic hash: it only tells whether the script on
// disk is still the one a copy's edits were made to, and whoever could make a file collide with
// it on purpose can write the script, and so change it as they like, anyway. Copies written
// before it carry SHA-256, which is still read and checked.
struct DiskFingerprint
{
    enum class Hash { Xxh3_128, Sha256 };

    qint64 size = -1;
    Hash hash = Hash::Xxh3_128;
    QByteArray digest; // hex
    // The file as it was hashed, when it had not been written for a while (else a change in
    // the same tick of the file system's clock would keep it): no stamp when it cannot tell.
    FileStamp stamp;

    // Reads the file; stops early, with no fingerprint, once `stop` is set.
    static DiskFingerprint of(const QString &path, Hash hash = Hash::Xxh3_128,
                              const std::atomic<bool> *stop = nullptr);
    // Of a file that holds `bytes`.
    static DiskFingerprint ofBytes(const QByteArray &bytes);
    // Whether the file at `path` now is the one this fingerprint was taken of: at once from its
    // stamp where the stamp tells (the same stamp, or another size), else from its bytes.
    bool describes(const QString &path, const std::atomic<bool> *stop = nullptr) const;

    // The same bytes: the stamps, which only save reading them, do not count.
    bool operator==(const DiskFingerprint &other) const
    {
        return size == other.size && hash == other.hash && digest == other.digest;
    }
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
// the body's length and fingerprint, so a copy cut short or filled with anything else is known.
// Copies of earlier versions, with SHA-256 in place of XXH3-128, are read as well.
QByteArray encodeRecoveryCopy(const RecoveryCopy &copy);
// Throws a Failure saying what is wrong when `bytes` are not a whole copy.
RecoveryCopy decodeRecoveryCopy(const QByteArray &bytes);
