#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the Windows layer's test program under Wine, in a private Wine folder made for the run.
set -euo pipefail
program=${1:?usage: run_wine.sh WINTEST.EXE}
. "$(cd "$(dirname "$0")" && pwd)/wine_env.sh"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvel-wine.XXXXXX")
trap 'WINEPREFIX="$prefix" "$(dirname "$KORVEL_WINE")/wineserver" -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" DISPLAY=
"$KORVEL_WINE" "$program"
