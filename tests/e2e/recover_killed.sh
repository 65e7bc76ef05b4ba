#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A Windows-1251 script with CR LF typed into, the program killed once its copy is on disk:
# the next start offers it, Восстановить brings the text back unsaved, Ctrl+S writes it in the
# script's own encoding, byte for byte where it was not changed.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/old.cgi"
original='#!/usr/bin/perl\r\nprint "\xcf\xf0\xe8\xe2\xe5\xf2";\r\n'
printf -- "$original" >"$script"
start_display
start_korvel "$script"
main=$(wait_window '^Korvel :')
wait_managed "$main"
focus "$main"
type_in '# kept '
wait_copy_with '# kept '
restart_after_kill
shot "offered"
press_until alt+Cyrillic_ve gone "$offered" # Восстановить: the copy is this run's now
wait_title "$main" "Korvel :$script"
expect_bytes "$script" "$original" # nothing written until asked
TYPED='# kept ' # this run's own copy holds it once the text is in
command_key "$main" ctrl+s
expect_bytes "$script" "# kept $original"
finish
