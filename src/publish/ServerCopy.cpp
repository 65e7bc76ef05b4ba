// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerCopy.h"

namespace ServerCopy {

// Brings the server's bytes and the pane's text to one shape before they are compared or taken
// over. Decoding to UTF-8 comes first, because the line-end pass looks at single bytes and passes
// the others through unchanged. serverSide() and paneSide() need the same Form, or every line
// could differ.
QByteArray withLineEnds(const QByteArray &text, LineEnd lineEnd)
{
    const QByteArray end = lineEndBytes(lineEnd);
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // The LF of a pair is skipped here, so "a\r\nb" gets one line end, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out.append(end);
        } else if (c == '\n') {
            out.append(end);
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray serverSide(const QByteArray &serverBytes, const Form &form)
{
    const QByteArray text = decodeToUtf8(serverBytes, form.encoding);
    return form.uploadedWithLf ? withLineEnds(text, form.lineEnd) : text;
}

QByteArray paneSide(const QByteArray &paneUtf8, const Form &form)
{
    return form.uploadedWithLf ? withLineEnds(paneUtf8, form.lineEnd) : paneUtf8;
}

QByteArray forPane(const QByteArray &serverBytes, const Form &form)
{
    return withLineEnds(decodeToUtf8(serverBytes, form.encoding), form.lineEnd);
}

bool readable(const QByteArray &serverBytes, TextEncoding encoding)
{
    return encoding != TextEncoding::Utf8 || isValidUtf8(serverBytes.constData(), serverBytes.size());
}

} // namespace ServerCopy
