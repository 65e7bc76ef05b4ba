// SPDX-License-Identifier: GPL-3.0-or-later
#include "Registry.h"

#ifdef _WIN32
#include "WindowsRegistry.h"
#endif

// Gives every caller the same registry object, built on the first call.
Registry &systemRegistry()
{
#ifdef _WIN32
    static WindowsRegistry registry;
#else
    static NoRegistry registry;
#endif
    return registry;
}
