#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A start with a recovery copy pending, in a private X server with a window manager: for each
# script, Korvel opens it, a key is typed, the copy is awaited and the program killed (kill -9),
# as a crash leaves it; then starts with that copy left and starts without it alternate, each
# timed from the process's start to the main window shown, answering and idle (xwatch: the
# recovery bar's showing counts, when it comes after the window). The copy is a journal past
# 10 MB, so its check compares the script on disk with the one it was made from (dated an hour
# back before the open): from its stamp while the script is as it was, by reading it once its
# stamp has changed (touched after the kill, its bytes the same).
# Prints a Markdown table of medians.
#
#   recovery_start.sh KORVEL XWATCH FILE...
. "$(dirname "$0")/../tests/e2e/lib.sh" "$1"
XWATCH=$(realpath "$2")
shift 2
RUNS=${KORVEL_BENCH_RUNS:-5}
settings "$WORK/www" "$WORK/cgi/" "true "
mkdir -p "$WORK/cgi"
start_display

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2fx", a / b}'; }
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
}
launch_ms() {
  local fields ms pid
  fields=$(cd "$APP" && "$XWATCH" launch 'Korvel: ' env QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 ./korvel)
  read -r ms pid _ <<<"$fields"
  stop "$pid"
  echo "$ms"
}

echo "### A start with a recovery copy pending (ms from the start to the window shown and answering; median of $RUNS alternated)"
echo
echo "| script | size MB | script since the copy | with the copy | without | with / without |"
echo "| --- | --- | --- | --- | --- | --- |"
launch_ms >/dev/null # warm-up
for file in "$@"; do
 for since in "as it was" "touched"; do
  script="$WORK/cgi/$(basename "$file")"
  cp "$file" "$script"
  touch -d '1 hour ago' "$script"
  rm -rf "$RECOVERY"
  start_korvel "$script"
  main=$(wait_window '^Korvel :')
  wait_managed "$main"
  focus "$main"
  type_in '#'
  wait_copy_with '#'
  kill_korvel
  [ "$since" = "as it was" ] || touch "$script"
  with=() without=()
  for _ in $(seq "$RUNS"); do
    with+=("$(launch_ms)")
    mv "$RECOVERY" "$RECOVERY.aside"
    without+=("$(launch_ms)")
    rm -rf "$RECOVERY"
    mv "$RECOVERY.aside" "$RECOVERY"
  done
  w=$(printf '%s\n' "${with[@]}" | median)
  wo=$(printf '%s\n' "${without[@]}" | median)
  echo "| $(basename "$file") | $(( $(stat -c %s "$file") / 1048576 )) | $since | $w | $wo | $(ratio "$w" "$wo") |"
  rm -f "$script"
 done
done
echo
finish >/dev/null
