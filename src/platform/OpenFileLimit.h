// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Raises the process's soft limit of open descriptors to its hard one (1024 of 524288 on
// Debian): the preview server takes a descriptor a connection, and at the soft limit another
// user's idle connections could leave the window's own toolkit none (GLib ends the process
// when it cannot make a pipe). Nothing where the platform has no such limit.
void raiseOpenFileLimit();
