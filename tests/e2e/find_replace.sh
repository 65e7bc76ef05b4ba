#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Find, Replace all and Go to line with real keys: the find bar selects what is typed, Escape
# gives the text the keyboard back, F3 finds on with the bar closed, Replace all goes back in
# one Ctrl+Z, and Go to line puts the caret at line:column.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/find.cgi"
printf 'my $one = 1;\nmy $two = 2;\nprint $one + $two;\n' >"$script"
open_main_window
open_in_dialog "$script"
key Return
wait_title "$main" "Korvel :$script"

command_key "$main" ctrl+f
type_text 'two'
shot "find-bar"
key Escape
type_in 'TWO'
command_key "$main" F3
type_in 'Two'
command_key "$main" ctrl+s
expect_bytes "$script" 'my $one = 1;\nmy $TWO = 2;\nprint $one + $Two;\n'

command_key "$main" ctrl+h
type_text 'one'
key Tab
type_text 'uno'
key ctrl+Return
shot "replaced"
key Escape
TYPED='my $uno = 1;' # what Replace all made, in the program once a copy holds it
command_key "$main" ctrl+s
expect_bytes "$script" 'my $uno = 1;\nmy $TWO = 2;\nprint $uno + $Two;\n'
command_key "$main" ctrl+z
TYPED='my $one = 1;'
command_key "$main" ctrl+s
expect_bytes "$script" 'my $one = 1;\nmy $TWO = 2;\nprint $one + $Two;\n'

command_key "$main" ctrl+g
type_text '3:7'
shot "go-to-line"
key Return
type_in 'X' 'X$one'
command_key "$main" ctrl+s
expect_bytes "$script" 'my $one = 1;\nmy $TWO = 2;\nprint X$one + $Two;\n'
expect_running
finish
