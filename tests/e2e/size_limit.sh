#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Started under a file size limit (`ulimit -f`), the program saves a script larger than the
# limit: the save fails with a message, the program goes on with the text, and the old file
# is as it was. Without SIGXFSZ ignored, the program would end at the write.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/big.cgi"
awk 'BEGIN { for (i = 1; i <= 40000; i++) print "print \"line " i "\";" }' >"$script" # about 700 KB
cp "$script" "$WORK/big.cgi.old"

open_main_window
open_in_dialog "$script"
key Return
wait_back "$main"
wait_title "$main" "Korvel :$script"
command_key "$main" ctrl+End
type_in '# typed under the limit'
# The text is in the program (its copy, larger than the limit, written) before the limit.
wait_copy_with '# typed under the limit'
# The soft limit of the running program alone, in bytes, raised again below.
prlimit --pid "$KORVEL_PID" --fsize=$((600 * 1024)):unlimited || fail "prlimit could not set the limit"
command_key "$main" ctrl+s
box=$(wait_dialog "$main")
shot "save-failed"
expect_running
cmp -s "$script" "$WORK/big.cgi.old" || fail "the old file changed"
key Return # OK
wait_back "$main"
expect_running
prlimit --pid "$KORVEL_PID" --fsize=unlimited
command_key "$main" ctrl+s
typed_saved() { tail -c 24 "$script" | grep -q '# typed under the limit'; }
wait_until "the text typed was not kept for the next save" typed_saved
[ -n "$box" ] || fail "no message box"
finish
