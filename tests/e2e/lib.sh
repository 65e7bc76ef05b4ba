# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for the end-to-end journeys: a private Xvfb display, the real korvel binary copied
# into a temporary folder (its settings file beside it), real key presses through XTEST.
# A journey sources this file with the binary's path as $1 and calls `finish` at its end.
set -euo pipefail

KORVEL_SOURCE=${1:?usage: journey.sh PATH-TO-KORVEL}
JOURNEY=$(basename "$0" .sh)
SHOTS=${KORVEL_E2E_SHOTS:-$PWD/e2e-screenshots}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvel-e2e.XXXXXX")
APP="$WORK/app"
# Everything the journey's programs keep for a user (Korvel's recovery copies and settings, the
# file dialog's history, the browser's crash reports) goes to a home of the journey's own, never
# the user's, and Preview's pages for the browser to a runtime folder of its own, private as the
# user's is.
# A caller that gives the journey a home of its own already (the package check, as another
# user) sets KORVEL_E2E_OWN_HOME.
if [ -z "${KORVEL_E2E_OWN_HOME:-}" ]; then
  export HOME="$WORK/home"
  mkdir -p "$HOME"
fi
export XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
RECOVERY="$XDG_CACHE_HOME/korvel/recovery"
mkdir -p "$APP" "$SHOTS"
cp "$KORVEL_SOURCE" "$APP/korvel"
XVFB_PID=""
WM_PID=""
KORVEL_PID=""

# The journey's programs end the hard way, and the folder goes only once they have: a program
# still ending (Korvel writes its recovery copy at SIGTERM, the window manager its log) would
# put files into it while it is being removed.
cleanup() {
  stop_browser
  local pid
  for pid in "$KORVEL_PID" "$WM_PID" "$XVFB_PID"; do
    [ -n "$pid" ] || continue
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($JOURNEY): $*" >&2
  if [ -n "$WM_PID" ] && ! kill -0 "$WM_PID" 2>/dev/null; then
    echo "the window manager has ended: $(tail -n 5 "$WORK/wm.log" 2>/dev/null)" >&2
  fi
  shot "failure" || true
  exit 1
}

# A journey that needs a program the machine lacks: it skips, naming the package, but in CI
# (CI=true) that is a failure, so that a machine without the part cannot pass by skipping.
missing_part() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL ($JOURNEY): missing in CI: $*" >&2
    exit 1
  fi
  echo "SKIP ($JOURNEY): $*"
  exit 0
}

# The program runs as a Russian user; without the locale its window titles reach the X server
# in a form that xdotool does not find by name.
if [ "${KORVEL_LANG:-ru_RU.UTF-8}" = ru_RU.UTF-8 ] && ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  missing_part "no ru_RU.UTF-8 locale (Debian: locales, ru_RU.UTF-8 in /etc/locale.gen; scripts/setup --tests)"
fi

# One try at a display server and its window manager; false when either did not come up.
try_display() {
  : >"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 600); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    sleep 0.05
  done
  [ -s "$WORK/display" ] || return 1
  export DISPLAY=":$(head -n1 "$WORK/display")"
  xprop -root >/dev/null 2>&1 && kill -0 "$XVFB_PID" 2>/dev/null || return 1
  # A window manager gives the windows their frames and close boxes, and moves the focus;
  # without it the keys it handles (Alt+F4) and the focus of a new dialog go nowhere.
  if ! command -v openbox >/dev/null; then
    [ "${CI:-}" = true ] && fail "missing in CI: openbox (Debian: openbox)"
    return 0
  fi
  HOME="$WORK" openbox --sm-disable >"$WORK/wm.log" 2>&1 &
  WM_PID=$!
  for _ in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$WM_PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Journeys run side by side, and a display server may lose its number to one beside it (the
# window manager then finds no display): the pair is started again, until both answer.
start_display() {
  for _ in 1 2 3 4 5; do
    try_display && return 0
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait $WM_PID $XVFB_PID 2>/dev/null || true
    WM_PID=""
    XVFB_PID=""
  done
  fail "no display came up: $(tail -2 "$WORK/xvfb.log") $(tail -2 "$WORK/wm.log" 2>/dev/null)"
}

# Waits until the window manager has taken the window $1 (given it a frame).
wait_managed() {
  [ -n "$WM_PID" ] || return 0
  for _ in $(seq 1200); do
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && return 0
    sleep 0.05
  done
  fail "the window manager did not take window $1"
}

start_korvel() {
  (cd "$APP" && QT_QPA_PLATFORM=xcb LANG=${KORVEL_LANG:-ru_RU.UTF-8} exec ./korvel "$@") >"$WORK/korvel.log" 2>&1 &
  KORVEL_PID=$!
}

# Starts the display and the program, and gives the main window the keyboard; its id is left
# in $main.
open_main_window() {
  start_display
  start_korvel
  main=$(wait_window '^Korvel: ')
  wait_managed "$main"
  focus "$main"
}

# Answers «Нет» to the question shown: the focus goes from «Да» to it. A question takes no Escape.
answer_no() { key Tab space; }

# File -> Open with No to the question about saving, then the path $1 typed into the real
# open dialog; Return is the caller's.
open_in_dialog() {
  command_key "$main" ctrl+o
  local question
  question=$(wait_dialog "$main")
  answer_no # do not save the document shown
  wait_dialog "$main" "$question" >/dev/null
  type_text "$1"
}

# Waits until a visible window's title matches the extended regex $1 (up to 60 s, as a program
# starting on a loaded machine of two cores may take); prints its id.
wait_window() {
  local pattern=$1 id
  for _ in $(seq 1200); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$KORVEL_PID" 2>/dev/null || fail "korvel ended while waiting for \"$pattern\""
    sleep 0.05
  done
  fail "no window titled \"$pattern\""
}

window_title() { xdotool getwindowname "$1"; }

# Waits until window $1 is titled $2: a large file may still be loading when the focus is back.
wait_title() {
  for _ in $(seq 1200); do
    [ "$(window_title "$1" 2>/dev/null || true)" = "$2" ] && return 0
    expect_running
    sleep 0.05
  done
  fail "window titled \"$(window_title "$1")\", expected \"$2\""
}

# Waits until file $1 has the bytes of file $2, as a save in progress finishes.
wait_same_bytes() {
  for _ in $(seq 1200); do
    cmp -s "$1" "$2" && return 0
    expect_running
    sleep 0.05
  done
  fail "$(basename "$1") differs from $(basename "$2")"
}

. "$(dirname "${BASH_SOURCE[0]}")/../support/keyboard.sh"
focus() { focus_with windowfocus "$1"; }

key() { xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 30 -- "$1"; }

shot() { import -window root "$SHOTS/$JOURNEY-$1.png"; }
# The screen's pixels, as a hash (a PNG's own bytes carry the time it was taken).
screen_hash() { import -window root rgb:- | md5sum | cut -d' ' -f1; }
# Once the screen has changed from what `screen_hash` gave as $2 and then stayed the same for
# two looks in a row, takes shot $1: for a picture of what a key brought up, nothing judged.
shot_when_still() {
  local before=$2 last="" now
  screen_still() {
    now=$(screen_hash)
    [ "$now" != "$before" ] && [ "$now" = "$last" ] && return 0
    last=$now
    return 1
  }
  wait_until "the screen never settled after a change" screen_still
  shot "$1"
}

# Waits until the program has ended; fails when it has not within 60 s.
wait_exit() {
  for _ in $(seq 1200); do
    kill -0 "$KORVEL_PID" 2>/dev/null || { KORVEL_PID=""; return 0; }
    sleep 0.05
  done
  fail "korvel is still running"
}

expect_running() { kill -0 "$KORVEL_PID" 2>/dev/null || fail "korvel has ended"; }

# Waits up to 60 s for $1 to hold the bytes $2 (printf escapes): a save under a loaded
# machine may land long after the keys that asked for it.
expect_bytes() {
  local file=$1 expected actual=""
  expected=$(printf -- "$2" | od -An -tx1 | tr -s ' \n' ' ')
  for _ in $(seq 600); do
    [ -f "$file" ] && actual=$(od -An -tx1 <"$file" | tr -s ' \n' ' ')
    [ "$actual" = "$expected" ] && return 0
    sleep 0.1
  done
  [ -f "$file" ] || fail "$file does not exist"
  fail "bytes of $file are [$actual], expected [$expected]"
}

# Waits until a window other than $1 (and the windows named after it: a dialog that has closed
# may still be active for a moment) is active and has the keyboard; prints its id. Keys sent
# before the X server hands the keyboard over go to no window. Up to 60 s: on a loaded machine
# of two cores the window manager may take many seconds to hand a new window the focus.
wait_dialog() {
  local main=$1 id
  shift
  for _ in $(seq 1200); do
    id=$(xdotool getactivewindow 2>/dev/null || true)
    if [ -n "$id" ] && [ "$id" != "$main" ] && [[ " $* " != *" $id "* ]] \
      && [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  fail "no dialog opened over the main window"
}

# Waits until the main window $1 has the focus again: active, and the keyboard's.
wait_back() { wait_keyboard "$1"; }

# Waits until the running program has brought about what the command after $1 checks;
# fails saying $1 when it has not within 60 s (or $WAIT_TRIES tries of 0.05 s).
wait_until() {
  local what=$1
  shift
  for _ in $(seq "${WAIT_TRIES:-1200}"); do
    "$@" && return 0
    expect_running
    sleep 0.05
  done
  fail "$what"
}

# True when a recovery copy in $RECOVERY holds the text $1 (the copy's bytes on disk): the
# whole text of a copy, or, for a large script, what its journal of edits inserted (each key's
# insertion a record of its own: a kind byte, the position and length as 64-bit numbers).
copy_holds() {
  perl -e '
    my $want = shift;
    for my $file (@ARGV) {
      open my $in, "<:raw", $file or next;
      local $/;
      my $bytes = <$in>;
      my $at = index($bytes, "\n\n");
      next if $at < 0;
      my ($head, $body) = (substr($bytes, 0, $at), substr($bytes, $at + 2));
      if ($head =~ /^kind: journal$/m) {
        my ($inserted, $pos) = ("", 0);
        while ($pos + 17 <= length $body) {
          my ($kind, undef, $length) = unpack("a1 q< q<", substr($body, $pos, 17));
          $pos += 17;
          next unless $kind eq "+";
          $inserted .= substr($body, $pos, $length);
          $pos += $length;
        }
        $body = $inserted;
      }
      exit 0 if index($body, $want) >= 0;
    }
    exit 1' -- "$1" "$RECOVERY"/*.korvel 2>/dev/null
}
wait_copy_with() {
  wait_until "the text \"$1\" has not reached the program: no recovery copy holds it" copy_holds "$1"
  [ "$1" != "$TYPED" ] || TYPED=""
}

# Types $1 into the program's text (the pane must have the keyboard). Keys typed are events in
# the X server's queue until the program takes them, and a character the keymap lacks is bound
# by xdotool only for the moment: the next command_key waits until the text is in the program,
# that is until a recovery copy holds $1 (or $2, where that is what the typing makes there).
type_in() {
  type_text "$1"
  TYPED=${2:-$1}
}
TYPED=""

# Waits until window $1 has the keyboard: active, and the X server's focus.
wait_keyboard() {
  for _ in $(seq 1200); do
    [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$1" ] \
      && [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ] && return 0
    sleep 0.05
  done
  fail "window $1 ($(window_title "$1" 2>/dev/null || true)) did not get the keyboard"
}

# The one step before every command key: waits until the text typed last with type_in has
# reached the program (a recovery copy holds it) and window $1 has the keyboard, then presses
# the keys after $1. Never a fixed pause: on a loaded machine of two cores either may take
# seconds.
command_key() {
  local window=$1
  shift
  if [ -n "$TYPED" ]; then
    wait_copy_with "$TYPED"
    TYPED=""
  fi
  wait_keyboard "$window"
  key "$@"
}

# Ends the program as kill -9 does: no chance to tidy anything.
kill_korvel() {
  kill -9 "$KORVEL_PID"
  wait "$KORVEL_PID" 2>/dev/null || true
  KORVEL_PID=""
}

# Waits until the running program offers a copy: it holds the copy's lock while its bar shows.
offering() { grep -qx -- "$KORVEL_PID" "$RECOVERY"/*.lock 2>/dev/null; }
wait_offered() { wait_until "no copy offered" offering; }

gone() { [ ! -e "$1" ]; }

# Kills the program (kill -9) and starts it again; waits until the new one, in window $main,
# offers the copy the killed one left, whose file is left in $offered.
restart_after_kill() {
  kill_korvel
  offered=$(ls "$RECOVERY"/*.korvel)
  start_korvel
  main=$(wait_window '^Korvel: ')
  focus "$main"
  wait_offered
}
dialog_open() { [ "$(xdotool getactivewindow 2>/dev/null || true)" != "$main" ]; }

# Presses the keys $1 until the command after them holds (10 s each time, three times): a
# Cyrillic key that xdotool binds only for the moment may reach the program once the binding
# is gone again, and then does nothing at all.
press_until() {
  local keys=$1
  shift
  for _ in 1 2 3; do
    key "$keys"
    for _ in $(seq 200); do
      "$@" && return 0
      expect_running
      sleep 0.05
    done
  done
  fail "$keys did nothing"
}

# Exit (Ctrl+X) and No to saving the untitled text; waits until the program has ended.
quit_without_saving() {
  command_key "$main" ctrl+x
  wait_dialog "$main" >/dev/null
  answer_no
  wait_exit
}

settings() { printf '%s\r\n%s\r\n%s\r\n' "$1" "$2" "$3" >"$APP/Korvel.ini"; }

finish() { echo "PASS ($JOURNEY)"; }

# The centre "X Y" of window $1's frame, as the window manager drew it around the client.
frame_centre() {
  local extents
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  xwininfo -id "$1" | awk -v e="${extents:-0,0,0,0}" '
    BEGIN {split(e, f, ",")}
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
    END {print int(x - f[1] + (w + f[1] + f[2]) / 2), int(y - f[3] + (h + f[3] + f[4]) / 2)}'
}

# Fails unless window $2's frame is centred on window $1's, to a few pixels: a resizable owner's
# frame has a grip at its bottom that a fixed dialog's lacks.
expect_centred_on() {
  local ox oy dx dy
  read -r ox oy <<<"$(frame_centre "$1")"
  read -r dx dy <<<"$(frame_centre "$2")"
  [ $((ox - dx)) -ge -3 ] && [ $((ox - dx)) -le 3 ] && [ $((oy - dy)) -ge -3 ] && [ $((oy - dy)) -le 3 ] ||
    fail "dialog centred at $dx,$dy, its owner at $ox,$oy"
}

# Writes $WORK/browser.sh, a browser setting: chromium with a window on the journey's screen,
# as the user's own browser (not a headless one, which may dump its page before a refresh's
# next page has come), left open until the journey ends or calls stop_browser.
chromium_setting() {
  local sandbox=""
  [ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
  mkdir -p "$WORK/profile"
  cat >"$WORK/browser.sh" <<SH
#!/bin/sh
echo \$\$ >"$WORK/browser.pid"
exec chromium --disable-gpu --no-first-run --no-default-browser-check --disable-background-networking \\
  --disable-component-update --disable-sync --password-store=basic --force-color-profile=srgb $sandbox \\
  --user-data-dir="$WORK/profile" --window-position=0,0 --window-size=800,500 "\$1" >"$WORK/chromium.log" 2>&1
SH
  chmod +x "$WORK/browser.sh"
}

# Waits (up to 60 s: the browser starts with the page) until the command after $1 succeeds.
wait_browser() { WAIT_TRIES=1200 wait_until "$@"; }

# The text of the page the browser shows, as a user copies it: all of it selected, copied.
copy_browser_page() {
  local window
  window=$(xdotool search --onlyvisible --class chromium 2>/dev/null | tail -n1) || return 1
  [ -n "$window" ] || return 1
  xdotool windowactivate --sync "$window" 2>/dev/null || return 1
  xdotool key ctrl+a ctrl+c
  xclip -o -selection clipboard >"$WORK/page.txt" 2>/dev/null
}

# Ends the browser the journey's setting started, and waits until its window is gone.
stop_browser() {
  [ -s "$WORK/browser.pid" ] || return 0
  local pid
  pid=$(cat "$WORK/browser.pid")
  rm -f "$WORK/browser.pid"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}
