#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The preview server against Apache's CGI (apache2-bin, mod_cgid, the event MPM) on the same
# small script, with 10, 50 and 200 clients at once; and Exit's time with 200 slow clients
# holding connections. Prints bench_connections' Markdown table. Never part of the tests.
# Given the attacker's program (build/tests/connection_holder), also another user's attacks on
# the preview server and, given bench_mhd_server, on its libmicrohttpd prototype (that
# library's connection limit at 256 as the preview's cap, then at 4000, no cap at all).
#
#   bench/preview_vs_apache.sh BENCH_CONNECTIONS [CONNECTION_HOLDER [BENCH_MHD_SERVER]]
set -euo pipefail
program=${1:?usage: $0 path/to/bench_connections [path/to/connection_holder [path/to/bench_mhd_server]]}
holder=${2:-}
mhd=${3:-}
modules=/usr/lib/apache2/modules
[ -x /usr/sbin/apache2 ] && [ -f "$modules/mod_cgid.so" ] || { echo "apache2-bin is not installed" >&2; exit 2; }
place=$(mktemp -d "${TMPDIR:-/tmp}/korvel-apache.XXXXXX")
chmod 755 "$place"
trap 'kill "$(cat "$place/httpd.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$place"' EXIT
mkdir "$place/cgi"
printf '#!/usr/bin/perl\nprint "Content-Type: text/plain\\n\\nhello\\n";\n' >"$place/cgi/small.cgi"
chmod 755 "$place/cgi" "$place/cgi/small.cgi"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=""
[ "$(id -u)" -eq 0 ] && user="User nobody
Group $(id -gn nobody)"
cat >"$place/httpd.conf" <<CONF
ServerRoot $place
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $place/httpd.pid
ErrorLog $place/error.log
ScriptSock $place/cgid.sock
$user
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule alias_module $modules/mod_alias.so
LoadModule cgid_module $modules/mod_cgid.so
ScriptAlias /cgi-bin/ $place/cgi/
<Directory $place/cgi>
  Require all granted
</Directory>
CONF
/usr/sbin/apache2 -f "$place/httpd.conf" -k start
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$port/cgi-bin/small.cgi" >/dev/null 2>&1 && break
  sleep 0.1
done
"$program" "$port" /cgi-bin/small.cgi
if [ -n "$holder" ]; then
  echo
  echo "Another user's attacks on the preview server:"
  echo
  "$program" attacks "$holder" korvel
  if [ -n "$mhd" ]; then
    for limit in 256 4000; do
      echo
      echo "The same on the libmicrohttpd prototype, connection limit $limit, idle timeout 5 s:"
      echo
      "$program" attacks "$holder" "$mhd" "$limit" 5
    done
  fi
fi
