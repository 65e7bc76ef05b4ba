#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program as an unprivileged user, so that the cases root would pass anyway (a
# read-only file, a read-only folder, a folder without search permission) really run, in CI
# too. Usage: run_unprivileged.sh PROGRAM [HELPER...] -- [ARGUMENTS...]
# As root, the program and its helpers are copied into a fresh folder that user may read (the
# build folder may be one only root can enter) and run there by setpriv as nobody, with a
# home and a temporary folder of that user's own. Run by anyone else, it runs the program as is.
set -euo pipefail

files=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  files+=("$1")
  shift
done
[ $# -gt 0 ] && shift
[ ${#files[@]} -gt 0 ] || { echo "usage: $0 PROGRAM [HELPER...] -- [ARGUMENTS...]" >&2; exit 2; }
export KORVEL_TEST_UNPRIVILEGED=1

if [ "$(id -u)" -ne 0 ]; then
  exec "${files[0]}" "$@"
fi

user=nobody
group=$(id -gn "$user")
place=$(mktemp -d "${TMPDIR:-/tmp}/korvel-unprivileged.XXXXXX")
trap 'rm -rf "$place"' EXIT
chmod 755 "$place"
install -m 755 "${files[@]}" "$place/"
mkdir "$place/home" "$place/tmp"
chown "$user:$group" "$place/home" "$place/tmp"
cd "$place"
setpriv --reuid="$user" --regid="$group" --clear-groups \
  env HOME="$place/home" TMPDIR="$place/tmp" XDG_CACHE_HOME="$place/home/.cache" \
  "$place/$(basename "${files[0]}")" "$@"
