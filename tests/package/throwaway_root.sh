#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command as root in a throwaway copy of this machine: a mount namespace of its own
# whose / is an overlay over the real one, so that whatever the command installs, removes or
# writes (the package database above all) goes to a scratch folder removed afterwards, and
# the machine is left as it was. The folder $KEEP (for the command's results) is the real one.
# An overlay of / rather than a `dpkg --root` tree: the package is installed with apt and its
# real dependencies, as a user installs it, with nothing to unpack beforehand.
#
#   KEEP=FOLDER throwaway_root.sh COMMAND [ARGUMENTS...]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "throwaway_root.sh: run as root" >&2; exit 2; }
keep=$(realpath "${KEEP:?KEEP names the folder the command may write for real}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvel-throwaway-root.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
unshare --mount --propagation private --fork -- bash -s "$scratch" "$keep" "$@" <<'INSIDE'
set -euo pipefail
scratch=$1 keep=$2
shift 2
root=$scratch/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
for fs in proc sys dev; do mount --rbind "/$fs" "$root/$fs"; done
mkdir -p "$root$keep"
mount --bind "$keep" "$root$keep"
exec chroot "$root" "$@"
INSIDE
