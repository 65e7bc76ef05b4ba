#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# F5 starts the configured browser (a recording program here) on the saved script.
. "$(dirname "$0")/lib.sh"
recorder_source=${2:?usage: run_browser.sh KORVEL RECORD_ARGS}

mkdir -p "$WORK/cgi"
cp "$recorder_source" "$WORK/browser"
settings "$WORK/www" "http://localhost/cgi-bin/" "$WORK/browser --new-window "
printf 'print "run me";\n' >"$WORK/cgi/run.cgi"
open_main_window
open_in_dialog "$WORK/cgi/run.cgi"
key Return
wait_title "$main" "Korvel :$WORK/cgi/run.cgi"
type_in '# typed, not saved'
command_key "$main" F5
expect_bytes "$WORK/browser.args" "--new-window\0http://localhost/cgi-bin/perl.exe?$WORK/cgi/run.cgi\0"
expect_bytes "$WORK/cgi/run.cgi" 'print "run me";\n'
expect_running
finish
