# SPDX-License-Identifier: GPL-3.0-or-later
# A real OpenSSH server for the publish journeys, sourced by them: start_sshd DIR starts
# Debian's sshd on a free loopback port with a host key of its own in DIR, letting in the
# user running the test with the key DIR/user_key (made here) by key only, serving SFTP from
# DIR/www. It leaves SSHD_PORT and SSHD_PID; stop_sshd ends it.
# start_sshd DIR password (as root) lets in a user of this run's own as well, made here and
# deleted by stop_sshd, by password only: SSHD_PASSWORD_USER, SSHD_PASSWORD, its folder
# DIR/www-password. Not root: the password user is left out and SSHD_PASSWORD_USER is empty.
start_sshd() {
  local dir=$1 users password_login=no
  users=$(id -un)
  SSHD_PASSWORD_USER=""
  mkdir -p "$dir/www"
  if [ "${2:-}" = password ] && [ "$(id -u)" -eq 0 ]; then
    # Its own per run: suites that run at once must not share one's password. One left by a
    # run that was killed (its shell gone) is deleted.
    local left
    for left in $(sed -n 's/^\(korvelsh[0-9]*\):.*/\1/p' /etc/passwd); do
      kill -0 "${left#korvelsh}" 2>/dev/null || userdel "$left" 2>/dev/null || true
    done
    SSHD_PASSWORD_USER=korvelsh$$
    SSHD_PASSWORD=pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    useradd -M -d "$dir/www-password" -s /bin/sh "$SSHD_PASSWORD_USER"
    echo "$SSHD_PASSWORD_USER:$SSHD_PASSWORD" | chpasswd
    mkdir -p "$dir/www-password"
    chown "$SSHD_PASSWORD_USER" "$dir/www-password"
    users="$users $SSHD_PASSWORD_USER"
    password_login=yes
  fi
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
PasswordAuthentication $password_login
KbdInteractiveAuthentication no
AllowUsers $users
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

stop_sshd() {
  [ -n "${SSHD_PID:-}" ] || return 0
  # Its connections first (sshd's children and theirs): a user still logged in cannot be deleted.
  local pids=$SSHD_PID pid children
  while [ -n "$pids" ]; do
    children=""
    for pid in $pids; do
      children="$children $(pgrep -P "$pid" || true)"
      # The listener ends on TERM; its connections are killed.
      if [ "$pid" = "$SSHD_PID" ]; then kill "$pid" 2>/dev/null || true; else kill -KILL "$pid" 2>/dev/null || true; fi
    done
    pids=$(echo $children)
  done
  wait "$SSHD_PID" 2>/dev/null || true
  SSHD_PID=""
  if [ -n "${SSHD_PASSWORD_USER:-}" ]; then
    userdel "$SSHD_PASSWORD_USER" 2>/dev/null || true
  fi
}

# The known_hosts line of the server in DIR with its key, or with the other one (a changed key).
known_hosts_line() {
  local dir=$1 key=${2:-host_key}
  echo "[127.0.0.1]:$SSHD_PORT $(cut -d' ' -f1,2 "$dir/$key.pub")"
}
