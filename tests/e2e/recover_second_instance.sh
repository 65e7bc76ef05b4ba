#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A second Korvel started while the first still runs offers nothing of the first's copy.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
open_main_window
first=$KORVEL_PID
first_window=$main
type_in 'still being typed'
wait_copy_with 'still being typed'
copy=$(ls "$RECOVERY"/*.korvel)
before=$(md5sum <"$copy")

start_korvel
second=$KORVEL_PID
for _ in $(seq 1200); do # as wait_window, for this program's window alone
  main=$(xdotool search --all --onlyvisible --pid "$second" --name '^Korvel: ' 2>/dev/null | head -n1 || true)
  [ -n "$main" ] && break
  sleep 0.05
done
[ -n "$main" ] || fail "the second window did not show"
# Once the window manager has taken it (it decides on a new window's focus then, and would undo
# a focus given earlier), and through the manager, which would keep the first window as its
# active one otherwise.
wait_managed "$main"
focus_with windowactivate "$main"
grep -qx "$first" "${copy%.korvel}.lock" || fail "the first program's lock was taken"
[ "$(md5sum <"$copy")" = "$before" ] || fail "the first program's copy changed"
command_key "$main" ctrl+s
wait_dialog "$main" "$first_window" >/dev/null
type_text "$WORK/cgi/second.cgi"
key Return
expect_bytes "$WORK/cgi/second.cgi" '\n' # its pane was left empty
kill "$second"
wait "$second" 2>/dev/null || true # it ends as Exit does, its copy written
KORVEL_PID=$first
expect_running
focus "$first_window"
finish
