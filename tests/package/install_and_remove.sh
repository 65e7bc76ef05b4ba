#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inside the throwaway root of check.sh: installs the package with apt, lets an ordinary user
# use the installed /usr/bin/korvel in Xvfb (installed.sh), removes it, and checks that only
# that user's settings are left. A Korvel installed on the machine is purged first (in the
# throwaway root only), so that the package is installed fresh.
#
#   install_and_remove.sh WORK PACKAGE.deb    (WORK: check.sh's folder, kept after the run)
set -euo pipefail
work=${1:?usage: install_and_remove.sh WORK PACKAGE.deb}
deb=${2:?}
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAIL (package): $*" >&2; exit 1; }
step() { echo "package: $*"; }

if dpkg-query -W -f='${Status}' korvel 2>/dev/null | grep -q 'install ok'; then
  step "purging the Korvel installed here, in the throwaway root"
  dpkg --purge korvel >/dev/null
fi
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
  HOME="$work/home" KORVEL_E2E_OWN_HOME=1 TMPDIR="$work/tmp" KORVEL_E2E_SHOTS="$work/tmp/shots" \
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
