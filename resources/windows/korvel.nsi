; Korvel's installer, made by scripts/windows with NSIS:
;   makensis -DVERSION=1.0.0 -DSOURCE=dist/korvel-1.0.0 -DOUTFILE=korvel-1.0.0-setup.exe korvel.nsi
; Per user, into a folder the user can write (Korvel.ini lives beside korvel.exe), with a
; Start-menu entry, an uninstaller, and Korvel under "Open with" for .cgi and .pl without
; taking over their default program. /S installs and uninstalls silently.
Unicode true
; A 64-bit installer, as the program is (and as a 64-bit Wine runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

Name "Korvel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Korvel"
InstallDirRegKey HKCU "Software\Korvel" "InstallDir"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvel"
!define APP_KEY "Software\Classes\Applications\korvel.exe"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Korvel.lnk" "$INSTDIR\korvel.exe"

  WriteRegStr HKCU "Software\Korvel" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "Korvel"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\korvel.exe" "%1"'
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".cgi" ""
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".pl" ""
  ; Offered, not made the default: the extensions' own default value stays as it was.
  WriteRegStr HKCU "Software\Classes\.cgi\OpenWithProgids" "Applications\korvel.exe" ""
  WriteRegStr HKCU "Software\Classes\.pl\OpenWithProgids" "Applications\korvel.exe" ""

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Korvel.lnk"
  Delete "$INSTDIR\korvel.exe"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\uninstall.exe"
  ; The user's Korvel.ini stays, and with it the folder; an empty folder goes.
  RMDir "$INSTDIR"
  DeleteRegValue HKCU "Software\Classes\.cgi\OpenWithProgids" "Applications\korvel.exe"
  DeleteRegValue HKCU "Software\Classes\.pl\OpenWithProgids" "Applications\korvel.exe"
  DeleteRegKey /ifempty HKCU "Software\Classes\.cgi\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "Software\Classes\.pl\OpenWithProgids"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Korvel"
SectionEnd
