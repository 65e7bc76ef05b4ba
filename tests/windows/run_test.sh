#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one cross-built Windows program of the test suite under Wine: ctest's emulator for the
# Windows build.
#
#   run_test.sh WINEPREFIX DLL-FOLDER PROGRAM.exe [ARGUMENTS...]
#
# The Wine prefix is made once per build folder and shared by the tests (made under a lock, as
# ctest may start several at once). Qt's and the MinGW runtime's DLLs come from DLL-FOLDER.
# Wine hides QT_* variables from Windows programs, so each is passed again as WINEQT_*. A Qt
# Test program without a console writes its report to the debugger: it goes to a file here,
# printed afterwards.
set -uo pipefail
prefix=${1:?usage: run_test.sh WINEPREFIX DLL-FOLDER PROGRAM.exe [ARGUMENTS...]}
dlls=${2:?}
program=${3:?}
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=wine_env.sh
. "$here/wine_env.sh"
wine_prefix "$prefix"
# A Russian Windows, as Korvel's users have: code page 1251, Russian system texts.
export LC_ALL=ru_RU.UTF-8
export WINEPATH="Z:${dlls//\//\\}"
# Offscreen, Qt for Windows reads fonts from one folder, not from the system: Liberation Sans,
# the design font's stand-in, as on the Linux build, so that texts are measured in a real font.
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-Z:/usr/share/fonts/truetype/liberation2}
for name in $(compgen -e); do
  case "$name" in QT_*) export "WINE$name=${!name}" ;; esac
done

# The program's own output goes to a file too: a wineserver that it starts inherits its
# descriptors, and on ctest's pipe would hold this test open until the last test of the prefix
# ended.
report=$(mktemp "${TMPDIR:-/tmp}/korvel-test.XXXXXX")
output=$(mktemp "${TMPDIR:-/tmp}/korvel-output.XXXXXX")
trap 'rm -f "$report" "$output"' EXIT
case "$(basename "$program")" in
  tst_*)
    "$KORVEL_WINE" "$program" "$@" -o "$report,txt" >"$output" 2>&1 </dev/null &
    pid=$!
    # Wine 8 now and then never ends a process that used sockets: all its tests have run and
    # reported, and its last thread waits on the wineserver in ExitProcess. Once the report is
    # complete, a program still there after 20 s is stopped, and the report's totals decide.
    status=""
    while kill -0 "$pid" 2>/dev/null; do
      if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of ' "$report" 2>/dev/null; then
        for _ in $(seq 200); do
          kill -0 "$pid" 2>/dev/null || break
          sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
          kill -9 "$pid"
          wait "$pid" 2>/dev/null
          echo "run_test.sh: $(basename "$program") did not end after its last test; stopped, its report decides" >&2
          grep -qE '^Totals: [0-9]+ passed, 0 failed' "$report" && status=0 || status=1
        fi
        break
      fi
      sleep 0.2
    done
    if [ -z "$status" ]; then
      wait "$pid"
      status=$?
    fi ;;
  *) "$KORVEL_WINE" "$program" "$@" >"$output" 2>&1 </dev/null; status=$? ;;
esac
cat "$output"
[ -f "$report" ] && cat "$report"
exit "$status"
