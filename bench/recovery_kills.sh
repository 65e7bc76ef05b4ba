#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program killed (kill -9) at random moments while it types on and writes copies:
# every copy it leaves must read back whole, and the newest must hold the text typed more than
# two seconds before the kill. Prints one Markdown row. Never part of the test suite.
#
#   bench/recovery_kills.sh PATH-TO-KORVEL [TRIALS]     (default 50)
. "$(dirname "$0")/../tests/e2e/lib.sh"
trials=${2:-50}
check="$WORK/check.py"
cat >"$check" <<'PY'
import hashlib, sys
# Each copy: a header of "name: value" lines after the first, a blank line, then the body,
# whose size and SHA-256 the header gives. Prints the newest copy's body, or fails.
bodies = []
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    head, sep, body = data.partition(b'\n\n')
    fields = dict(line.split(b': ', 1) for line in head.split(b'\n')[1:])
    assert sep and head.startswith(b'Korvel recovery 1\n'), path + ': no header'
    assert int(fields[b'body-size']) == len(body), path + ': cut short'
    assert hashlib.sha256(body).hexdigest().encode() == fields[b'body-sha256'], path + ': checksum'
    if not path.endswith('.prev'):
        bodies.append(body)
sys.stdout.buffer.write(bodies[0] if bodies else b'')
PY
mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
start_display
whole=0 stale=0 none=0
text=$(printf 'w%03d ' $(seq 1 400))
for trial in $(seq "$trials"); do
  rm -rf "$RECOVERY"
  start_korvel
  main=$(wait_window '^Korvel: ')
  focus "$main"
  xdotool type --delay 15 -- "$text" &
  typist=$!
  started=$(date +%s.%N)
  sleep "$(awk -v r=$RANDOM 'BEGIN {printf "%.2f", 0.5 + r % 400 / 100}')"
  killed=$(date +%s.%N)
  kill_korvel
  kill "$typist" 2>/dev/null || true
  wait "$typist" 2>/dev/null || true
  shopt -s nullglob
  copies=("$RECOVERY"/*.korvel "$RECOVERY"/*.korvel.prev)
  shopt -u nullglob
  if [ ${#copies[@]} -eq 0 ]; then
    none=$((none + 1))
    continue
  fi
  body=$(python3 "$check" "${copies[@]}") || fail "trial $trial: a copy does not read back: $(ls -l "$RECOVERY")"
  whole=$((whole + 1))
  # What xdotool had typed two seconds before the kill, at 15 ms a character at the least.
  typed=$(awk -v s="$started" -v k="$killed" 'BEGIN {n = int((k - s - 2) / 0.015); print (n > 0 ? n : 0)}')
  [ ${#body} -ge $((typed < ${#text} ? typed : ${#text})) ] || stale=$((stale + 1))
done
echo "| kills | copies read back whole | trials with no copy yet | newest copy short of the text typed 2 s before |"
echo "| --- | --- | --- | --- |"
echo "| $trials | $whole | $none | $stale |"
