#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Publish from the Windows build under Wine to Debian's OpenSSH on a loopback port: the
# cross-built libssh with mbedTLS logs in with an Ed25519 key, checks the host key against a
# known_hosts given by its Windows path, uploads with LF line ends and mode 755; a changed host
# key is refused and nothing is written.
#
#   publish.sh PUBLISH_CHILD.exe WINEPREFIX DLL-FOLDER
set -euo pipefail
child=${1:?usage: publish.sh PUBLISH_CHILD.exe WINEPREFIX DLL-FOLDER}
wine_prefix=${2:?}
dlls=${3:?}
here="$(cd "$(dirname "$0")" && pwd)"
[ -x /usr/sbin/sshd ] || { echo "SKIP: no /usr/sbin/sshd (Debian: openssh-server)"; exit 0; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-wine-publish.XXXXXX")
chmod 755 "$work"
. "$here/../support/sshd.sh"
trap 'stop_sshd; rm -rf "$work"' EXIT
fail() { echo "FAIL (wine publish): $*" >&2; exit 1; }
windows_path() { echo "Z:${1//\//\\}"; }

start_sshd "$work/server" || fail "no sshd"
printf '#!/usr/bin/perl\r\nprint "ok";\r\n' >"$work/hello.cgi"
publish() {
  bash "$here/run_test.sh" "$wine_prefix" "$dlls" "$child" 127.0.0.1 "$SSHD_PORT" "$(id -un)" \
    "$work/server/www" "$(windows_path "$work/server/user_key")" "$(windows_path "$work/hello.cgi")" \
    "$(windows_path "$work/known_hosts")"
}

# A changed host key: refused, nothing on the server.
known_hosts_line "$work/server" other_host_key >"$work/known_hosts"
if output=$(publish 2>&1); then fail "published past a changed host key"; fi
# The program's message is in the ANSI code page, 1251 for a Russian Windows.
output=$(iconv -f cp1251 -t utf-8 <<<"$output" 2>/dev/null || echo "$output")
grep -q "ключ сервера 127.0.0.1:$SSHD_PORT изменился" <<<"$output" || fail "no warning about the changed key: $output"
[ -z "$(ls -A "$work/server/www")" ] || fail "written past a changed key: $(ls -A "$work/server/www")"

# The right key: published, LF line ends, mode 755, no temporary file left.
known_hosts_line "$work/server" >"$work/known_hosts"
output=$(publish 2>&1) || fail "publish failed: $output"
[ "$(od -An -tx1 <"$work/server/www/hello.cgi")" = "$(printf '#!/usr/bin/perl\nprint "ok";\n' | od -An -tx1)" ] ||
  fail "the server's copy is [$(cat -A "$work/server/www/hello.cgi")]"
[ "$(stat -c %a "$work/server/www/hello.cgi")" = 755 ] || fail "mode $(stat -c %a "$work/server/www/hello.cgi")"
[ "$(ls -A "$work/server/www")" = hello.cgi ] || fail "left on the server: $(ls -A "$work/server/www")"
echo "PASS (wine publish)"
