#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The About dialog from the menu, its System Info button and its message, then both closed.
. "$(dirname "$0")/lib.sh"

settings "/srv/www" "/srv/cgi-bin/" "true "
open_main_window
command_key "$main" alt+a
about=$(wait_window '^About Korvel$')
expect_centred_on "$main" "$about"
shot "about"
command_key "$about" alt+s
box=$(wait_window '^Korvel$')
shot "sysinfo-message"
command_key "$box" Return
wait_window '^About Korvel$' >/dev/null
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Korvel$' >/dev/null 2>&1 || break
  sleep 0.05
done
command_key "$about" Escape
wait_back "$main"
xdotool search --onlyvisible --name '^About Korvel$' >/dev/null 2>&1 && fail "the About dialog is still open"
expect_running
finish
