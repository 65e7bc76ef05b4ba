#!/usr/bin/env bash
# A script with CR LF line ends, previewed with Ctrl+F5 in a real browser (headless chromium):
# the page says, as the web server would, that the system found no "/usr/bin/perl\r", and
# names the fix; Ctrl+Shift+F7 then lists the same cause in the panel.
. "$(dirname "$0")/lib.sh"

command -v chromium >/dev/null || fail "chromium is not installed (scripts/setup --tests)"
export XDG_CONFIG_HOME="$WORK/config" # the journey's own settings store
mkdir -p "$WORK/cgi" "$WORK/www" "$WORK/profile"
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
cat >"$WORK/browser.sh" <<SH
#!/bin/sh
chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync $sandbox --user-data-dir="$WORK/profile" \
  --virtual-time-budget=10000 --dump-dom "\$1" >"$WORK/page.html" 2>"$WORK/chromium.log"
touch "$WORK/browser.done"
SH
chmod +x "$WORK/browser.sh"
settings "$WORK/www" "$WORK/cgi/" "$WORK/browser.sh "
printf '#!/usr/bin/perl\r\nprint "Content-Type: text/plain\\r\\n\\r\\nhello";\r\n' >"$WORK/cgi/crlf.cgi"
chmod 755 "$WORK/cgi/crlf.cgi"
open_main_window
open_in_dialog "$WORK/cgi/crlf.cgi"
key Return
wait_back "$main"
wait_title "$main" "Korvel :$WORK/cgi/crlf.cgi"
key ctrl+F5
for _ in $(seq 600); do [ -f "$WORK/browser.done" ] && break; sleep 0.1; done
[ -s "$WORK/page.html" ] || fail "the browser showed no page: $(tail -5 "$WORK/chromium.log" 2>/dev/null)"
grep -q 'No such file or directory' "$WORK/page.html" || fail "the page does not say what the server would: $(cat "$WORK/page.html")"
grep -q 'оканчивается символом CR' "$WORK/page.html" || fail "the page does not name the cause"
grep -q 'Преобразуйте переводы строк в LF' "$WORK/page.html" || fail "the page does not name the fix"
key ctrl+shift+F7
sleep 1 # for the screenshot alone: nothing is judged from it
shot "findings"
expect_running
finish
