// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "core/TextSink.h"
#include "platform/FileStamp.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <functional>

// A script file on disk: read whole and decoded for the pane, written back in the encoding it
// was read with. Its line ends are its own and stay as they are.
namespace DocumentFile {

// What a file was read as, and so what its save writes: one value, as the two go together.
struct Form
{
    TextEncoding encoding; // what the file was in, and what a save writes
    LineEnd lineEnd;       // the style of the file's first line end, for new lines and a save's last
};

struct Content
{
    QByteArray utf8;       // the text for the pane
    TextEncoding encoding; // as in Form
    LineEnd lineEnd;
};

struct Loaded
{
    Form form;
    FileStamp stamp; // the file as it was read, for a save to tell whether it changed since
};

// The pieces are this long, but for the first (shorter, to know the encoding early) and the last.
constexpr qsizetype kReadPiece = 256 * 1024;

// Reads the file into `sink`, whole and as it stands once nothing writes it. A file that
// changes in any way while it is read (shrinks, grows, is rewritten or replaced) is read once
// more from the start (the sink is restarted) once it has stayed as it is for a moment, and
// refused when it changes again or keeps changing; so is one written a moment ago that does not
// settle. Throws a Failure with the system's text
// when it cannot be read; what the sink has been given is then of no use.
Loaded read(const QString &path, const TextSink &sink, qsizetype piece = kReadPiece);

// The same into one buffer.
Content read(const QString &path);

// The file's bytes for the pane's text: the text, then one line end of the document's own
// style unless the text already ends with a line end (an empty pane gives one line end),
// in `encoding`. Throws a Failure for a character the encoding cannot hold.
QByteArray bytesFor(const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding);

// The message of every failed save: the file's name and the system's reason.
QString saveFailureText(const QString &path, const QString &reason);

// Writes the pane's text safely over `path`, as bytesFor() gives it but made while it is written,
// with no whole copy; `progress` hears how far it is, in percent. Throws a Failure (its text from
// saveFailureText) and leaves the old file as it was when anything fails.
void write(const QString &path, const QByteArray &paneUtf8, LineEnd lineEnd, TextEncoding encoding,
           const std::function<void(int percent)> &progress = {});

} // namespace DocumentFile
