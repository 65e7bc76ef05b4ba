# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the journeys: gives a window the keyboard with `xdotool WAY --sync` (windowfocus,
# or windowactivate where the window's owner must be asked, as Wine must), and returns only once
# the X server says the window has it. Keys sent after that reach the program after its focus
# event, in order, however busy the machine: no pause is needed after it or after a key.
#
#   focus_with WAY WINDOW      (the journey defines `fail`)
focus_with() {
  local way=$1 window=$2
  for _ in $(seq 200); do
    xdotool "$way" --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && return 0
    sleep 0.05
  done
  fail "window $window never took the keyboard"
}
