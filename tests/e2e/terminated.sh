#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SIGTERM (a logout, a shutdown) ends the program as Exit does, without a question: it exits
# with status 0, its lock let go, and the unsaved text stays as a live copy, which the next
# start offers as text found unsaved.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
open_main_window
type_in 'typed before the end'
wait_copy_with 'typed before the end'
kill -TERM "$KORVEL_PID"
status=0
wait "$KORVEL_PID" || status=$?
KORVEL_PID=""
[ "$status" -eq 0 ] || fail "korvel ended with status $status on SIGTERM, not as Exit ends it"
[ -z "$(ls "$RECOVERY"/*.lock 2>/dev/null)" ] || fail "a lock was left: $(ls "$RECOVERY")"
copy=$(ls "$RECOVERY"/*.korvel)
grep -qax 'state: live' "$copy" || fail "the copy is not kept as found unsaved: $(head -n 3 "$copy")"
copy_holds 'typed before the end' || fail "the copy lost the text"

start_korvel
main=$(wait_window '^Korvel: ')
wait_offered
shot "offered"
finish
