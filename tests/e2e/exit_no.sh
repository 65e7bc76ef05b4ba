#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+X answered No ends the program at once and writes nothing.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
open_main_window
type_in 'lost on purpose'
before=$(ls -A "$APP" "$WORK/cgi" | md5sum)
command_key "$main" ctrl+x
wait_dialog "$main" >/dev/null
answer_no
wait_exit
[ "$(ls -A "$APP" "$WORK/cgi" | md5sum)" = "$before" ] || fail "a file was written"
expect_bytes "$APP/Korvel.ini" "$WORK/www\r\n$WORK/cgi/\r\ntrue \r\n"
finish
