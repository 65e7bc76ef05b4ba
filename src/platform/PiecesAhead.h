// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>

// Makes numbered pieces on helper threads, a few ahead of one consumer that takes them in
// order on the calling thread: a save encodes the next megabytes while the last are written.
namespace PiecesAhead {

// Makes piece `index` into `out` (sized by the caller of run) and gives its length. May throw.
using Make = std::function<qsizetype(qsizetype index, char *out)>;
// Takes piece `index`, `size` bytes at `data`. May throw.
using Take = std::function<void(qsizetype index, const char *data, qsizetype size)>;

// Makes and takes `count` pieces of at most `pieceBytes` each with up to `helpers` threads.
// The first exception, of a make or a take, ends it: no piece after it is taken, every
// helper has stopped when it reaches the caller.
void run(qsizetype count, qsizetype pieceBytes, int helpers, const Make &make, const Take &take);

} // namespace PiecesAhead
