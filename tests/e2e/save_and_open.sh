#!/usr/bin/env bash
# Type a script, save it under a name in the real save dialog, open it again, save in place.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/hello.cgi"
start_display
start_korvel
main=$(wait_window '^Korvel: ')
focus "$main"
type_text 'print "ok";'
key Return
type_text '# end'

key ctrl+s
wait_dialog "$main" >/dev/null
shot "save-dialog"
type_text "$script"
key Return
wait_back "$main"
[ "$(window_title "$main")" = "Korvel: $script" ] || fail "caption after save: $(window_title "$main")"
expect_bytes "$script" 'print "ok";\n# end\n'

key ctrl+n
wait_dialog "$main" >/dev/null
key Return # Yes: a new, empty document
wait_back "$main"
[ "$(window_title "$main")" = "Korvel: неназван.cgi" ] || fail "caption after New: $(window_title "$main")"

key ctrl+o
wait_dialog "$main" >/dev/null
key Escape # No: do not save the empty document
wait_dialog "$main" >/dev/null
type_text "$script"
key Return
wait_back "$main"
[ "$(window_title "$main")" = "Korvel :$script" ] || fail "caption after Open: $(window_title "$main")"
shot "opened"

key ctrl+s
sleep 0.5
expect_bytes "$script" 'print "ok";\n# end\n'
finish
