#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Отбросить asks once, then the copy is gone and the next start offers nothing.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
open_main_window
type_in 'not wanted'
wait_copy_with 'not wanted'
restart_after_kill
press_until alt+Cyrillic_o dialog_open # Отбросить
question=$(wait_dialog "$main")
shot "discard-question"
command_key "$question" Return # Yes
wait_back "$main"
no_copy() { [ -z "$(ls "$RECOVERY"/*.korvel* 2>/dev/null)" ]; }
wait_until "the copy is still there: $(ls "$RECOVERY")" no_copy
kill_korvel

# Nothing is offered now: the lock the start would take while offering never appears, and
# the pane stays empty (Ctrl+S writes a bare line end).
start_korvel
main=$(wait_window '^Korvel: ')
wait_managed "$main"
focus "$main"
[ -z "$(ls "$RECOVERY"/*.lock 2>/dev/null)" ] || fail "a lock was taken: $(ls "$RECOVERY")"
command_key "$main" ctrl+s
wait_dialog "$main" >/dev/null
type_text "$WORK/cgi/empty.cgi"
key Return
wait_back "$main"
expect_bytes "$WORK/cgi/empty.cgi" '\n'
finish
