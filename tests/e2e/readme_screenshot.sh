#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's picture: the main window with a short script typed in. Not a test.
. "$(dirname "$0")/lib.sh"
out=${2:?usage: readme_screenshot.sh KORVEL OUTPUT.png}

printf '/var/www\r\n/usr/lib/cgi-bin/\r\nfirefox http://localhost/cgi-bin/\r\n' >"$APP/Korvel.ini"
open_main_window
while IFS= read -r line; do
  # Letters outside the keymap go through a keycode xdotool remaps for each one: slowly, or
  # the window may read a key before its new mapping.
  [ -n "$line" ] && xdotool type --delay 120 -- "$line"
  key Return
done <<'SCRIPT'
#!/usr/bin/perl
use strict;
use warnings;

# Привет из CGI
my $name = "мир";
print "Content-Type: text/html; charset=utf-8\n\n";
print "<h1>Привет, $name!</h1>\n";
SCRIPT
geometry=$(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print w "x" h "+" x "+" y}')
import -window root -crop "$geometry" +repage "$out"
echo "wrote $out"
