#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed /usr/bin/korvel, started by an ordinary user who may not write in /usr/bin: the
# first start says that the settings file is missing and names the one in the user's
# configuration folder; Configuration writes the typed values there; the next start reads them.
. "$(dirname "$0")/lib.sh"

start_korvel() {
  (cd "$HOME" && QT_QPA_PLATFORM=xcb LANG=${KORVEL_LANG:-ru_RU.UTF-8} exec "$KORVEL_SOURCE" "$@") >"$WORK/korvel.log" 2>&1 &
  KORVEL_PID=$!
}
[ -w "$(dirname "$KORVEL_SOURCE")" ] && fail "run as a user who may not write beside $KORVEL_SOURCE"
ini="$HOME/.config/korvel/Korvel.ini"

# The text of the selected field, through the clipboard.
copied() {
  key ctrl+c
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true
}

# Waits until a line of message box $1's text is $2: each line of the text is selected in turn
# with a triple click (Qt's message box text is selectable with the mouse, and a selection is
# X's primary selection), from the top down to above the buttons.
expect_box_line() {
  local box=$1 line=$2 width height y seen=()
  eval "$(xdotool getwindowgeometry --shell "$box")"
  width=$WIDTH height=$HEIGHT
  for y in $(seq 6 4 $((height - 40))); do
    xdotool mousemove --window "$box" $((width / 2)) "$y" click --repeat 3 --delay 60 1
    for _ in $(seq 20); do
      [ "$(xclip -o -selection primary 2>/dev/null || true)" = "$line" ] && return 0
      sleep 0.05
    done
    seen+=("$(xclip -o -selection primary 2>/dev/null || true)")
  done
  fail "no line of the box is [$line]; its lines: $(printf '[%s] ' "${seen[@]}" | uniq)"
}

start_display
start_korvel
box=$(wait_window '^Korvel$')
shot "first-start"
focus "$box"
expect_box_line "$box" "$ini"
key Return
main=$(wait_window '^Korvel: ')
focus "$main"

key F2
wait_window '^Form2$' >/dev/null
key ctrl+a
type_text "$HOME/www"
key Tab ctrl+a
type_text "$HOME/cgi bin/"
key Tab ctrl+a
type_text 'my-browser --new-window '
key Return
wait_back "$main"
expect_bytes "$ini" "$HOME/www\r\n$HOME/cgi bin/\r\nmy-browser --new-window \r\n"
[ -e "$(dirname "$KORVEL_SOURCE")/Korvel.ini" ] && fail "a Korvel.ini beside the program"
[ "$(stat -c %a "$(dirname "$ini")")" = 700 ] || fail "$(dirname "$ini") may be read by others"
quit_without_saving

# The next start reads them: no box, and the dialog shows the three values.
start_korvel
main=$(wait_window '^Korvel: ')
xdotool search --onlyvisible --name '^Korvel$' >/dev/null 2>&1 && fail "a failure box at the second start"
focus "$main"
key F2
wait_window '^Form2$' >/dev/null
shot "second-start-dialog"
values=()
for _ in 1 2 3; do
  key ctrl+a
  values+=("$(copied)")
  key Tab
done
[ "${values[*]}" = "$HOME/www $HOME/cgi bin/ my-browser --new-window " ] ||
  fail "the dialog shows [${values[0]}] [${values[1]}] [${values[2]}]"
key Escape
wait_back "$main"
finish
