#!/usr/bin/env bash
# Start opening a 1 GB script: the progress row shows its name and how far it is while the
# window keeps answering; Escape stops it, and the script shown before is still there, with
# its caption, its typed line and its path (Ctrl+S writes it back there).
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
mine="$WORK/cgi/mine.cgi"
huge="$WORK/cgi/huge.cgi"
printf 'print "mine";\n' >"$mine"
free_kb=$(df -Pk "$WORK" | awk 'NR == 2 {print $4}')
[ "$free_kb" -gt $((3 * 1024 * 1024)) ] || fail "less than 3 GB free for the 1 GB script"
head -c 1073741824 < <(yes 'print "Привет, мир"; # строка') >"$huge"

open_main_window
open_in_dialog "$mine"
key Return
wait_back "$main"
wait_title "$main" "Korvel :$mine"
key ctrl+End
type_text '# typed'
caption=$(window_title "$main")

open_in_dialog "$huge"
key Return
wait_back "$main"
sleep 1.2 # past the half second after which the row shows
shot "progress"
key Escape
sleep 0.5
[ "$(window_title "$main")" = "$caption" ] || fail "caption \"$(window_title "$main")\" after Escape, expected \"$caption\""
shot "cancelled"
printf 'print "mine";\n# typed\n' >"$WORK/mine.expected"
key ctrl+s
wait_same_bytes "$mine" "$WORK/mine.expected"
rm -f "$huge"
finish
