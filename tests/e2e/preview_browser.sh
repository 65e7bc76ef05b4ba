#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+F5 saves the script, starts the preview server and a real browser (chromium on the
# journey's screen, through a small wrapper in the browser setting) on the one-time address; the
# page's form is posted back to the script, and what the script answered is the page the browser shows.
. "$(dirname "$0")/lib.sh"

command -v chromium >/dev/null || fail "chromium is not installed (scripts/setup --tests)"
mkdir -p "$WORK/cgi" "$WORK/www"
printf 'h1 { color: #1a6; }\n' >"$WORK/www/site.css"
chromium_setting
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
wait_title "$main" "Korvel :$WORK/cgi/form.cgi"
command_key "$main" ctrl+End
type_in '# saved by Preview'
command_key "$main" ctrl+F5
# The form's answer is posted by the browser's page, with the cookie the first page gave.
wait_browser "the browser did not post the form" test -s "$WORK/posted"
tail -n1 "$WORK/cgi/form.cgi" | grep -q '^# saved by Preview' || fail "Preview did not save the script first"
expect_bytes "$WORK/posted" 'Korvel'
# The answer's heading on the screen in the colour of the style sheet from the document root.
# grep reads the whole histogram: `grep -q` would stop at the match and, with pipefail, the
# writer cut short by it would make a page that shows the colour count as one that does not.
styled_on_screen() {
  import -window root "$WORK/page.png" &&
    convert "$WORK/page.png" -format %c histogram:info:- | grep -i '#11AA66' >/dev/null
}
wait_browser "the browser did not show the answer styled by /site.css" styled_on_screen
cp "$WORK/page.png" "$SHOTS/$JOURNEY-browser.png"
stop_browser
# The panel's shot once the browser's window has left the screen.
browser_gone() { ! xdotool search --onlyvisible --class chromium >/dev/null 2>&1; }
wait_until "the browser's window stayed on the screen" browser_gone
shot "panel"
expect_running
finish
