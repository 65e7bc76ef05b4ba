; Korvel's installer, made by scripts/windows with NSIS:
;   makensis -DVERSION=1.0.0 -DSOURCE=dist/korvel-1.0.0 -DOUTFILE=korvel-1.0.0-setup.exe korvel.nsi
; Per user, into a folder the user can write (Korvel.ini lives beside korvel.exe), with a
; Start-menu entry, an uninstaller, and Korvel under "Open with" for .cgi and .pl without
; taking over their default program. /S installs and uninstalls silently.
; The uninstaller asks whether to remove the user's settings (Korvel.ini beside korvel.exe,
; %APPDATA%\Korvel\korvel.conf) and unsaved-text copies (%LOCALAPPDATA%\Korvel\recovery); No,
; the default, keeps them, and so does /S. /UserData=remove or /UserData=keep answers for the
; user (with /S too), for scripted uninstalls.
Unicode true
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "MUI2.nsh"
; A 64-bit installer, as the program is (and as a 64-bit Wine runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; Sharp at any scale, as korvel.exe is: per-monitor aware where Windows can (v2 scales the
; dialogs itself), else aware of the system's DPI.
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"

Name "Korvel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Korvel"
InstallDirRegKey HKCU "Software\Korvel" "InstallDir"
!define MUI_ICON "..\korvel.ico"
!define MUI_UNICON "..\korvel.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The last page offers to start the program, checked; /S shows no page and starts nothing.
!define MUI_FINISHPAGE_RUN "$INSTDIR\korvel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить Korvel"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

!define PUBLISHER "The Korvel developers"
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Korvel"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Korvel ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "GNU General Public License, version 3 or later"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"
!define APP_KEY "Software\Classes\Applications\korvel.exe"

; Notes that the extension's key was not there before the install (the note outlives a
; reinstall), so that the uninstall removes only a key it made.
!macro NoteMissingKey KEY NAME
  ClearErrors
  EnumRegKey $0 HKCU "${KEY}" 0
  ${If} ${Errors}
    WriteRegDWORD HKCU "Software\Korvel" "${NAME}" 1
  ${EndIf}
!macroend

; Deletes a key of HKCU that holds nothing: no subkey, no value, no default value. EnumRegKey
; fails on a missing key; EnumRegValue fails when RegEnumValue finds no value (the default
; value counts as one).
!macro DeleteKeyIfEmpty KEY
  ClearErrors
  EnumRegKey $1 HKCU "${KEY}" 0
  ${IfNot} ${Errors}
  ${AndIf} $1 == ""
    ClearErrors
    EnumRegValue $2 HKCU "${KEY}" 0
    ${If} ${Errors}
      DeleteRegKey HKCU "${KEY}"
    ${EndIf}
  ${EndIf}
!macroend


Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Korvel.lnk" "$INSTDIR\korvel.exe"

  WriteRegStr HKCU "Software\Korvel" "InstallDir" "$INSTDIR"
  !insertmacro NoteMissingKey "Software\Classes\.cgi" "MadeCgiKey"
  !insertmacro NoteMissingKey "Software\Classes\.pl" "MadePlKey"
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "Korvel"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\korvel.exe" "%1"'
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".cgi" ""
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".pl" ""
  ; Offered, not made the default: the extensions' own default value stays as it was.
  WriteRegStr HKCU "Software\Classes\.cgi\OpenWithProgids" "Applications\korvel.exe" ""
  WriteRegStr HKCU "Software\Classes\.pl\OpenWithProgids" "Applications\korvel.exe" ""

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Asks whether the user's own files go too (see the top), or takes the answer of /UserData=.
Function un.UserDataGoes
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/UserData=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "remove"
      Push 1
      Return
    ${EndIf}
    Push 0
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "Удалить и ваши данные Korvel?$\r$\n$\r$\nНастройки: $INSTDIR\Korvel.ini и $APPDATA\Korvel\korvel.conf (серверы публикации, пути к ключам).$\r$\nКопии несохранённого текста: $LOCALAPPDATA\Korvel\recovery.$\r$\n$\r$\n«Нет» оставляет их для следующей установки." \
    /SD IDNO IDYES goes
  Push 0
  Return
  goes:
  Push 1
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.UserDataGoes
  Pop $9
  ${If} $9 == 1
    Delete "$INSTDIR\Korvel.ini"
    Delete "$APPDATA\Korvel\korvel.conf"
    Delete "$APPDATA\Korvel\korvel.conf.lock"
    RMDir "$APPDATA\Korvel"
    RMDir /r "$LOCALAPPDATA\Korvel\recovery"
    RMDir "$LOCALAPPDATA\Korvel"
  ${EndIf}
  Delete "$SMPROGRAMS\Korvel.lnk"
  Delete "$INSTDIR\korvel.exe"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\LICENSE.txt"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  ; A Korvel.ini that the user kept stays, and with it the folder; an empty folder goes.
  RMDir "$INSTDIR"
  DeleteRegValue HKCU "Software\Classes\.cgi\OpenWithProgids" "Applications\korvel.exe"
  DeleteRegValue HKCU "Software\Classes\.pl\OpenWithProgids" "Applications\korvel.exe"
  !insertmacro DeleteKeyIfEmpty "Software\Classes\.cgi\OpenWithProgids"
  !insertmacro DeleteKeyIfEmpty "Software\Classes\.pl\OpenWithProgids"
  ReadRegDWORD $0 HKCU "Software\Korvel" "MadeCgiKey"
  ${If} $0 == 1
    !insertmacro DeleteKeyIfEmpty "Software\Classes\.cgi"
  ${EndIf}
  ReadRegDWORD $0 HKCU "Software\Korvel" "MadePlKey"
  ${If} $0 == 1
    !insertmacro DeleteKeyIfEmpty "Software\Classes\.pl"
  ${EndIf}
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Korvel"
SectionEnd
