#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Apache httpd with suEXEC in a throwaway copy of this machine, for ApacheCgi: a mount
# namespace of its own (started by `unshare --mount`) whose / is an overlay over the real one,
# so that the folders suEXEC insists on (scripts under /var/www, its log in /var/log/apache2)
# are made there only and vanish with it. The test's CGI folder appears as
# /var/www/korvel/cgi-bin, and the server's own folder (configuration, error log) at its
# real path.
#
#   unshare --mount --propagation private --fork -- suexec_root.sh SCRATCH CGI SERVER_ROOT COMMAND...
set -euo pipefail
scratch=$1 cgi=$2 server=$3
shift 3
root=$scratch/root
mkdir -p "$scratch/upper" "$scratch/work" "$root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
for fs in proc sys dev; do mount --rbind "/$fs" "$root/$fs"; done
mkdir -p "$root/var/www/korvel/cgi-bin" "$root/var/log/apache2" "$root$server"
mount --bind "$cgi" "$root/var/www/korvel/cgi-bin"
mount --bind "$server" "$root$server"
exec /usr/sbin/chroot "$root" "$@"
