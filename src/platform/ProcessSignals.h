// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Signals the program turns into ordinary failures, for the program and the tests alike.
namespace ProcessSignals {

// A write past the file-size limit (`ulimit -f`) then fails with EFBIG, which a save reports,
// instead of ending the process with SIGXFSZ and every unsaved edit. Nothing where the
// platform has no such signal.
void ignoreFileSizeSignal();

} // namespace ProcessSignals
