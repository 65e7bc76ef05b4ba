#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# First start without a settings file: the failure box comes first, then the main window.
. "$(dirname "$0")/lib.sh"

start_display
start_korvel
box=$(wait_window '^Korvel$')
shot "failure-box"
focus "$box"
key Return

main=$(wait_window '^Korvel: ')
wait_managed "$main"
title=$(window_title "$main")
[ "$title" = "Korvel: неназван.cgi" ] || fail "main window titled \"$title\""
xdotool search --onlyvisible --name '^Korvel$' >/dev/null 2>&1 && fail "the failure box is still open"
expect_running
shot "main-window"
finish
