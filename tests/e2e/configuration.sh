#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# F2, type the three settings, Enter: the file holds them byte for byte, and the next start
# shows them again.
. "$(dirname "$0")/lib.sh"

settings "/old/www" "/old/cgi-bin/" "old-browser "
open_main_window
command_key "$main" F2
dialog=$(wait_window '^Form2$')
expect_centred_on "$main" "$dialog"
shot "dialog-before"
command_key "$dialog" ctrl+a
type_text "$WORK/www"
key Tab ctrl+a
type_text "$WORK/cgi bin/"
key Tab ctrl+a
type_text 'my-browser --new-window '
shot "dialog-typed"
key Return
wait_back "$main"
expect_bytes "$APP/Korvel.ini" "$WORK/www\r\n$WORK/cgi bin/\r\nmy-browser --new-window \r\n"

quit_without_saving

start_korvel
main=$(wait_window '^Korvel: ')
wait_managed "$main"
focus "$main"
command_key "$main" F2
dialog=$(wait_window '^Form2$')
shot "dialog-after-restart"
command_key "$dialog" ctrl+c
key Escape
wait_back "$main"
expect_bytes "$APP/Korvel.ini" "$WORK/www\r\n$WORK/cgi bin/\r\nmy-browser --new-window \r\n"
finish
