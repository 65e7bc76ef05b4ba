#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+F6 publishes the script to a real sshd on a loopback port: the target typed into its
# dialog the first time (the user's own Ed25519 key proposed), the server's fingerprint
# answered Yes in the real message box; the server's copy gets LF line ends and mode 755, the
# key lands in ~/.ssh/known_hosts, the local file keeps its CR LF.
. "$(dirname "$0")/lib.sh"

[ -x /usr/sbin/sshd ] || missing_part "no /usr/sbin/sshd (Debian: openssh-server)"
SERVER="$WORK/server"

unset SSH_AUTH_SOCK
mkdir -p "$HOME/.ssh" "$WORK/cgi"
chmod 755 "$WORK"
. "$(dirname "$0")/../support/sshd.sh"
trap 'stop_sshd; cleanup' EXIT
start_sshd "$SERVER" || fail "no sshd"
port=$SSHD_PORT
# The user's own key, which the dialog proposes.
cp "$SERVER/user_key" "$HOME/.ssh/id_ed25519"
cp "$SERVER/user_key.pub" "$HOME/.ssh/id_ed25519.pub"

settings "$WORK/www" "$WORK/cgi/" "browser "
printf '#!/usr/bin/perl\r\nprint "Content-Type: text/plain\\n\\nok";\r\n' >"$WORK/cgi/hello.cgi"
open_main_window
open_in_dialog "$WORK/cgi/hello.cgi"
key Return
wait_title "$main" "Korvel :$WORK/cgi/hello.cgi"
command_key "$main" ctrl+F6
wait_window '^Публикация$' >/dev/null
dialog=$(wait_dialog "$main")
type_text "127.0.0.1"
key Tab ctrl+a
type_text "$port"
key Tab
type_text "$(id -un)"
key Tab
type_text "$SERVER/www"
shot "target"
key Return
# The unknown server's fingerprint, asked in a message box over the main window.
wait_dialog "$main" "$dialog" >/dev/null
shot "fingerprint"
key Return # Yes
expect_bytes "$SERVER/www/hello.cgi" '#!/usr/bin/perl\nprint "Content-Type: text/plain\\n\\nok";\n'
[ "$(stat -c %a "$SERVER/www/hello.cgi")" = 755 ] || fail "mode $(stat -c %a "$SERVER/www/hello.cgi"), expected 755"
[ "$(ls -A "$SERVER/www")" = hello.cgi ] || fail "left on the server: $(ls -A "$SERVER/www")"
expect_bytes "$WORK/cgi/hello.cgi" '#!/usr/bin/perl\r\nprint "Content-Type: text/plain\\n\\nok";\r\n'
grep -q "^\[127.0.0.1\]:$port ssh-ed25519 $(cut -d' ' -f2 "$SERVER/host_key.pub")" "$HOME/.ssh/known_hosts" ||
  fail "the server's key is not in known_hosts: $(cat "$HOME/.ssh/known_hosts" 2>/dev/null)"
grep -q "host=127.0.0.1" "$XDG_CONFIG_HOME/korvel/korvel.conf" || fail "the target was not kept"
wait_back "$main"
shot "published"
expect_running
finish
