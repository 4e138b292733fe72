; Lumora3-Setup.exe and Lumora3-Setup-x64.exe: install the server, the viewer and Corvane.dll
; into Program Files, the bundled LSC1 codec driver into the system folder, the Start-menu
; shortcuts and the Add/Remove Programs entry; their uninstallers take all of that away again.
;
; packaging/CMakeLists.txt runs makensis with BINDIR (the built programs), OUTFILE, ICON,
; WIZARD_BITMAP (the welcome and finish pages' picture) and, when the codec driver is part of
; the build, CODEC_DLL; for the 64-bit setup also X64 and CODEC32_DLL, the 32-bit driver.
;
; The 32-bit setup: on 64-bit Windows its $SYSDIR and HKLM\Software are the 32-bit views
; (SysWOW64 and WOW6432Node), which is where 32-bit programs' Video Compression Manager
; looks for codecs. The 64-bit setup installs into the native views (System32, the native
; Drivers32) for 64-bit programs, and the 32-bit driver into SysWOW64 and the 32-bit
; registry view, so that Video for Windows programs of both widths find the codec.

!ifdef X64
Target amd64-unicode
!define NATIVE_VIEW 64
!define PROGRAM_FILES "$PROGRAMFILES64"
!else
Unicode true
!define NATIVE_VIEW 32
!define PROGRAM_FILES "$PROGRAMFILES"
!endif
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Lumora 3"
!define VERSION "1.0.0.2"
!define PUBLISHER "Lumora 3 Project"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumora 3"
; The key and value that ICInstall(ICINSTALL_DRIVER) writes. The bare file name is found in
; the system folder; a full path would do too, but not one with a space in it under Wine.
!define DRIVERS32_KEY "Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
!define CODEC_VALUE "vidc.LSC1"
!define CODEC_FILE "lsc1.dll"
!define STARTMENU "$SMPROGRAMS\Lumora 3"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\Lumora 3"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; A silent install shows no pages, so it starts nothing.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run Lumora 3 Server"
!define MUI_FINISHPAGE_RUN_FUNCTION RunServer
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Files in use cannot be replaced or deleted: ask running servers and viewers to close, by
; their window classes, and give them a few seconds to go.
!macro CLOSE_PROGRAMS PREFIX
Function ${PREFIX}CloseRunningPrograms
  ${For} $R1 1 50
    FindWindow $R0 "tavio3srv"
    ${If} $R0 = 0
      FindWindow $R0 "tavio3sv"
    ${EndIf}
    ${If} $R0 = 0
      ${Break}
    ${EndIf}
    SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    Sleep 100
  ${Next}
FunctionEnd
!macroend
!insertmacro CLOSE_PROGRAMS ""
!insertmacro CLOSE_PROGRAMS "un."

Function .onInit
  SetShellVarContext all
  SetRegView ${NATIVE_VIEW}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView ${NATIVE_VIEW}
FunctionEnd

; Exec starts the program in $OUTDIR, which the codec section may have left at the system
; folder, and the server starts the viewer from its current folder.
Function RunServer
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\Lumora.exe"'
FunctionEnd

Section "-Programs"
  Call CloseRunningPrograms
  SetOutPath "$INSTDIR"
  File "${BINDIR}/Corvane.dll"
  File "${BINDIR}/Lumora.exe"
  File "${BINDIR}/Quenby.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; CreateShortcut makes $OUTDIR the shortcut's working folder, and the server starts the
  ; viewer from its current folder: keep $OUTDIR at the install folder here.
  CreateDirectory "${STARTMENU}"
  CreateShortcut "${STARTMENU}\Lumora 3 Server.lnk" "$INSTDIR\Lumora.exe"
  CreateShortcut "${STARTMENU}\Lumora 3 Viewer.lnk" "$INSTDIR\Quenby.exe"
  CreateShortcut "${STARTMENU}\Uninstall Lumora 3.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Lumora.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef CODEC_DLL
; An LSC1 codec that someone else registered in a registry view is left alone, and so is its
; file; the uninstaller removes a codec only where its mark (MARK under the uninstall key)
; says it was ours. VIEW is the registry view whose Drivers32 the codec goes into, FOLDER the
; system folder of that width.
!macro INSTALL_CODEC VIEW FOLDER SOURCE MARK
  SetRegView ${VIEW}
  ReadRegStr $0 HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
  SetRegView ${NATIVE_VIEW}
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "${MARK}"
  ${If} $0 == ""
  ${OrIf} $1 = 1
    SetOutPath "${FOLDER}"
    File "/oname=${CODEC_FILE}" "${SOURCE}"
    SetRegView ${VIEW}
    WriteRegStr HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}" "${CODEC_FILE}"
    SetRegView ${NATIVE_VIEW}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${MARK}" 1
  ${EndIf}
!macroend

!macro REMOVE_CODEC VIEW FOLDER MARK
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${MARK}"
  ${If} $0 = 1
    SetRegView ${VIEW}
    ReadRegStr $1 HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
    ${If} $1 == "${CODEC_FILE}"
      DeleteRegValue HKLM "${DRIVERS32_KEY}" "${CODEC_VALUE}"
    ${EndIf}
    SetRegView ${NATIVE_VIEW}
    Delete /REBOOTOK "${FOLDER}\${CODEC_FILE}"
  ${EndIf}
!macroend

Section "-Codec"
  !insertmacro INSTALL_CODEC ${NATIVE_VIEW} "$SYSDIR" "${CODEC_DLL}" "CodecInstalled"
!ifdef X64
  !insertmacro INSTALL_CODEC 32 "$WINDIR\SysWOW64" "${CODEC32_DLL}" "Codec32Installed"
!endif
SectionEnd
!endif

Section "Uninstall"
  Call un.CloseRunningPrograms

!ifdef CODEC_DLL
  !insertmacro REMOVE_CODEC ${NATIVE_VIEW} "$SYSDIR" "CodecInstalled"
!ifdef X64
  !insertmacro REMOVE_CODEC 32 "$WINDIR\SysWOW64" "Codec32Installed"
!endif
!endif

  Delete "${STARTMENU}\Lumora 3 Server.lnk"
  Delete "${STARTMENU}\Lumora 3 Viewer.lnk"
  Delete "${STARTMENU}\Uninstall Lumora 3.lnk"
  RMDir "${STARTMENU}"

  Delete "$INSTDIR\Corvane.dll"
  Delete "$INSTDIR\Lumora.exe"
  Delete "$INSTDIR\Quenby.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Not /r: a folder that holds files of the user's own stays.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
