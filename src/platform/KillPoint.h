// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Named steps of a save at which a test may end the process the hard way (SIGKILL), to check
// that the old content survives whatever moment the program dies at. The step to die at is
// named by the environment variable KORVEL_KILL_AT; without it this does nothing. Only a
// build with the tests has the hook (KORVEL_KILL_POINTS): the packaged program has none.
void killPoint(const char *step);
