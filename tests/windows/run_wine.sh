#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the Windows layer's test program under Wine, in a private Wine folder made for the run.
set -euo pipefail
program=${1:?usage: run_wine.sh WINTEST.EXE}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvel-wine.XXXXXX")
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
"$wine" "$program"
