#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+F7 checks the text as it is in the pane, unsaved edits included, without writing the
# file: the broken line gets its mark and its message in the panel (see the screenshot).
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "browser "
printf '#!/usr/bin/perl\nuse strict;\nprint "fine";\n' >"$WORK/cgi/broken.cgi"
open_main_window
open_in_dialog "$WORK/cgi/broken.cgi"
key Return
wait_title "$main" "Korvel :$WORK/cgi/broken.cgi"
command_key "$main" ctrl+End
type_in '$undeclared = 1;'
command_key "$main" ctrl+F7
marked=""
for _ in $(seq 100); do
  import -window "$main" "$WORK/window.png"
  # The mark's red fill in the margin.
  colours=$(convert "$WORK/window.png" -format %c histogram:info:-)
  grep -qi '#D02020' <<<"$colours" && { marked=yes; break; }
  sleep 0.1
done
shot "marked"
[ -n "$marked" ] || fail "no syntax mark in the margin"
expect_running
# The check wrote nothing: the file is as it was.
expect_bytes "$WORK/cgi/broken.cgi" '#!/usr/bin/perl\nuse strict;\nprint "fine";\n'
finish
