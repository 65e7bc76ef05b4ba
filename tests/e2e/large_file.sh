#!/usr/bin/env bash
# Open a 6 MB script in the real open dialog, jump to its end, type there, save: every byte
# of it comes back, with the typed line after it.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/large.cgi"
awk 'BEGIN { for (i = 1; i <= 150000; i++) print "print \"Привет, мир\"; # строка " i }' >"$script"
cp "$script" "$WORK/expected"
printf '# end\n' >>"$WORK/expected"

open_main_window
open_in_dialog "$script"
key Return
wait_back "$main"
[ "$(window_title "$main")" = "Korvel :$script" ] || fail "caption after Open: $(window_title "$main")"

key ctrl+End
type_text '# end'
shot "typed-at-the-end"
key ctrl+s
sleep 0.5
cmp -s "$script" "$WORK/expected" || fail "the saved script differs from the original with the typed line"
finish
