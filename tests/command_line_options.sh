#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program's --help, --version and a refused option, with no display at all: each is
# answered on the terminal, in the locale's language, and the program ends without a window.
#   command_line_options.sh PATH-TO-KORVEL
set -euo pipefail
korvel=${1:?usage: command_line_options.sh PATH-TO-KORVEL}
fail() { echo "FAIL (command line): $*" >&2; exit 1; }
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL -u LC_MESSAGES "$@"; }

out=$(bare LANG=C.UTF-8 timeout 20 "$korvel" --help) || fail "--help ended with $?"
grep -q '^Usage: korvel \[OPTION\.\.\.\] \[--\] \[FILE\]$' <<<"$out" || fail "--help said [$out]"
out=$(bare LANG=ru_RU.UTF-8 timeout 20 "$korvel" --help) || fail "--help in Russian ended with $?"
grep -q '^Использование: korvel' <<<"$out" || fail "--help in Russian said [$out]"
out=$(bare LANG=C.UTF-8 timeout 20 "$korvel" --version) || fail "--version ended with $?"
grep -qx 'Korvel [0-9]*\.[0-9]*\.[0-9]*' <<<"$out" || fail "--version said [$out]"
status=0
err=$(bare LANG=C.UTF-8 timeout 20 "$korvel" --frobnicate 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "an unknown option ended with $status, not 2"
grep -qF "'--frobnicate'" <<<"$err" || fail "the refusal [$err] does not name the option"
echo "PASS (command line)"
