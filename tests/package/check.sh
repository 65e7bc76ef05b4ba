#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package as a Debian maintainer and a user would: lintian, the desktop entry
# and the AppStream metadata, its dependencies resolved against a clean Debian 12 (apt with an
# empty dpkg status), then installed on this machine, the installed /usr/bin/korvel used by an
# ordinary user in Xvfb (installed.sh), and removed again, leaving only that user's settings.
# Usage (as root: it installs and removes the package): check.sh dist/korvel_VERSION_amd64.deb
# The journey's screenshots go to $KORVEL_E2E_SHOTS (default ./e2e-screenshots).
set -euo pipefail
deb=$(realpath "${1:?usage: check.sh PACKAGE.deb}")
here="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "check.sh: run as root (it installs the package)" >&2; exit 2; }
if dpkg-query -W -f='${Status}' korvel 2>/dev/null | grep -q 'install ok installed'; then
  echo "check.sh: korvel is installed already; remove it first" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-package.XXXXXX")
shots=${KORVEL_E2E_SHOTS:-$PWD/e2e-screenshots}
cleanup() {
  [ -d "$work/tmp/shots" ] && mkdir -p "$shots" && cp "$work"/tmp/shots/*.png "$shots/" 2>/dev/null
  dpkg-query -W -f='${Status}' korvel 2>/dev/null | grep -q 'install ok' && dpkg --purge korvel >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL (package): $*" >&2; exit 1; }
step() { echo "package: $*"; }

step "lintian"
lintian --fail-on error,warning -I -E --pedantic "$deb" 2>/dev/null

step "desktop entry and AppStream metadata"
dpkg-deb -x "$deb" "$work/tree"
desktop-file-validate "$work/tree/usr/share/applications/korvel.desktop"
# --no-net: the metadata's addresses are the project's home page, checked when it is published.
appstreamcli validate --pedantic --no-net "$work"/tree/usr/share/metainfo/*.metainfo.xml >"$work/appstream" ||
  fail "appstreamcli: $(cat "$work/appstream")"
grep -q '^✔ Validation was successful\.$' "$work/appstream" || fail "appstreamcli has remarks: $(cat "$work/appstream")"

step "machine-readable copyright"
# Parsed strictly as the copyright format 1.0: Korvel's licence, and those of the libraries whose
# headers are compiled in, each with its text (Debian's system python: python3-debian).
/usr/bin/python3 - "$work/tree/usr/share/doc/korvel/copyright" <<'PY' || fail "the copyright file is not what it should be"
import sys, warnings
from debian.copyright import Copyright
warnings.simplefilter("error", UserWarning)
with open(sys.argv[1], encoding="utf-8") as f:
    copyright = Copyright(f, strict=True)
files = {p.files: p.license.synopsis for p in copyright.all_files_paragraphs()}
licences = {p.license.synopsis for p in copyright.all_license_paragraphs() if p.license.text.strip()}
assert files == {("*",): "GPL-3+"}, files
assert {"GPL-3+", "LGPL-3", "GPL-3", "Expat", "MIT/X11"} <= licences, licences
for name in ("Qt 6", "QScintilla", "cpp-httplib"):
    assert name in copyright.header.comment, name
PY

step "dependencies on a clean Debian 12"
ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1 || apt-get update -qq
: >"$work/empty-status"
apt-get install --simulate -o Dir::State::status="$work/empty-status" -o Debug::NoLocking=1 "$deb" \
  >"$work/simulated" 2>&1 || fail "apt cannot install it on a clean system: $(tail -n 20 "$work/simulated")"
for p in korvel libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n perl; do
  grep -q "^Inst $p " "$work/simulated" || fail "a clean install would not bring $p"
done
# QScintilla is in the program, patched: the system's would bring back what the patch mends.
grep -q "^Inst libqscintilla2-qt6-15 " "$work/simulated" && fail "the package depends on the system's QScintilla"

step "installed"
touch "$work/before-install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "$deb" >"$work/install.log" 2>&1 || fail "apt install: $(tail -n 20 "$work/install.log")"
dpkg-query -L korvel >"$work/files"
[ -x /usr/bin/korvel ] || fail "no /usr/bin/korvel"

step "the installed program for an ordinary user"
# nobody, with a home of the test's own: the journey, its display and its files are that user's.
user=nobody
group=$(id -gn "$user")
mkdir -p "$work/journey" "$work/support" "$work/home" "$work/tmp"
chmod 755 "$work"
install -m 644 "$here/installed.sh" "$here/../e2e/lib.sh" "$work/journey/"
install -m 644 "$here/../support/keyboard.sh" "$work/support/"
chown "$user:$group" "$work/home" "$work/tmp"
setpriv --reuid="$user" --regid="$group" --clear-groups \
  env -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME -u DISPLAY -u XAUTHORITY \
  HOME="$work/home" TMPDIR="$work/tmp" KORVEL_E2E_SHOTS="$work/tmp/shots" \
  bash "$work/journey/installed.sh" /usr/bin/korvel
settings="$work/home/.config/korvel/Korvel.ini"
cp "$settings" "$work/settings-before-removal"

step "removed"
dpkg --remove korvel >/dev/null
while read -r path; do
  # Folders that other packages share (/usr/share/man/ru) may stay; nothing of Korvel's own.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == *korvel* ]]; }; then
    fail "$path is left after dpkg --remove"
  fi
done <"$work/files"
# Nor anything else of Korvel's made since the install, anywhere in the system's folders.
left=$(find /usr /etc /opt /var -xdev -newer "$work/before-install" -iname '*korvel*' -not -path '/var/lib/dpkg/*' \
  -not -path "$work/*" 2>/dev/null || true)
[ -z "$left" ] || fail "left after dpkg --remove: $left"
cmp -s "$settings" "$work/settings-before-removal" || fail "the user's settings did not stay as they were"
echo "PASS (package)"
