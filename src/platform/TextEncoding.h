// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// How a document's bytes are read and written. A file whose bytes are valid UTF-8 is UTF-8
// (pure ASCII is both); any other file is in the 8-bit code page. Inside the program text is
// always UTF-8, the editor pane's own encoding.
enum class TextEncoding { Utf8, Ansi };

// The encoding of new documents and of the settings file: the ANSI code page on Windows,
// UTF-8 elsewhere.
TextEncoding systemEncoding();

enum class TextKind { Ascii, Utf8, Other };
TextKind classifyText(const char *data, qsizetype size);

// How far a piece of a longer text is valid UTF-8. `valid` bytes are; what follows is either
// the start of a sequence that the next piece may complete (`unfinished`) or not UTF-8.
struct Utf8Scan
{
    qsizetype valid;
    bool ascii;      // the valid bytes are all ASCII
    bool unfinished; // the bytes after `valid` could begin a sequence; false when they are wrong
};
Utf8Scan scanUtf8(const char *data, qsizetype size);
bool isValidUtf8(const char *data, qsizetype size);

// UTF-8 for valid UTF-8 text, the 8-bit code page for any other; pure ASCII, which is both,
// takes the system's encoding.
TextEncoding detectEncoding(const QByteArray &bytes);

// The name the user is shown for an encoding.
QString encodingName(TextEncoding encoding);

// Bytes in `encoding` to UTF-8. UTF-8 input comes back as it is, without a copy.
QByteArray decodeToUtf8(const QByteArray &bytes, TextEncoding encoding);

// UTF-8 text to bytes in `encoding`. A character the encoding cannot hold is never replaced:
// it throws a Failure that names the character and its line, and nothing is returned.
QByteArray encodeFromUtf8(const QByteArray &utf8, TextEncoding encoding);

// The part [from, to) of `utf8` in the 8-bit code page, written to `out`, which has room for
// to - from bytes; gives how many it wrote. `from` and `to` are at characters' starts. A
// character the code page cannot hold throws the Failure of encodeFromUtf8(), with its line in
// the whole text.
qsizetype encodePartToAnsi(const QByteArray &utf8, qsizetype from, qsizetype to, char *out);

// The start of the character that the byte at `position` belongs to.
qsizetype characterBoundaryBefore(const QByteArray &utf8, qsizetype position);
