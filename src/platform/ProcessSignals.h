// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

// Signals the program turns into ordinary failures or events, for the program and the tests
// alike.
namespace ProcessSignals {

// A write past the file-size limit (`ulimit -f`) then fails with EFBIG, which a save reports,
// instead of ending the process with SIGXFSZ and every unsaved edit. Nothing where the
// platform has no such signal.
void ignoreFileSizeSignal();

// From now on, SIGTERM (a logout, a shutdown, `kill`) no longer ends the process at once:
// `ended` runs on the thread of `context`'s event loop instead, as any other event. Nothing
// where the platform has no such signal.
void onTermination(QObject *context, std::function<void()> ended);

} // namespace ProcessSignals
