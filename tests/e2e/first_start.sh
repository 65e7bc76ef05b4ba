#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# First start without a settings file: the failure box comes first, then the main window.
. "$(dirname "$0")/lib.sh"

start_display
ulimit -Sn 1024 # as a desktop session starts programs; the hard limit stays
start_korvel
box=$(wait_window '^Korvel$')
# Its descriptors' soft limit is raised to the hard one: connections to the preview cannot
# leave the window none.
read -r soft hard < <(awk '/^Max open files/ {print $4, $5}' "/proc/$KORVEL_PID/limits")
[ "$soft" = "$hard" ] || fail "open files limited to $soft of $hard"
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
