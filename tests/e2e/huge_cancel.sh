#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start opening a 1 GB script: the window keeps answering; Escape stops it, and the script shown
# before is still there, with its caption, its typed line and its path (Ctrl+S writes it back
# there). The progress row itself is seen in tst_document (a load held open by the test).
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
mine="$WORK/cgi/mine.cgi"
huge="$WORK/cgi/huge.cgi"
printf 'print "mine";\n' >"$mine"
free_kb=$(df -Pk "$WORK" | awk 'NR == 2 {print $4}')
[ "$free_kb" -gt $((3 * 1024 * 1024)) ] || fail "less than 3 GB free for the 1 GB script"
head -c 1073741824 < <(yes 'print "Привет, мир"; # строка') >"$huge"

# True while the program has the file $1 open.
reading() { [ -n "$(find "/proc/$KORVEL_PID/fd" -lname "$1" 2>/dev/null)" ]; }

open_main_window
open_in_dialog "$mine"
key Return
wait_back "$main"
wait_title "$main" "Korvel :$mine"
command_key "$main" ctrl+End
type_in '# typed'
caption=$(window_title "$main")

open_in_dialog "$huge"
key Return
# Escape goes once the load runs (its reading thread has the script open; a key before that
# reaches a window with nothing to stop): no machine reads, checks and shows 1 GB in the moment
# that takes. The journey judges what the window shows after the load would have ended.
wait_back "$main"
wait_until "the load of huge.cgi to start" reading "$huge"
command_key "$main" Escape
shot "cancelled"
printf 'print "mine";\n# typed\n' >"$WORK/mine.expected"
command_key "$main" ctrl+s
wait_same_bytes "$mine" "$WORK/mine.expected"
[ "$(window_title "$main")" = "$caption" ] || fail "caption \"$(window_title "$main")\" after Escape, expected \"$caption\""
rm -f "$huge"
finish
