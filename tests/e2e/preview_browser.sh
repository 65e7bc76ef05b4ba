#!/usr/bin/env bash
# Ctrl+F5 saves the script, starts the preview server and a real browser (headless chromium,
# through a small wrapper in the browser setting) on the one-time address; the page's form
# is posted back to the script, and what the script answered is the page the browser shows.
. "$(dirname "$0")/lib.sh"

command -v chromium >/dev/null || fail "chromium is not installed (scripts/setup --tests)"
mkdir -p "$WORK/cgi" "$WORK/www" "$WORK/profile"
printf 'h1 { color: #1a6; }\n' >"$WORK/www/site.css"
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
cat >"$WORK/browser.sh" <<SH
#!/bin/sh
# The browser setting: chromium without a screen, keeping the page it ends on.
chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync $sandbox --user-data-dir="$WORK/profile" \
  --window-size=800,500 --virtual-time-budget=10000 --screenshot="$WORK/page.png" "\$1" \
  >"$WORK/chromium.log" 2>&1
touch "$WORK/browser.done"
SH
chmod +x "$WORK/browser.sh"
settings "$WORK/www" "$WORK/cgi/" "$WORK/browser.sh "
# On GET a form that sends itself; on POST the answer, with a warning in the log.
cat >"$WORK/cgi/form.cgi" <<PL
#!/usr/bin/perl -T
use strict;
use CGI;
my \$q = CGI->new;
print \$q->header(-type => 'text/html', -charset => 'utf-8');
if (\$q->request_method eq 'POST') {
    warn "posted name=" . \$q->param('name');
    open my \$f, '>', '$WORK/posted' or die; print \$f scalar \$q->param('name'); close \$f;
    print '<html><head><link rel="stylesheet" href="/site.css"></head><body>';
    print '<h1>Hello, ', \$q->escapeHTML(scalar \$q->param('name')), '</h1></body></html>';
} else {
    print '<html><body onload="document.forms[0].submit()"><form method="post">';
    print '<input name="name" value="Korvel"></form></body></html>';
}
PL
chmod 755 "$WORK/cgi/form.cgi" # a server executes the file itself
open_main_window
open_in_dialog "$WORK/cgi/form.cgi"
key Return
wait_back "$main"
key ctrl+End
type_text '# saved by Preview'
key ctrl+F5
for _ in $(seq 600); do [ -f "$WORK/browser.done" ] && break; sleep 0.1; done
[ -s "$WORK/page.png" ] || fail "the browser made no screenshot: $(cat "$WORK/chromium.log" 2>/dev/null | tail -5)"
cp "$WORK/page.png" "$SHOTS/$JOURNEY-browser.png"
tail -n1 "$WORK/cgi/form.cgi" | grep -q '^# saved by Preview' || fail "Preview did not save the script first"
expect_bytes "$WORK/posted" 'Korvel'
# The answer's heading in the colour of the style sheet from the document root.
colours=$(convert "$WORK/page.png" -format %c histogram:info:-)
grep -qi '#11AA66' <<<"$colours" || fail "the browser did not show the answer styled by /site.css"
sleep 0.5
shot "panel"
expect_running
finish
