# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the Windows suite's scripts: Wine quiet and without its downloads (Mono, Gecko),
# and wine_prefix, which makes a Wine prefix once, under a lock.
KORVEL_WINE=/usr/lib/wine/wine64
[ -x "$KORVEL_WINE" ] || KORVEL_WINE=$(command -v wine64 || command -v wine)
# Wine's menu builder is off: it would write the prefix's Start-menu entries and icons (the
# installer's above all) into the desktop menus of whoever runs the suite, in ~/.local/share.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_prefix() {
  export WINEPREFIX="$1"
  mkdir -p "$WINEPREFIX"
  (
    flock 8
    if [ ! -f "$WINEPREFIX/.korvel-ready" ]; then
      "$KORVEL_WINE" wineboot --init >/dev/null 2>&1
      # Windows' dialog font is a sans-serif; Wine's (Tahoma) is not installed here and falls
      # to a serif: the host's Liberation Sans, metric-compatible with Arial, stands in.
      "$KORVEL_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v 'MS Shell Dlg' /d 'Liberation Sans' /f >/dev/null 2>&1
      "$(dirname "$KORVEL_WINE")/wineserver" -w
      touch "$WINEPREFIX/.korvel-ready"
    fi
  ) 8>"$WINEPREFIX.lock"
}
