#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace SafeFileWriter
