#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A document never saved comes back after a kill -9 too, untitled, and saves where it is told.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/new.cgi"
open_main_window
type_text 'print "new";'
key Return
type_in '# end'
wait_copy_with '# end'
restart_after_kill
press_until alt+Cyrillic_ve gone "$offered" # Восстановить: the copy is this run's now
wait_copy_with '# end' # this run's own copy, made at once
[ "$(window_title "$main")" = "Korvel: неназван.cgi" ] || fail "caption $(window_title "$main")"
command_key "$main" ctrl+s
wait_dialog "$main" >/dev/null
type_text "$script"
key Return
wait_back "$main"
expect_bytes "$script" 'print "new";\n# end\n'
finish
