#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The File menu's recent scripts: those given on the command line are there at the next start;
# Alt+F and a script's number open it as Open does, asking about the text shown first; one
# removed since is said and leaves the list, which the user's settings keep.
. "$(dirname "$0")/lib.sh"

settings "$WORK/www" "$WORK/cgi/" "true "
first="$WORK/first.cgi"
second="$WORK/R&D second.cgi"
printf 'print 1;\n' >"$first"
printf 'print 2;\n' >"$second"
store="$XDG_CONFIG_HOME/korvel/korvel.conf"
start_display
for script in "$first" "$second"; do
  start_korvel "$script"
  main=$(wait_window '^Korvel :')
  wait_managed "$main"
  wait_title "$main" "Korvel :$script"
  focus "$main"
  quit_without_saving
done

start_korvel
main=$(wait_window '^Korvel: ')
wait_managed "$main"
focus "$main"
type_in 'typed '
wait_copy_with 'typed '
before=$(screen_hash)
command_key "$main" alt+f
shot_when_still menu "$before"
key 2 # the older one: "&1 .../R&D second.cgi", "&2 .../first.cgi"
wait_dialog "$main" >/dev/null # Сохранить изменения?
answer_no
wait_back "$main"
wait_title "$main" "Korvel :$first"

rm "$second"
command_key "$main" alt+f 2 # the second now: first.cgi is first
wait_dialog "$main" >/dev/null
shot missing
key Return
wait_back "$main"
[ "$(window_title "$main")" = "Korvel :$first" ] || fail "after a missing script the window is titled $(window_title "$main")"
grep -qF "second.cgi" "$store" && fail "the store still lists the removed script: $(cat "$store")"
grep -qF "$first" "$store" || fail "the store lists no $first: $(cat "$store")"
finish
