# SPDX-License-Identifier: GPL-3.0-or-later
# A real OpenSSH server for the publish journeys, sourced by them: start_sshd DIR starts
# Debian's sshd on a free loopback port with a host key of its own in DIR, letting in the
# user running the test with the key DIR/user_key (made here) by key only, serving SFTP from
# DIR/www. It leaves SSHD_PORT and SSHD_PID; stop_sshd ends it.
start_sshd() {
  local dir=$1
  mkdir -p "$dir/www"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/other_host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
  cp "$dir/user_key.pub" "$dir/authorized_keys"
  SSHD_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$dir/sshd_config" <<CONFIG
Port $SSHD_PORT
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowUsers $(id -un)
Subsystem sftp internal-sftp
CONFIG
  [ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
  SSHD_PID=$!
  # Ready once it accepts a connection.
  for _ in $(seq 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$SSHD_PORT") 2>/dev/null && return 0
    kill -0 "$SSHD_PID" 2>/dev/null || { echo "sshd ended: $(cat "$dir/sshd.log")" >&2; return 1; }
    sleep 0.05
  done
  echo "sshd is not listening" >&2
  return 1
}

stop_sshd() { [ -n "${SSHD_PID:-}" ] && kill "$SSHD_PID" 2>/dev/null || true; }

# The known_hosts line of the server in DIR with its key, or with the other one (a changed key).
known_hosts_line() {
  local dir=$1 key=${2:-host_key}
  echo "[127.0.0.1]:$SSHD_PORT $(cut -d' ' -f1,2 "$dir/$key.pub")"
}
