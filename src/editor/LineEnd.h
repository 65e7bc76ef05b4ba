#pragma once

#include <QByteArray>

// The line end a document uses: a loaded document keeps its own; a new one takes the
// platform's (a CR before the line end of a script's #! line stops it running on Unix).
enum class LineEnd { Lf, CrLf, Cr };

LineEnd platformLineEnd();

// The style of the first line end in `text`, or `fallback` when it has none.
LineEnd detectLineEnd(const QByteArray &text, LineEnd fallback);

// The bytes of a line end.
QByteArray lineEndBytes(LineEnd lineEnd);
