#include "ProcessSignals.h"

#include <csignal>

namespace ProcessSignals {

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace ProcessSignals
