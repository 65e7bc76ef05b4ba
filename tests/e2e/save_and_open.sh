#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Type a script, save it under a name in the real save dialog, open it again, save in place.
. "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/cgi"
settings "$WORK/www" "$WORK/cgi/" "true "
script="$WORK/cgi/hello.cgi"
open_main_window
type_text '#!/usr/bin/perl'
key Return
type_text 'print "ok";'
key Return
type_in '# end'

command_key "$main" ctrl+s
wait_dialog "$main" >/dev/null
shot "save-dialog"
type_text "$script"
key Return
wait_back "$main"
wait_title "$main" "Korvel: $script"
expect_bytes "$script" '#!/usr/bin/perl\nprint "ok";\n# end\n'
# A new script is saved as a web server can run it, whatever the umask.
[ "$(stat -c %a "$script")" = 755 ] || fail "the new script has mode $(stat -c %a "$script"), not 755"

command_key "$main" ctrl+n
wait_dialog "$main" >/dev/null
key Return # Yes: a new, empty document
wait_back "$main"
wait_title "$main" "Korvel: неназван.cgi"

open_in_dialog "$script"
key Return
wait_back "$main"
wait_title "$main" "Korvel :$script"
shot "opened"

command_key "$main" ctrl+s
expect_bytes "$script" '#!/usr/bin/perl\nprint "ok";\n# end\n'
finish
