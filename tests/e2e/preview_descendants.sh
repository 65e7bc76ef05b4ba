#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A previewed script starts a child that leaves for a session of its own (setsid) and runs on,
# as a daemon does. Exit (Ctrl+X) while the page still loads ends the script and its child with
# the program; so does the program's death by SIGKILL, at a second preview.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi" "$WORK/www"
# The browser: what one does with the page Preview hands it, through curl, which sends
# "<name>.localhost" to 127.0.0.1 itself: the address in the page, where the key is handed in
# for the cookie, then the page that answer leads on to, with the cookie.
cat >"$WORK/browser.sh" <<SH
#!/bin/sh
jar="$WORK/cookies"
address=\$(sed -n 's/.*content="0;url=\([^"]*\)".*/\1/p' "\$1")
next=\$(curl -s -c "\$jar" "\$address" | sed -n 's/.*content="0;url=\([^"]*\)".*/\1/p')
case "\$next" in /*) next=\$(echo "\$address" | sed 's|^\(http://[^/]*\).*|\1|')\$next ;; esac
exec curl -s --max-time 100 -b "\$jar" "\$next" >"$WORK/page.txt"
SH
chmod +x "$WORK/browser.sh"
settings "$WORK/www" "$WORK/cgi/" "$WORK/browser.sh "
# Each process writes down its number and start time (so that a number given to another
# process since is not taken for it), the script once its child has.
cat >"$WORK/cgi/daemon.cgi" <<PL
#!/usr/bin/perl
use POSIX ();
\$| = 1;
sub mark { my (\$file) = @_; open my \$s, '<', '/proc/self/stat' or die; my \$stat = <\$s>;
  \$stat =~ s/^.*\) //s; my \$start = (split ' ', \$stat)[19];
  open my \$f, '>', "\$file.part" or die; print \$f "\$\$ \$start"; close \$f; rename "\$file.part", \$file }
if (!fork()) { close STDOUT; close STDERR; POSIX::setsid(); mark('$WORK/child.pid'); sleep 1 while 1 }
select(undef, undef, undef, 0.02) until -e '$WORK/child.pid';
print "Content-Type: text/plain\n\nstarted\n";
mark('$WORK/script.pid');
sleep 1 while 1;
PL
chmod 755 "$WORK/cgi/daemon.cgi"

# Whether the process written down in file $1 runs: gone, or a zombie, it does not.
runs() {
  local pid start stat
  read -r pid start <"$1"
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  [ "$1" != Z ] && [ "${20}" = "$start" ]
}
both_run() { [ -s "$WORK/script.pid" ] && [ -s "$WORK/child.pid" ] && runs "$WORK/script.pid" && runs "$WORK/child.pid"; }
# Waits (up to 60 s) until neither process runs; the program has ended by then.
expect_both_ended() {
  for _ in $(seq 1200); do
    runs "$WORK/script.pid" || runs "$WORK/child.pid" || return 0
    sleep 0.05
  done
  fail "$1: $(runs "$WORK/script.pid" && echo "the script") $(runs "$WORK/child.pid" && echo "its child") still running"
}

preview_daemon() {
  rm -f "$WORK/script.pid" "$WORK/child.pid"
  command_key "$main" ctrl+F5
  wait_until "the script and its child did not start" both_run
}

open_main_window
open_in_dialog "$WORK/cgi/daemon.cgi"
key Return
wait_title "$main" "Korvel :$WORK/cgi/daemon.cgi"
preview_daemon
# Exit asks about saving, No ends the program; both still run then (the script's time limit,
# 30 s, has not ended them).
command_key "$main" ctrl+x
wait_dialog "$main" >/dev/null
both_run || fail "the script or its child ended before Exit"
answer_no
wait_exit
expect_both_ended "after Exit"

start_korvel
main=$(wait_window '^Korvel: ')
focus "$main"
open_in_dialog "$WORK/cgi/daemon.cgi"
key Return
wait_title "$main" "Korvel :$WORK/cgi/daemon.cgi"
preview_daemon
kill_korvel
expect_both_ended "after the program's SIGKILL"
finish
