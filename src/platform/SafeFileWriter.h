// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writes a whole file so that nothing the user had on disk is lost, whatever fails. The new
// bytes go to a temporary file beside the old one, which takes the old file's mode, owner and
// group, and replaces it only once every byte is written and flushed. A symbolic link keeps
// pointing where it pointed; its target is what changes. Every failure throws a Failure with
// the system's text and leaves the old file as it was, with no temporary file behind.
namespace SafeFileWriter {

enum class InPlace {
    // A file with several hard links, or in a folder that cannot take a temporary file, is
    // written in place over a copy of its old content, which is put back if the write fails.
    Allowed,
    // Such a file is not written at all.
    Refused,
};

void write(const QString &path, const QByteArray &bytes, InPlace inPlace);

// A file's bytes made piece by piece while they are written (a text encoded as it goes), so
// that no whole copy of them is held. `pour` hands every piece to `put` in order, and throws
// a Failure when it cannot make one; it may be called again (a write in place after a
// replacement the folder refused starts over). `size` is about how long the bytes are.
struct Pieces
{
    using Put = std::function<void(const char *data, qsizetype size)>;
    qint64 size = 0;
    std::function<void(const Put &put)> pour;
};

void write(const QString &path, const Pieces &pieces, InPlace inPlace);

// Waits until the old files that saves let go of in the background are closed (a large file's
// blocks freed). The program calls it before it ends, so that no thread of a save outlives it.
void finishReleases();

} // namespace SafeFileWriter
