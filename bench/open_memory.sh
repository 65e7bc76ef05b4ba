#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Memory of the real program opening a large script: Korvel started with the file on its command
# line (offscreen, its settings and caches in a folder of its own), its /proc/PID/status read
# every 20 ms until it has used no processor for a second once the file is in (the load and
# the recovery keeper's work after it both done). Prints, for each file, the peak resident size
# (VmHWM) during the load, the resident size (VmRSS) after it, and both as multiples of the
# file, beside a start with no file.
#
#   open_memory.sh KORVEL FILE...
. "$(dirname "$0")/../tests/e2e/lib.sh" "$1"
shift
settings "$WORK/www" "$WORK/cgi/" "true "

kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status" 2>/dev/null; }
cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.0f", kb / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2fx", a / b}'; }

# Starts Korvel on $1 (or on nothing) and leaves "peak-kB after-kB seconds" in $REPLY_FIELDS.
measure() {
  local pid last now idle=0 peak=0 rss=0 start
  start=$(date +%s%N)
  (cd "$APP" && exec env QT_QPA_PLATFORM=offscreen LANG=ru_RU.UTF-8 ./korvel "$@" >/dev/null 2>&1) &
  pid=$!
  KORVEL_PID=$pid
  last=$(cpu "$pid")
  # Idle for 50 samples in a row (a second), and past its first second of life.
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.02
    now=$(cpu "$pid") || break
    peak=$(kb "$pid" VmHWM); rss=$(kb "$pid" VmRSS)
    if [ "$now" = "$last" ]; then idle=$((idle + 1)); else idle=0; fi
    last=$now
    [ "$idle" -ge 50 ] && [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 1000 ] && break
  done
  REPLY_FIELDS="$peak $rss $(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e9 - 1}')"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  KORVEL_PID=""
}

measure
read -r empty_peak empty_rss _ <<<"$REPLY_FIELDS"
echo "### Memory of the whole program opening a script (MB; peak: VmHWM, after: VmRSS once idle)"
echo
echo "| file | size MB | peak | after | peak / file | after / file | busy for (s) |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
echo "| (none) | 0 | $(mb "$empty_peak") | $(mb "$empty_rss") | | | |"
for file in "$@"; do
  file=$(realpath "$file")
  size=$(( $(stat -c %s "$file") / 1024 ))
  measure "$file"
  read -r peak rss busy <<<"$REPLY_FIELDS"
  echo "| $(basename "$file") | $(mb "$size") | $(mb "$peak") | $(mb "$rss") | $(ratio "$peak" "$size") |" \
       "$(ratio "$rss" "$size") | $busy |"
done
echo
finish >/dev/null
