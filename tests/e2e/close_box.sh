#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Closing the window asks to save; a cancelled save keeps the window and the text.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/kept.cgi"
open_main_window
type_in 'my $kept = 1;'

command_key "$main" alt+F4 # the window manager's close
question=$(wait_dialog "$main")
shot "close-question"
key Return # Yes
wait_dialog "$main" "$question" >/dev/null
key Escape # and then no name after all
wait_back "$main"
expect_running

command_key "$main" alt+F4
question=$(wait_dialog "$main")
key Return
wait_dialog "$main" "$question" >/dev/null
type_text "$script"
key Return
wait_exit
expect_bytes "$script" 'my $kept = 1;\n'
finish
