// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"

#include <QtGlobal>

#include <functional>

// Where a text goes as it is read, piece by piece, in UTF-8: no whole copy of a large file is
// ever held beside it.
struct TextSink
{
    // From the start again, about `bytes` long: the first time, and once more when a file
    // turns out not to be UTF-8 and is read again in the 8-bit code page.
    std::function<void(qint64 bytes)> restart;
    std::function<void(const char *utf8, qsizetype size)> append;
};

// A text that pours itself into a sink and gives the style of its line ends. It throws a
// Failure when it cannot be read; what the sink was given is then of no use.
using TextSource = std::function<LineEnd(const TextSink &sink)>;
