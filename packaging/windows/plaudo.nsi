; The Windows installer: plaudo.exe and plaudo-relay.exe for every user of
; the machine, under Program Files, with a start menu entry for Plaudo and
; an entry among the installed programs that names the version and runs
; the uninstaller. /S installs and uninstalls without asking. The users'
; settings (HKCU\Software\PlaudoWin32) are theirs: the uninstaller leaves
; them. Made by the Windows build's target `installer`:
;   makensis -DVERSION=1.0.1 -DSTAGE=FOLDER -DICON=FILE -DOUTFILE=FILE plaudo.nsi
; where FOLDER holds what `cmake --install` puts there, LICENSE.txt among
; it, and ICON is the program's icon file.
Unicode true
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plaudo"
!define PUBLISHER "The Plaudo developers"

Name "Plaudo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Plaudo"
; An earlier install's folder is where the new version goes.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

; The installer's own version resource.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "Plaudo"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "Plaudo ${VERSION} installieren"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "© 2026 ${PUBLISHER}"

Section "Plaudo"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}/plaudo.exe"
  File "${STAGE}/plaudo-relay.exe"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Plaudo.lnk" "$INSTDIR\plaudo.exe" "" "$INSTDIR\plaudo.exe" 0 \
    SW_SHOWNORMAL "" "Mit anderen im lokalen Netz plaudern"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Plaudo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\plaudo.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put there, and the folder when nothing else is
; left in it.
Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\plaudo.exe"
  Delete "$INSTDIR\plaudo-relay.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Plaudo.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
