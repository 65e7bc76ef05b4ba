#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Open a 6 MB script (coloured in the background) and then a 16 MB one (shown plain) in the
# real open dialog; in each, jump to the end, type there and save: every byte comes back,
# with the typed line after it. The program then ends with the plain one shown.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "

# Writes a script of $2 lines to $1, and what it must hold after "# end" is typed at its end.
make_script() {
  awk -v n="$2" 'BEGIN { for (i = 1; i <= n; i++) print "print \"Привет, мир\"; # строка " i }' >"$1"
  cp "$1" "$1.expected"
  printf '# end\n' >>"$1.expected"
}

# Opens $1, types at its end, saves, and compares.
type_at_the_end() {
  local script=$1
  open_in_dialog "$script"
  key Return
  wait_back "$main"
  wait_title "$main" "Korvel :$script"
  command_key "$main" ctrl+End
  type_in '# end'
  shot "typed-at-the-end-of-$(basename "$script")"
  command_key "$main" ctrl+s
  wait_same_bytes "$script" "$script.expected"
}

make_script "$WORK/cgi/large.cgi" 150000
make_script "$WORK/cgi/huge.cgi" 400000
open_main_window
type_at_the_end "$WORK/cgi/large.cgi"
type_at_the_end "$WORK/cgi/huge.cgi"
command_key "$main" alt+F4
wait_dialog "$main" >/dev/null
answer_no # the script is saved already
wait_exit
finish
