#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package as a Debian maintainer and a user would: lintian, the desktop entry
# and the AppStream metadata, its dependencies resolved against a clean Debian 12 (apt with an
# empty dpkg status), then, in a throwaway root (throwaway_root.sh), installed, the installed
# /usr/bin/korvel used by an ordinary user in Xvfb (installed.sh), and removed again, leaving
# only that user's settings (install_and_remove.sh). The machine's own packages stay as they
# are, Korvel installed on it or not.
# Usage (as root, for the throwaway root): check.sh dist/korvel_VERSION_amd64.deb
# The journey's screenshots go to $KORVEL_E2E_SHOTS (default ./e2e-screenshots).
set -euo pipefail
deb=$(realpath "${1:?usage: check.sh PACKAGE.deb}")
here="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "check.sh: run as root (for the throwaway root)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-package.XXXXXX")
shots=${KORVEL_E2E_SHOTS:-$PWD/e2e-screenshots}
cleanup() {
  [ -d "$work/tmp/shots" ] && mkdir -p "$shots" && cp "$work"/tmp/shots/*.png "$shots/" 2>/dev/null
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

step "no test hook in the program"
# The tests' kill points (KORVEL_KILL_AT) are built into test builds only.
if grep -qa KORVEL_KILL_AT "$work/tree/usr/bin/korvel"; then
  fail "the packaged program reads KORVEL_KILL_AT, a test hook"
fi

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
assert {"GPL-3+", "LGPL-3", "GPL-3", "Expat", "MIT/X11", "BSD-2-clause"} <= licences, licences
for name in ("Qt 6", "QScintilla", "cpp-httplib", "xxHash"):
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

step "installed, used and removed in a throwaway root"
cp /var/lib/dpkg/status "$work/dpkg-status-before"
# What the throwaway root needs goes into the folder it shares with this one.
cp "$deb" "$work/korvel.deb"
mkdir -p "$work/tests/package" "$work/tests/e2e" "$work/tests/support"
cp "$here/install_and_remove.sh" "$here/installed.sh" "$work/tests/package/"
cp "$here/../e2e/lib.sh" "$work/tests/e2e/"
cp "$here/../support/keyboard.sh" "$work/tests/support/"
KEEP="$work" bash "$here/throwaway_root.sh" /bin/bash "$work/tests/package/install_and_remove.sh" "$work" "$work/korvel.deb"
cmp -s /var/lib/dpkg/status "$work/dpkg-status-before" || fail "the machine's package database changed"
echo "PASS (package)"
