#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The resources of the Windows build's programs, read from the files themselves: korvel.exe's
# application manifest, the installer's manifest, icon and version.
#
#   resources.sh KORVEL.exe SETUP.exe
set -euo pipefail
exe=${1:?usage: resources.sh KORVEL.exe SETUP.exe}
setup=${2:?usage: resources.sh KORVEL.exe SETUP.exe}
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAIL (resources): $*" >&2; exit 1; }
# The resource types of a program, in hex: 3 icon, 10 version, 18 manifest.
resources() {
  LC_ALL=C x86_64-w64-mingw32-objdump -p "$1" | sed -n '/^The .rsrc Resource Directory section/,/^ String table/p' |
    sed -n 's/^[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p'
}
grep -qx 18 <<<"$(resources "$exe")" || fail "korvel.exe has no manifest"
manifest=$(strings -n 6 "$exe" | sed -n '/<assembly /,/<\/assembly>/p')
for part in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' '>PerMonitorV2, PerMonitor</dpiAwareness>' \
  '>true/pm</dpiAware>' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'level="asInvoker"'; do
  grep -qF "$part" <<<"$manifest" || fail "korvel.exe's manifest lacks $part"
done
[ -f "$setup" ] || fail "no installer $setup"
# The installer's manifest, DPI-aware as korvel.exe's is (per monitor, v2 first), so that it is
# sharp at 150 %.
grep -qx 18 <<<"$(resources "$setup")" || fail "the installer has no manifest"
manifest=$(strings -n 6 "$setup" | sed -n '/<assembly /,/<\/assembly>/p')
for part in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' '>PerMonitorV2,' '>true</dpiAware>' \
  'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'level="asInvoker"'; do
  grep -qF "$part" <<<"$manifest" || fail "the installer's manifest lacks $part"
done
grep -qx 3 <<<"$(resources "$setup")" || fail "the installer has no icon"
grep -qx 10 <<<"$(resources "$setup")" || fail "the installer has no version resource"
version=$(sed -n 's/^project(Korvel VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
texts=$(strings -el "$setup")
grep -A1 -x 'ProductVersion' <<<"$texts" | grep -qx "$version" || fail "the installer's ProductVersion is not $version"
grep -A1 -x 'CompanyName' <<<"$texts" | grep -qx 'The Korvel developers' || fail "the installer names no publisher"
echo "PASS (resources)"
