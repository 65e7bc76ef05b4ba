#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Journeys of the real korvel.exe from the unpacked zip, in a fresh Wine prefix (no Qt, no
# MinGW DLLs in it: a missing DLL fails the start) on a private Xvfb, as a Russian Windows.
#
#   journeys.sh JOURNEY ZIP WINTEST_CHILD.exe [SETUP.exe]
set -euo pipefail
journey=${1:?usage: journeys.sh JOURNEY ZIP WINTEST_CHILD.exe [SETUP.exe]}
zip=${2:?}
child=${3:?}
setup=${4:-}
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/wine_env.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvel-wine-e2e.XXXXXX")
SHOTS=${KORVEL_E2E_SHOTS:-$PWD/wine-screenshots}
mkdir -p "$SHOTS"
XVFB_PID=""
KORVEL_PID=""
cleanup() {
  [ -n "$KORVEL_PID" ] && kill "$KORVEL_PID" 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && "$(dirname "$KORVEL_WINE")/wineserver" -k 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  declare -F stop_sshd >/dev/null && stop_sshd
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL ($journey): $*" >&2; shot failure || true; exit 1; }
# The screen as it is, once a window shown a moment ago has painted it (not all black).
shot() {
  local file="$SHOTS/$journey-$1.png"
  for _ in $(seq 40); do
    import -window root "$file"
    [ "$(convert "$file" -format '%[fx:maxima]' info:)" != 0 ] && return 0
    sleep 0.05
  done
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
export LC_ALL=ru_RU.UTF-8
# The Windows account named in Russian, as many users' are: the profile's folder (home, where
# publish keeps known_hosts and proposes keys) is C:\users\Иван, not ASCII.
[ "$journey" = publish ] && export USER=Иван
wine_prefix "$WORK/wine"
drive="$WINEPREFIX/drive_c"
unzip -q "$zip" -d "$drive"
mv "$drive"/korvel-* "$drive/korvel"
app="$drive/korvel"
cp "$child" "$drive/wintest_child.exe"

start_korvel() {
  (cd "$app" && exec "$KORVEL_WINE" 'C:\korvel\korvel.exe' "$@") >"$WORK/korvel.log" 2>&1 &
  KORVEL_PID=$!
}
wait_window() {
  local id
  for _ in $(seq 1200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$KORVEL_PID" 2>/dev/null || fail "korvel.exe ended while waiting for \"$1\": $(cat "$WORK/korvel.log")"
    sleep 0.05
  done
  fail "no window titled \"$1\""
}
# A shown window besides $main, whatever its title (Windows' own dialogs name themselves).
wait_other_window() {
  local id
  for _ in $(seq 1200); do
    for id in $(xdotool search --onlyvisible --class '.' 2>/dev/null); do
      [ "$id" != "$main" ] && ! title "$id" | grep -q '^Korvel' && { echo "$id"; return 0; }
    done
    sleep 0.05
  done
  fail "no window but the main one"
}
wait_gone() {
  for _ in $(seq 1200); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "window \"$1\" is still open"
}
# Up to a minute: a program started under Wine on a loaded machine can take that long.
wait_file() {
  for _ in $(seq 1200); do [ -s "$1" ] && return 0; sleep 0.05; done
  fail "no file $1"
}
title() { xdotool getwindowname "$1"; }
. "$here/../support/keyboard.sh"
focus() { focus_with windowactivate "$1"; }
key() { xdotool key --delay 80 "$@"; }
# Types $1 into the program's text; the next command_key waits until it is in the program.
type_in() {
  xdotool type --delay 40 "$1"
  TYPED=$1
}
TYPED=""
copies_hold() { grep -qlF -- "$1" "$drive"/users/*/AppData/Local/Korvel/recovery/*.korvel 2>/dev/null; }
# The one step before every command key: waits until the text typed last with type_in has
# reached korvel.exe (a recovery copy holds it), gives window $1 the keyboard, then presses the
# keys after $1. Typed keys are only queued events until the program takes them.
command_key() {
  local window=$1
  shift
  if [ -n "$TYPED" ]; then
    for _ in $(seq 1200); do copies_hold "$TYPED" && break; sleep 0.05; done
    copies_hold "$TYPED" || fail "the text \"$TYPED\" has not reached korvel.exe: no recovery copy holds it"
    TYPED=""
  fi
  focus "$window"
  key "$@"
}
# The settings file in the ANSI code page (1251), CR LF after each of its three lines.
settings() { printf '%s\r\n%s\r\n%s\r\n' "$1" "$2" "$3" | iconv -f utf-8 -t cp1251 >"$app/Korvel.ini"; }
# Exit (Ctrl+X) of the main window $main, «Нет» to «Сохранить изменения?»: the window goes, and
# then korvel.exe itself ends (the process, not only its window: one whose last thread never
# ends would stay, as it did after a session that typed, previewed and published).
exit_without_saving() {
  local box
  command_key "$main" ctrl+x
  box=$(wait_window '^Korvel$')
  focus "$box"
  # Alt+Н again if the first went nowhere (a key xdotool binds for the moment can arrive unbound).
  for _ in 1 2 3; do
    key alt+Cyrillic_en
    for _ in $(seq 400); do xdotool search --onlyvisible --name '^Korvel' >/dev/null 2>&1 || break 2; sleep 0.05; done
  done
  wait_gone '^Korvel'
  for _ in $(seq 1200); do kill -0 "$KORVEL_PID" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$KORVEL_PID" 2>/dev/null && fail "korvel.exe is still running a minute after its window went"
  wait "$KORVEL_PID" 2>/dev/null || true
  KORVEL_PID=""
}
# Wine gives the keyboard to the window of a program that korvel.exe started (the browser) and
# back to korvel.exe only when its window is clicked: clicked into the text until a mark typed
# there reaches korvel.exe (a recovery copy holds it).
click_back() {
  local mark=$1 X Y WIDTH HEIGHT SCREEN WINDOW try
  eval "$(xdotool getwindowgeometry --shell "$main")"
  for try in $(seq 20); do
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3)) click 1
    xdotool type --delay 40 "$mark$try "
    for _ in $(seq 40); do copies_hold "$mark$try " && return 0; sleep 0.05; done
  done
  fail "korvel.exe did not take the keyboard back after a click into its window"
}
# A Windows-1251 script with CR LF line ends, C:\script.cgi, opened from the command line;
# $main is its window and $WORK/original.cgi a copy of its bytes. The browser of the settings is
# $BROWSER, if set.
open_cyrillic_script() {
  settings 'C:\srv' 'C:\srv\cgi-bin\' "${BROWSER:-browser.exe }"
  printf '#!perl\r\nprint "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0!\\n";\r\n# \xea\xee\xec\xec\xe5\xed\xf2\xe0\xf0\xe8\xe9\r\n' >"$drive/script.cgi"
  cp "$drive/script.cgi" "$WORK/original.cgi"
  start_korvel 'C:\script.cgi'
  main=$(wait_window '^Korvel :C:')
  [ "$(title "$main")" = 'Korvel :C:\script.cgi' ] || fail "main window titled \"$(title "$main")\""
}

case "$journey" in
first_start)
  # Windows' own text for the missing file, in the system's language, in one box.
  start_korvel
  box=$(wait_window '^Korvel$')
  shot failure-box
  focus "$box"
  # A message box copies its caption and text with Ctrl+C; Wine hands the clipboard to X. The
  # text is the system's own for ERROR_FILE_NOT_FOUND, as Wine words it in Russian.
  key ctrl+c
  text=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true)
  grep -qxF 'Файл не найден.' <<<"$text" || fail "the failure box says [$text], not Windows' text for a missing file"
  grep -qxF 'C:\korvel\Korvel.ini' <<<"$text" || fail "the failure box [$text] does not name the settings file beside korvel.exe"
  key Return
  main=$(wait_window '^Korvel: ')
  [ "$(title "$main")" = "Korvel: неназван.cgi" ] || fail "main window titled \"$(title "$main")\""
  wait_gone '^Korvel$'
  ;;
caption)
  settings 'C:\srv' 'C:\srv\cgi-bin\' 'browser.exe '
  start_korvel
  main=$(wait_window '^Korvel: ')
  [ "$(title "$main")" = "Korvel: неназван.cgi" ] || fail "main window titled \"$(title "$main")\""
  xdotool search --onlyvisible --name '^Korvel$' >/dev/null 2>&1 && fail "a failure box at the start"
  command_key "$main" F2
  dialog=$(wait_window '^Form2$')
  shot configuration
  command_key "$dialog" Escape
  # Exit (Ctrl+X) is not driven here: without a window manager Wine gives the menu no keys.
  ;;
open_save)
  # A Windows-1251 script opened from the command line and saved again, byte for byte.
  open_cyrillic_script
  shot cyrillic-1251
  # Typed into, then another program's bytes on the disk meanwhile: the text stays (a text
  # with no unsaved edits would follow the file), the save asks before it writes over them,
  # and only a real save brings the script back, the typing in front.
  focus "$main"
  type_in '#- '
  for _ in $(seq 1200); do copies_hold '#- ' && break; sleep 0.05; done
  printf 'other\r\n' >"$drive/script.cgi"
  command_key "$main" ctrl+s
  box=$(wait_window '^Korvel$')
  command_key "$box" Return # Да
  { printf '#- '; cat "$WORK/original.cgi"; } >"$WORK/expected.cgi"
  for _ in $(seq 1200); do cmp -s "$WORK/expected.cgi" "$drive/script.cgi" && break; sleep 0.05; done
  cmp "$WORK/expected.cgi" "$drive/script.cgi" || fail "the saved script is not the one opened with the typing"
  # Exit (Ctrl+X) is not driven here: without a window manager Wine gives the menu no keys.
  ;;
save_as)
  # Save As (Ctrl+A) in Windows' own save dialog: the script goes under the new name in its
  # code page, byte for byte, the caption names it and the old file stays as it was.
  open_cyrillic_script
  command_key "$main" ctrl+a
  dialog=$(wait_other_window)
  shot save-dialog
  focus "$dialog"
  xdotool type --delay 40 'C:\copy.cgi'
  key Return
  wait_file "$drive/copy.cgi"
  for _ in $(seq 1200); do [ "$(title "$main")" = 'Korvel: C:\copy.cgi' ] && break; sleep 0.05; done
  cmp "$WORK/original.cgi" "$drive/copy.cgi" || fail "the script saved as copy.cgi differs from the one opened"
  cmp "$WORK/original.cgi" "$drive/script.cgi" || fail "Save As changed the old file"
  [ "$(title "$main")" = 'Korvel: C:\copy.cgi' ] || fail "after Save As the window is titled \"$(title "$main")\""
  shot saved-as
  ;;
indent)
  # Enter in a CR LF script keeps its line ends and its own level (two spaces): a level more
  # after a line that ends with "{", a level back for a "}" typed first on a line; the saved
  # bytes show both.
  settings 'C:\srv' 'C:\srv\cgi-bin\' 'browser.exe '
  printf '#!perl\r\nif (1) {\r\n  print 1;\r\n}\r\n' >"$drive/indent.cgi"
  start_korvel 'C:\indent.cgi'
  main=$(wait_window '^Korvel :C:')
  command_key "$main" ctrl+End
  type_in 'sub a {'
  command_key "$main" Return
  type_in 'x();'
  command_key "$main" Return
  type_in '} # a'
  command_key "$main" ctrl+s
  printf '#!perl\r\nif (1) {\r\n  print 1;\r\n}\r\nsub a {\r\n  x();\r\n} # a\r\n' >"$WORK/expected.cgi"
  for _ in $(seq 1200); do cmp -s "$WORK/expected.cgi" "$drive/indent.cgi" && break; sleep 0.05; done
  cmp -s "$WORK/expected.cgi" "$drive/indent.cgi" ||
    fail "the saved script is [$(cat -A "$drive/indent.cgi")], not [$(cat -A "$WORK/expected.cgi")]"
  ;;
run)
  # Run starts the browser with the exact command line, maximized.
  settings 'C:\srv' 'C:\srv\cgi-bin\' '"C:\wintest_child.exe" C:\run-report.txt '
  printf 'print 1;\r\n' >"$drive/a b.cgi"
  start_korvel 'C:\a b.cgi'
  main=$(wait_window '^Korvel :C:')
  command_key "$main" F5
  wait_file "$drive/run-report.txt"
  expected='show=3;"C:\wintest_child.exe" C:\run-report.txt "C:\srv\cgi-bin\perl.exe?C:\a b.cgi"'
  [ "$(cat "$drive/run-report.txt")" = "$expected" ] || fail "the browser got [$(cat "$drive/run-report.txt")], expected [$expected]"
  # Exit (Ctrl+X) is not driven here: without a window manager Wine gives the menu no keys.
  ;;
preview)
  # Preview (Ctrl+F5) starts the configured browser, in a folder with a blank and Cyrillic in its
  # name, on its page: the page one argument after the command and its arguments.
  mkdir -p "$drive/Мои программы" "$drive/srv/cgi-bin"
  cp "$drive/wintest_child.exe" "$drive/Мои программы/browser.exe"
  # Preview wants a Windows perl to be there; none runs, as the stand-in browser asks nothing.
  cp "$drive/wintest_child.exe" "$drive/srv/cgi-bin/perl.exe"
  settings 'C:\srv' 'C:\srv\cgi-bin\' '"C:\Мои программы\browser.exe" C:\preview-report.txt '
  printf '#!perl\r\nprint "Content-Type: text/plain\\r\\n\\r\\nok";\r\n' >"$drive/preview.cgi"
  start_korvel 'C:\preview.cgi'
  main=$(wait_window '^Korvel :C:')
  command_key "$main" ctrl+F5
  wait_file "$drive/preview-report.txt"
  started=$(cat "$drive/preview-report.txt")
  grep -qE '^show=3;"C:\\Мои программы\\browser\.exe" C:\\preview-report\.txt C:\\[^ "]*\\korvel-preview-[^ "\\]*\.html$' <<<"$started" ||
    fail "the browser was started as [$started]"
  ;;
about)
  # System Information: the program named by the registry, found under HKLM.
  settings 'C:\srv' 'C:\srv\cgi-bin\' 'browser.exe '
  "$KORVEL_WINE" reg add 'HKLM\SOFTWARE\Microsoft\Shared Tools\MSINFO' /v PATH /t REG_SZ \
    /d '"C:\wintest_child.exe" C:\sysinfo-report.txt' /f >/dev/null 2>&1
  start_korvel
  main=$(wait_window '^Korvel: ')
  command_key "$main" alt+a
  about=$(wait_window '^About Korvel$')
  shot about
  command_key "$about" alt+s
  wait_file "$drive/sysinfo-report.txt"
  grep -q '^show=[0-9]*;"C:\\wintest_child.exe" C:\\sysinfo-report.txt$' "$drive/sysinfo-report.txt" \
    || fail "System Information started as [$(cat "$drive/sysinfo-report.txt")]"
  ;;
installer)
  # A key's default value as reg export writes it (@="..."), empty when it has none.
  default_value() {
    rm -f "$drive/key.reg"
    "$KORVEL_WINE" reg export "$1" 'C:\key.reg' >/dev/null 2>&1 || true
    [ -f "$drive/key.reg" ] && iconv -f utf-16 -t utf-8 "$drive/key.reg" | tr -d '\r' | grep '^@=' || true
  }
  [ -f "$setup" ] || fail "no installer $setup"
  cp "$setup" "$drive/setup.exe"
  # The zip's licences: Korvel's, and for every DLL it ships a line of licenses/README.txt
  # naming it and a text of the licence there.
  for text in LICENSE.txt licenses/README.txt licenses/GPL-3.txt licenses/LGPL-3.txt; do
    [ -s "$app/$text" ] || fail "the zip has no $text"
  done
  grep -q 'GNU GENERAL PUBLIC LICENSE' "$app/LICENSE.txt" || fail "LICENSE.txt is not the GPL"
  for dll in $(cd "$app" && ls ./*.dll platforms/*.dll styles/*.dll); do
    name=$(basename "$dll")
    grep -qF "$name" "$app/licenses/README.txt" || fail "licenses/README.txt names no licence for $name"
  done
  for text in $(grep -o '[A-Za-z0-9][A-Za-z0-9.-]*\.txt' "$app/licenses/README.txt" | sort -u); do
    [ "$text" = LICENSE.txt ] && continue
    [ -s "$app/licenses/$text" ] || fail "licenses/README.txt refers to $text, which the zip lacks"
  done
  # .pl has a program of its own already; .cgi has no key at all.
  "$KORVEL_WINE" reg add 'HKCU\Software\Classes\.pl' /ve /d 'Perl.File' /f >/dev/null 2>&1
  # korvel.exe of the installed folder, running (its process, by the command line Wine gives it).
  installed_korvel() { pgrep -f 'Programs\\Korvel\\korvel\.exe' | head -n1 || true; }
  # Silent, the install shows no page and starts nothing: once it has ended, nothing of it runs.
  "$KORVEL_WINE" 'C:\setup.exe' /S
  timeout 120 "$(dirname "$KORVEL_WINE")/wineserver" -w ||
    fail "something still runs after the silent install: $(pgrep -af 'korvel|setup' | tr '\n' ' ')"
  [ -z "$(installed_korvel)" ] || fail "the silent install started korvel.exe"
  installed=$(ls -d "$drive"/users/*/AppData/Local/Programs/Korvel 2>/dev/null | head -n1)
  [ -n "$installed" ] && [ -f "$installed/korvel.exe" ] && [ -f "$installed/uninstall.exe" ] \
    || fail "nothing installed under AppData\\Local\\Programs\\Korvel"
  for dll in $(cd "$app" && ls ./*.dll platforms/*.dll styles/*.dll translations/*.qm LICENSE.txt licenses/*.txt); do
    cmp -s "$app/$dll" "$installed/$dll" || fail "$dll not installed as in the zip"
  done
  ls "$drive"/users/*/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs/Korvel.lnk >/dev/null 2>&1 \
    || fail "no Start-menu entry"
  command=$("$KORVEL_WINE" reg query 'HKCU\Software\Classes\Applications\korvel.exe\shell\open\command' /ve 2>/dev/null | tr -d '\r')
  grep -qF "\\Programs\\Korvel\\korvel.exe\" \"%1\"" <<<"$command" || fail "open command [$command]"
  for ext in .cgi .pl; do
    "$KORVEL_WINE" reg query "HKCU\\Software\\Classes\\$ext\\OpenWithProgids" /v 'Applications\korvel.exe' >/dev/null 2>&1 \
      || fail "Korvel not offered under Open with for $ext"
    expected=""
    [ "$ext" = .pl ] && expected='@="Perl.File"'
    [ "$(default_value "HKCU\\Software\\Classes\\$ext")" = "$expected" ] ||
      fail "$ext's default program is [$(default_value "HKCU\\Software\\Classes\\$ext")], not [$expected]"
  done
  entry() { "$KORVEL_WINE" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel' /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
  [ "$(entry Publisher)" = "The Korvel developers" ] || fail "Uninstall entry's Publisher [$(entry Publisher)]"
  [ "$(entry DisplayIcon)" = "$(sed 's|.*/drive_c|C:|; s|/|\\|g' <<<"$installed")\\korvel.exe" ] || fail "Uninstall entry's DisplayIcon [$(entry DisplayIcon)]"
  size_kb=$(($(entry EstimatedSize)))
  actual_kb=$(du -sk --apparent-size "$installed" | cut -f1)
  [ "$size_kb" -gt $((actual_kb * 9 / 10)) ] && [ "$size_kb" -lt $((actual_kb * 11 / 10)) ] \
    || fail "Uninstall entry's EstimatedSize $size_kb KB, the folder holds $actual_kb KB"
  # The user's own files: the settings beside korvel.exe and in %APPDATA%, a recovery copy with
  # its lock. The uninstaller's question answered with its default, and a silent uninstall, keep
  # them (and the folder Korvel.ini is in); /UserData=remove, the answer Yes, removes them.
  profile=$(dirname "$(dirname "$(dirname "$(dirname "$installed")")")")
  user_files=("$installed/Korvel.ini" "$profile/AppData/Roaming/Korvel/korvel.conf"
              "$profile/AppData/Local/Korvel/recovery/0123abcd.korvel" "$profile/AppData/Local/Korvel/recovery/0123abcd.korvel.lock")
  make_user_files() {
    mkdir -p "$profile/AppData/Roaming/Korvel" "$profile/AppData/Local/Korvel/recovery"
    for file in "${user_files[@]}"; do printf 'kept\r\n' >"$file"; done
  }
  # The NSIS uninstaller copies itself away and runs from there: its end is the prefix's.
  uninstall() {
    "$KORVEL_WINE" "$(sed 's|.*/drive_c|C:|; s|/|\\|g' <<<"$installed")\\uninstall.exe" /S "$@"
    "$(dirname "$KORVEL_WINE")/wineserver" -w
    for _ in $(seq 1200); do [ -e "$installed/uninstall.exe" ] || break; sleep 0.05; done
  }
  kept_all() {
    [ "$(cd "$installed" && ls -A)" = Korvel.ini ] || fail "left after $1: $(ls -A "$installed")"
    for file in "${user_files[@]}"; do
      [ "$(cat "$file" 2>/dev/null)" = $'kept\r' ] || fail "$1 did not keep ${file#"$drive"/}"
    done
  }
  install_again() {
    "$KORVEL_WINE" 'C:\setup.exe' /S
    "$(dirname "$KORVEL_WINE")/wineserver" -w
    [ -f "$installed/korvel.exe" ] || fail "not installed again over the kept Korvel.ini"
  }
  # A window of the installer or the uninstaller by its title, other than $2 (no korvel.exe
  # runs meanwhile). Their pages all have one title.
  wait_title() {
    local id
    for _ in $(seq 1200); do
      for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        [ "$id" != "${2:-}" ] && { echo "$id"; return 0; }
      done
      sleep 0.05
    done
    fail "no window titled \"$1\"; shown: $(for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do printf '[%s] ' "$(title "$id")"; done)"
  }
  # Enter on window $1 until it goes: a page still at work has no button to press yet.
  enter_until_gone() {
    for _ in $(seq 600); do
      xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
      focus_with windowactivate "$1" 2>/dev/null || true
      key Return
      sleep 0.1
    done
    fail "window \"$(title "$1")\" is still open"
  }
  # Asked, as a user is: Enter, on the question's default «Нет», keeps them.
  make_user_files
  "$KORVEL_WINE" "$(sed 's|.*/drive_c|C:|; s|/|\\|g' <<<"$installed")\\uninstall.exe" >/dev/null 2>&1 &
  window=$(wait_title '^Удаление Korvel')
  focus "$window"
  key Return # Удалить
  # The question, a box of its own (Wine's boxes copy no text: the shot shows it).
  question=$(wait_title '^Удаление Korvel' "$window")
  shot uninstall-question
  focus "$question"
  key Return # the default button
  wait_gone_id() { for _ in $(seq 1200); do xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0; sleep 0.05; done; fail "the question is still open"; }
  wait_gone_id "$question"
  enter_until_gone "$window" # Закрыть
  "$(dirname "$KORVEL_WINE")/wineserver" -w
  kept_all "an uninstall answered with its default"
  install_again
  uninstall
  kept_all "a silent uninstall"
  install_again
  uninstall /UserData=remove
  [ ! -e "$installed" ] || fail "left after uninstall: $(ls -R "$installed")"
  for folder in "$profile/AppData/Roaming/Korvel" "$profile/AppData/Local/Korvel"; do
    [ ! -e "$folder" ] || fail "left after an uninstall that removes the user's files: $(ls -R "$folder")"
  done

  "$KORVEL_WINE" reg query 'HKCU\Software\Classes\Applications\korvel.exe' >/dev/null 2>&1 && fail "the application key stayed"
  "$KORVEL_WINE" reg query 'HKCU\Software\Classes\.cgi' >/dev/null 2>&1 && fail "the .cgi key the installer made stayed"
  "$KORVEL_WINE" reg query 'HKCU\Software\Classes\.pl\OpenWithProgids' >/dev/null 2>&1 && fail ".pl's OpenWithProgids stayed"
  [ "$(default_value 'HKCU\Software\Classes\.pl')" = '@="Perl.File"' ] || fail ".pl's own program was not left as it was"

  # Installed as a user does: Enter installs into the folder proposed, and on the last page,
  # with «Запустить Korvel» checked as it comes, Enter (Готово) starts the installed korvel.exe.
  "$KORVEL_WINE" 'C:\setup.exe' >/dev/null 2>&1 &
  window=$(wait_title '^Установка Korvel')
  shot setup-folder
  focus "$window"
  key Return # Установить
  for _ in $(seq 1200); do [ -f "$installed/uninstall.exe" ] && break; sleep 0.05; done
  enter_until_gone "$window" # Готово, on the last page
  shot setup-done
  for _ in $(seq 1200); do [ -n "$(installed_korvel)" ] && break; sleep 0.05; done
  KORVEL_PID=$(installed_korvel)
  [ -n "$KORVEL_PID" ] || fail "the installer's last page started no korvel.exe"
  box=$(wait_window '^Korvel$') # Korvel.ini is not there yet
  shot installed-start
  focus "$box"
  key Return
  main=$(wait_window '^Korvel: ')
  exit_without_saving
  ;;
recover)
  # The script typed into and korvel.exe killed once the copy is on disk: the next start offers
  # it, Восстановить (Alt+В) brings the text back, Ctrl+S writes it in 1251, byte for byte.
  open_cyrillic_script
  focus "$main"
  xdotool type --delay 40 '# kept '
  copies="$drive/users/*/AppData/Local/Korvel/recovery/*.korvel"
  for _ in $(seq 1200); do
    # shellcheck disable=SC2086
    grep -qlF '# kept ' $copies 2>/dev/null && break
    sleep 0.05
  done
  # shellcheck disable=SC2086
  grep -qlF '# kept ' $copies 2>/dev/null || fail "no recovery copy holds the typed text"
  kill -9 "$KORVEL_PID"
  wait "$KORVEL_PID" 2>/dev/null || true
  KORVEL_PID=""
  start_korvel
  main=$(wait_window '^Korvel: ')
  shot offered
  focus "$main"
  # Alt+В again if the first went nowhere (a key xdotool binds for the moment can arrive unbound).
  for _ in 1 2 3; do
    key alt+Cyrillic_ve
    for _ in $(seq 400); do [ "$(title "$main")" = 'Korvel :C:\script.cgi' ] && break 2; sleep 0.05; done
  done
  [ "$(title "$main")" = 'Korvel :C:\script.cgi' ] || fail "after Восстановить the window is titled \"$(title "$main")\""
  cmp -s "$WORK/original.cgi" "$drive/script.cgi" || fail "the script was written before Ctrl+S"
  command_key "$main" ctrl+s
  { printf '# kept '; cat "$WORK/original.cgi"; } >"$WORK/expected.cgi"
  for _ in $(seq 1200); do cmp -s "$WORK/expected.cgi" "$drive/script.cgi" && break; sleep 0.05; done
  cmp "$WORK/expected.cgi" "$drive/script.cgi" || fail "the saved script is not the recovered text in 1251"
  ;;
publish)
  # Publish (Ctrl+F6) of a CR LF script to Debian's sshd on a loopback port: the target typed
  # into korvel.exe's dialog with an Ed25519 key file, the unknown server's SHA256 fingerprint
  # shown and trusted, the server's copy in LF with mode 755 and the key in
  # %USERPROFILE%\.ssh\known_hosts; then a publish that asks nothing, one refused for a changed
  # host key, and (as root) a password login whose password no file of the prefix holds; then
  # an edit previewed, one more typed, and Exit: korvel.exe ends.
  if [ ! -x /usr/sbin/sshd ]; then
    # In CI (CI=true) a missing part is a failure, not a skip.
    [ "${CI:-}" = true ] && fail "missing in CI: no /usr/sbin/sshd (Debian: openssh-server)"
    echo "SKIP ($journey): no /usr/sbin/sshd (Debian: openssh-server)"
    exit 0
  fi
  . "$here/../support/sshd.sh"
  chmod 755 "$WORK"
  server="$WORK/server"
  start_sshd "$server" password || fail "no sshd"
  profile="$drive/users/$USER"
  mkdir -p "$profile/keys"
  cp "$server/user_key" "$profile/keys/publish_key"
  # A box's text: a Qt message box on Windows copies its caption and text with Ctrl+C.
  box_text() {
    local text=""
    printf '' | xclip -selection clipboard
    focus "$1"
    key ctrl+c
    for _ in $(seq 200); do
      text=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true)
      [ -n "$text" ] && break
      sleep 0.05
    done
    echo "$text"
  }
  # The publish dialog: host, port, user and remote folder typed, then (Tab past the "Ключ:"
  # choice) the key file if one is given, over what is proposed; OK.
  fill_target() {
    local dialog
    dialog=$(wait_window '^Публикация$')
    focus "$dialog"
    xdotool type --delay 20 '127.0.0.1'
    key Tab ctrl+a
    xdotool type --delay 20 "$SSHD_PORT"
    key Tab
    xdotool type --delay 20 "$1"
    key Tab
    xdotool type --delay 20 "$2"
    if [ -n "${3:-}" ]; then
      # Pasted: xdotool types no Cyrillic into Wine (a letter's stand-in key comes out as the last).
      printf '%s' "$3" | xclip -selection clipboard
      key Tab Tab ctrl+a ctrl+v
    fi
    shot "target-$(basename "$2")"
    key Return
    wait_gone '^Публикация$'
  }
  # Until the server's FILE holds the bytes of $WORK/expected; nothing may be asked meanwhile.
  wait_published() {
    for _ in $(seq 1200); do
      cmp -s "$WORK/expected" "$1" && return 0
      xdotool search --onlyvisible --name '^(Korvel|Публикация)$' >/dev/null 2>&1 &&
        fail "a question during a publish that had nothing to ask"
      kill -0 "$KORVEL_PID" 2>/dev/null || fail "korvel.exe ended: $(cat "$WORK/korvel.log")"
      sleep 0.05
    done
    fail "the server's $1 is [$(cat -A "$1" 2>/dev/null)], not [$(cat -A "$WORK/expected")]"
  }
  only_script_in() { [ "$(ls -A "$1")" = script.cgi ] || fail "left in the server's $1: $(ls -A "$1")"; }

  # The first publish: the target typed in, the server's fingerprint (as ssh-keygen gives it)
  # asked about and trusted.
  # Preview's stand-ins: the browser writes down how it was started; perl.exe is not run.
  mkdir -p "$drive/srv/cgi-bin"
  cp "$drive/wintest_child.exe" "$drive/srv/cgi-bin/perl.exe"
  BROWSER='"C:\wintest_child.exe" C:\preview-report.txt '
  open_cyrillic_script
  command_key "$main" ctrl+F6
  fill_target "$(id -un)" "$server/www" "C:\\users\\$USER\\keys\\publish_key"
  asked=$(wait_window '^Korvel$')
  shot fingerprint
  fingerprint=$(ssh-keygen -l -E sha256 -f "$server/host_key.pub" | cut -d' ' -f2)
  text=$(box_text "$asked")
  grep -qF "Сервер 127.0.0.1:$SSHD_PORT ещё неизвестен." <<<"$text" || fail "the question about the server says [$text]"
  grep -qxF "Его ключ: ssh-ed25519 $fingerprint" <<<"$text" || fail "the question [$text] does not show $fingerprint"
  key Return # Да
  wait_gone '^Korvel$'
  tr -d '\r' <"$WORK/original.cgi" >"$WORK/expected"
  wait_published "$server/www/script.cgi"
  [ "$(stat -c %a "$server/www/script.cgi")" = 755 ] || fail "the server's copy has mode $(stat -c %a "$server/www/script.cgi")"
  only_script_in "$server/www"
  cmp "$WORK/original.cgi" "$drive/script.cgi" || fail "the local script changed"
  known_hosts="$profile/.ssh/known_hosts"
  [ -f "$known_hosts" ] || fail "no known_hosts in %USERPROFILE%\\.ssh: $(ls -R "$drive/users")"
  tr -d '\r' <"$known_hosts" | grep -qxF "$(known_hosts_line "$server")" ||
    fail "known_hosts holds [$(cat "$known_hosts")], not the server's key"
  shot published

  # An edit published again: saved first, nothing asked.
  focus "$main"
  type_in '# 2 '
  command_key "$main" ctrl+F6
  { printf '# 2 '; tr -d '\r' <"$WORK/original.cgi"; } >"$WORK/expected"
  wait_published "$server/www/script.cgi"
  only_script_in "$server/www"

  # The server's key no longer the one known: refused with a warning, nothing written.
  cp "$known_hosts" "$WORK/known_hosts"
  known_hosts_line "$server" other_host_key >"$known_hosts"
  focus "$main"
  type_in '# 3 '
  command_key "$main" ctrl+F6
  refusal=$(wait_window '^Korvel$')
  shot changed-key
  text=$(box_text "$refusal")
  grep -qF "ключ сервера 127.0.0.1:$SSHD_PORT изменился" <<<"$text" || fail "no warning about the changed key: [$text]"
  key Return
  wait_gone '^Korvel$'
  cmp "$WORK/expected" "$server/www/script.cgi" || fail "written past a changed key: [$(cat -A "$server/www/script.cgi")]"
  only_script_in "$server/www"
  cp "$WORK/known_hosts" "$known_hosts"

  # A password login, from another folder: asked for once in the run, and found in no file of
  # the prefix.
  if [ -n "$SSHD_PASSWORD_USER" ]; then
    mkdir -p "$drive/pw"
    cp "$WORK/original.cgi" "$drive/pw/script.cgi"
    command_key "$main" ctrl+o
    box=$(wait_window '^Korvel$') # Сохранить изменения?
    command_key "$box" Return # Да
    wait_gone '^Korvel$'
    dialog=$(wait_other_window)
    focus "$dialog"
    xdotool type --delay 40 'C:\pw\script.cgi'
    key Return
    for _ in $(seq 1200); do title "$main" | grep -qF 'C:\pw\script.cgi' && break; sleep 0.05; done
    title "$main" | grep -qF 'C:\pw\script.cgi' || fail "C:\\pw\\script.cgi not opened: the window is titled \"$(title "$main")\""
    command_key "$main" ctrl+F6
    fill_target "$SSHD_PASSWORD_USER" "$server/www-password"
    asked=$(wait_window '^Korvel$')
    shot password
    focus "$asked"
    xdotool type --delay 20 "$SSHD_PASSWORD"
    key Return
    wait_gone '^Korvel$'
    tr -d '\r' <"$WORK/original.cgi" >"$WORK/expected"
    wait_published "$server/www-password/script.cgi"
    only_script_in "$server/www-password"
    # Kept for the run: the next publish asks for nothing.
    focus "$main"
    type_in '# 2 '
    command_key "$main" ctrl+F6
    { printf '# 2 '; tr -d '\r' <"$WORK/original.cgi"; } >"$WORK/expected"
    wait_published "$server/www-password/script.cgi"
    # In any file of the prefix, in UTF-8 or UTF-16 (the registry's and Windows' own form); the
    # same search finds the user's name, kept with the target.
    grep -rqaF -e "$SSHD_PASSWORD_USER" "$WINEPREFIX" || fail "the search of the prefix finds not even the target's user"
    utf16=$(sed 's/./&\\x00/g' <<<"$SSHD_PASSWORD")
    kept=$(grep -rlaF -e "$SSHD_PASSWORD" "$WINEPREFIX"; grep -rlaP -e "$utf16" "$WINEPREFIX" || true)
    [ -z "$kept" ] || fail "the password is written in $kept"
  fi

  # An edit previewed (saved, the preview server started, the browser on its page), one more
  # typed, and Exit without saving it: the window goes and korvel.exe ends.
  focus "$main"
  type_in '# 4 '
  command_key "$main" ctrl+F5
  wait_file "$drive/preview-report.txt"
  grep -q 'korvel-preview-[^ "\\]*\.html$' "$drive/preview-report.txt" ||
    fail "the browser was started as [$(cat "$drive/preview-report.txt")]"
  click_back '# 5.'
  exit_without_saving
  ;;
*) fail "unknown journey" ;;
esac
echo "PASS ($journey)"
