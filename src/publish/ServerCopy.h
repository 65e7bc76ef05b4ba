// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "platform/TextEncoding.h"

#include <QByteArray>

// The server's copy of a script beside the pane's text: read in the document's encoding, and
// with the line ends a publish with LF line ends gave it taken back, so that a comparison shows
// only what someone changed there.
namespace ServerCopy {

// The document's form: what the server's bytes are read in and what the pane's lines end with.
struct Form
{
    TextEncoding encoding = TextEncoding::Utf8;
    LineEnd lineEnd = LineEnd::Lf;
    bool uploadedWithLf = true; // the target's publishes make the line ends LF
};

// `text` with every line end (LF, CR LF, lone CR) made `lineEnd`.
QByteArray withLineEnds(const QByteArray &text, LineEnd lineEnd);

// The two sides of a comparison, as UTF-8: the server's copy decoded; when the publishes
// make line ends LF, both sides with the document's line ends, so that the conversion shows
// as no change.
QByteArray serverSide(const QByteArray &serverBytes, const Form &form);
QByteArray paneSide(const QByteArray &paneUtf8, const Form &form);

// The server's copy as the pane takes it: decoded, its line ends the document's.
QByteArray forPane(const QByteArray &serverBytes, const Form &form);

// Whether the server's bytes can be read in the document's encoding at all (UTF-8 is checked;
// every byte has a character in the 8-bit code page).
bool readable(const QByteArray &serverBytes, TextEncoding encoding);

} // namespace ServerCopy
