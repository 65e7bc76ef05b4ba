#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A script named on the command line, as a file manager's "Open with" starts the program: shown
# at once with no question; typing past line 999 keeps every digit of the line numbers; Ctrl+S
# writes it back in place.
. "$(dirname "$0")/lib.sh"

settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/my script.cgi"
for i in $(seq 997); do echo "print $i;"; done >"$script"
start_display
start_korvel "$script"
main=$(wait_window '^Korvel :')
wait_managed "$main"
[ "$(window_title "$main")" = "Korvel :$script" ] || fail "caption: $(window_title "$main")"
focus "$main"
command_key "$main" ctrl+End
for _ in $(seq 5); do key Return; done
type_in 'print "end";'
shot "past-line-999"
command_key "$main" ctrl+s
saved_to_the_end() { [ "$(tail -n1 "$script")" = 'print "end";' ]; }
wait_until "the save did not reach the typed line" saved_to_the_end
tail -c 40 "$script" | grep -q 'print 997;' || fail "the old lines are gone"
[ "$(wc -l <"$script")" -eq 1003 ] || fail "$(wc -l <"$script") lines saved"
[ "$(tail -n1 "$script")" = 'print "end";' ] || fail "last line: $(tail -n1 "$script")"
finish
