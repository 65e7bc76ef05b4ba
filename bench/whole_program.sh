#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program as a person meets it, in a private X server with a window manager:
#  - start-up: process start to the main window shown and answering, Korvel against a bare
#    QScintilla window;
#  - open: Return in the real open dialog to the script shown and the program answering
#    again, Korvel against SciTE showing the same file less SciTE showing an empty one;
#  - memory: peak resident size after the open less the resident size before it;
#  - save: Ctrl+S in the open script to the new file renamed over the old one and the program
#    ready, against `dd conv=fdatasync` writing the same bytes.
# Ready is shown, answering the window manager's pings and then idle for 300 ms (xwatch).
# Every figure is a median of alternated runs.
# Prints Markdown tables.
#
#   whole_program.sh KORVEL BARE_WINDOW XWATCH FOLDER FILE...
. "$(dirname "$0")/../tests/e2e/lib.sh" "$1"
BARE=$(realpath "$2")
XWATCH=$(realpath "$3")
FOLDER=$(realpath "$4")
shift 4
FILES=(); for f in "$@"; do FILES+=("$(realpath "$f")"); done
RUNS=${KORVEL_BENCH_RUNS:-5}

settings "$WORK/www" "$WORK/cgi/" "true "
start_display

# SciTE reads each script in its own encoding, as Korvel does.
scite_code_page() {
  case "$1" in
    *cp1251*) echo 'code.page=1251' ;;
    *) echo 'code.page=65001' ;;
  esac >"$WORK/.SciTEUser.properties"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2fx", a / b}'; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.0f", kb / 1024}'; }

# Runs xwatch; leaves "ms pid rss hwm" in $REPLY_FIELDS.
watch() { REPLY_FIELDS=$("$XWATCH" "$@"); }
stop() { kill "$1" 2>/dev/null || true; wait_gone "$1"; }
wait_gone() { for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done; kill -9 "$1" 2>/dev/null || true; }

startup() {
  local korvel_times=() bare_times=()
  for _ in $(seq "$RUNS"); do
    (cd "$APP" && watch launch 'Korvel: ' env QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 ./korvel && echo "$REPLY_FIELDS") >"$WORK/k"
    read -r ms pid _ <"$WORK/k"; korvel_times+=("$ms"); stop "$pid"
    watch launch 'bare-qscintilla' env QT_QPA_PLATFORM=xcb "$BARE"
    read -r ms pid _ <<<"$REPLY_FIELDS"; bare_times+=("$ms"); stop "$pid"
  done
  local k b
  k=$(printf '%s\n' "${korvel_times[@]}" | median)
  b=$(printf '%s\n' "${bare_times[@]}" | median)
  echo "### Start-up to the main window shown and answering (ms, median of $RUNS)"
  echo
  echo "| Korvel | bare QScintilla window | Korvel / bare |"
  echo "| --- | --- | --- |"
  echo "| $k | $b | $(ratio "$k" "$b") |"
  echo
}

# Korvel started and FILE opened in it: Ctrl+O, No to the save question, the path typed,
# Return timed (xwatch's fields in $REPLY_FIELDS); its pid in KORVEL_PID, its resident memory
# before the open in RSS_BEFORE.
korvel_with_file() {
  local file=$1
  (cd "$APP" && watch launch 'Korvel: ' env QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 ./korvel && echo "$REPLY_FIELDS") >"$WORK/k"
  read -r _ KORVEL_PID RSS_BEFORE _ <"$WORK/k"
  main=$(wait_window '^Korvel: ')
  focus "$main"
  open_in_dialog "$file"
  sleep 0.3
  watch key Return "$(basename "$file")"
}

korvel_open() {
  korvel_with_file "$1"
  read -r ms _ rss_after hwm <<<"$REPLY_FIELDS"; [ -n "${KORVEL_BENCH_DEBUG:-}" ] && echo "before $RSS_BEFORE after $rss_after peak $hwm" >&2
  echo "$ms $((hwm - RSS_BEFORE))"
  stop "$KORVEL_PID"
  KORVEL_PID=""
}

scite_open() {
  local file=$1 empty="$FOLDER/empty.pl"
  : >"$empty"
  scite_code_page "$file"
  watch launch "$(basename "$empty")" env HOME="$WORK" scite "$empty"
  read -r empty_ms pid empty_rss _ <<<"$REPLY_FIELDS"; stop "$pid"
  watch launch "$(basename "$file")" env HOME="$WORK" scite "$file"
  read -r ms pid _ hwm <<<"$REPLY_FIELDS"; stop "$pid"
  awk -v a="$ms" -v b="$empty_ms" -v h="$hwm" -v e="$empty_rss" 'BEGIN {printf "%.1f %d %.1f\n", a - b, h - e, a}'
}

opening() {
  echo "### Opening in the whole program (ms from Return to shown and answering; memory growth MB; median of $RUNS)"
  echo
  echo "| file | size MB | Korvel | SciTE less empty | Korvel / SciTE | Korvel memory | x file | SciTE memory | x file |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
  for file in "${FILES[@]}"; do
    local k_ms=() k_mem=() s_ms=() s_mem=()
    for _ in $(seq "$RUNS"); do
      read -r ms mem < <(korvel_open "$file"); k_ms+=("$ms"); k_mem+=("$mem")
      read -r ms mem _ < <(scite_open "$file"); s_ms+=("$ms"); s_mem+=("$mem")
    done
    local size km kmem sm smem
    size=$(( $(stat -c %s "$file") / 1024 ))
    km=$(printf '%s\n' "${k_ms[@]}" | median); kmem=$(printf '%s\n' "${k_mem[@]}" | median)
    sm=$(printf '%s\n' "${s_ms[@]}" | median); smem=$(printf '%s\n' "${s_mem[@]}" | median)
    echo "| $(basename "$file") | $(mb "$size") | $km | $sm | $(ratio "$km" "$sm") | $(mb "$kmem") |" \
         "$(ratio "$kmem" "$size") | $(mb "$smem") | $(ratio "$smem" "$size") |"
  done
  echo
}

# Ctrl+S over a copy of each file, open in Korvel, against dd writing the same bytes synced.
saving() {
  echo "### Saving in the whole program (ms from Ctrl+S to the file replaced and the program ready; median of $RUNS alternated)"
  echo
  echo "| file | size MB | dd conv=fdatasync | Korvel Ctrl+S | Korvel / dd | byte-identical |"
  echo "| --- | --- | --- | --- | --- | --- |"
  for file in "${FILES[@]}"; do
    local copy="$WORK/saves/$(basename "$file")" dd_ms=() k_ms=()
    mkdir -p "$WORK/saves"
    cp "$file" "$copy"
    korvel_with_file "$copy"
    for _ in $(seq "$RUNS"); do
      local start end
      start=$(date +%s%N)
      dd if="$file" of="$WORK/dd.pl" bs=1M conv=fdatasync status=none
      end=$(date +%s%N)
      dd_ms+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", (b - a) / 1e6}')")
      rm -f "$WORK/dd.pl"
      watch keyfile Control_L+s "$(basename "$file")" "$copy"
      read -r ms _ <<<"$REPLY_FIELDS"; k_ms+=("$ms")
    done
    stop "$KORVEL_PID"
    KORVEL_PID=""
    local d k same=no
    d=$(printf '%s\n' "${dd_ms[@]}" | median); k=$(printf '%s\n' "${k_ms[@]}" | median)
    cmp -s "$file" "$copy" && same=yes
    echo "| $(basename "$file") | $(mb $(( $(stat -c %s "$file") / 1024 ))) | $d | $k | $(ratio "$k" "$d") | $same |"
    rm -f "$copy"
  done
  echo
}

# One untimed start of each first, so that no figure pays for cold caches.
warm_up() {
  (cd "$APP" && watch launch 'Korvel: ' env QT_QPA_PLATFORM=xcb ./korvel && echo "$REPLY_FIELDS") >"$WORK/k"
  read -r _ pid _ <"$WORK/k"; stop "$pid"
  watch launch 'bare-qscintilla' env QT_QPA_PLATFORM=xcb "$BARE"; read -r _ pid _ <<<"$REPLY_FIELDS"; stop "$pid"
  scite_open "${FILES[0]}" >/dev/null
}

warm_up
case "${KORVEL_BENCH_ONLY:-}" in
  startup) startup ;;
  open) opening ;;
  save) saving ;;
  *) startup; opening; saving ;;
esac
shot "after-bench" || true
finish >/dev/null
