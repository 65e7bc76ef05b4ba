// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessSignals.h"

#include <csignal>

namespace ProcessSignals {

// Sets the process-wide handling of SIGXFSZ to ignore, where that signal is defined.
void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace ProcessSignals
