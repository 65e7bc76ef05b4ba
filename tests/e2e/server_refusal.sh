#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A script with CR LF line ends, previewed with Ctrl+F5 in a real browser (chromium):
# the page says, as the web server would, that the system found no "/usr/bin/perl\r", and
# names the fix; Ctrl+Shift+F7 then lists the same cause in the panel.
. "$(dirname "$0")/lib.sh"

command -v chromium >/dev/null || fail "chromium is not installed (scripts/setup --tests)"
export XDG_CONFIG_HOME="$WORK/config" # the journey's own settings store
mkdir -p "$WORK/cgi" "$WORK/www"
chromium_setting
settings "$WORK/www" "$WORK/cgi/" "$WORK/browser.sh "
printf '#!/usr/bin/perl\r\nprint "Content-Type: text/plain\\r\\n\\r\\nhello";\r\n' >"$WORK/cgi/crlf.cgi"
chmod 755 "$WORK/cgi/crlf.cgi"
open_main_window
open_in_dialog "$WORK/cgi/crlf.cgi"
key Return
wait_back "$main"
wait_title "$main" "Korvel :$WORK/cgi/crlf.cgi"
command_key "$main" ctrl+F5
# The page's text as the browser shows it, once the server's page is there.
refusal_shown() { copy_browser_page && grep -q 'Сервер не запустил бы этот скрипт' "$WORK/page.txt"; }
wait_browser "the browser showed no refusal page" refusal_shown
grep -q 'No such file or directory' "$WORK/page.txt" || fail "the page does not say what the server would: $(cat "$WORK/page.txt")"
grep -q 'оканчивается символом CR' "$WORK/page.txt" || fail "the page does not name the cause"
grep -q 'Преобразуйте переводы строк в LF' "$WORK/page.txt" || fail "the page does not name the fix"
stop_browser
wait_title "$main" "Korvel :$WORK/cgi/crlf.cgi"
focus "$main"
before=$(screen_hash)
command_key "$main" ctrl+shift+F7
shot_when_still "findings" "$before"
expect_running
finish
