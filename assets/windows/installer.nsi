; The Lumiva VPN installer (UTF-8 with a byte-order mark, which makensis needs to read
; the Russian texts as they are): per machine, into Program Files (the service runs as
; LocalSystem from there, and must not run from a folder a normal user can write), with
; the service "LumivaVPN" that runs sing-box, the "duvozedad" scheme registered for the
; machine and a Start menu entry. Built by the CMake target
; "installer" from the staged install folder:
;   makensis /WX /DPAYLOAD=stage /DVERSION=1.0.0 /DBUILD=1 /DOUTFILE=setup.exe installer.nsi
; /DSIGN_SCRIPT=...\sign-windows.ps1 (or /DSIGN=command) signs the installer and the
; uninstaller as they are written.
; Both the installer and the uninstaller first stop the service and end the
; installation's running clients and engines (lumiva-vpn-cli --quit-clients): a client
; usually runs, in the tray, with its tunnel up, and they hold the files that are
; replaced or removed.

; A 64-bit installer for a 64-bit-only client: 32-bit Windows refuses to start it at all,
; and it runs where there is no 32-bit subsystem (Wine without wine32, Server Core
; without WoW64). Unicode, which the Russian texts need.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include StrFunc.nsh
${StrStr}
${UnStrStr}

!ifndef PAYLOAD | VERSION | BUILD | OUTFILE
  !error "PAYLOAD, VERSION, BUILD and OUTFILE must be given (/DNAME=VALUE)"
!endif
!if ! /FileExists "${PAYLOAD}\lumiva-vpn.exe"
  !error "${PAYLOAD} holds no lumiva-vpn.exe"
!endif
!if ! /FileExists "${PAYLOAD}\lumiva-vpn-cli.exe"
  !error "${PAYLOAD} holds no lumiva-vpn-cli.exe"
!endif
!if ! /FileExists "${PAYLOAD}\lumiva-vpn-service.exe"
  !error "${PAYLOAD} holds no lumiva-vpn-service.exe, the service that runs sing-box"
!endif
!if ! /FileExists "${PAYLOAD}\sing-box.exe"
  !error "${PAYLOAD} holds no sing-box.exe, which the client runs beside itself"
!endif
; sing-box carries wintun inside its own executable; a loose copy would only go stale.
!if /FileExists "${PAYLOAD}\wintun.dll"
  !error "${PAYLOAD} holds a wintun.dll, which the package does not ship"
!endif

!ifdef SIGN_SCRIPT
  !define SIGN 'powershell -NoProfile -ExecutionPolicy Bypass -File "${SIGN_SCRIPT}"'
!endif
!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

!define CLIENT "$INSTDIR\lumiva-vpn.exe"
!define SERVICE "LumivaVPN"
; The service's command line: the quoted path, so that a space in it cannot make Windows
; try "C:\Program" first. sc.exe reads \" inside its argument as a quote.
!define SERVICE_IMAGE '"$INSTDIR\lumiva-vpn-service.exe"'
!define SC '"$SYSDIR\sc.exe"'
!define SCHEME_KEY "Software\Classes\duvozedad"
; What the client itself writes for a portable copy (scheme_registration::commandFor).
!define SCHEME_COMMAND '"${CLIENT}" "%1"'
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumiva VPN"
; Where the service keeps the guard's intent (lockdown, the addresses it lets through),
; under HKLM in the 64-bit view.
!define STATE_KEY "Software\Lumiva\lumiva-vpn-service"
; Where QSettings keeps the client's preferences and its protected access key.
!define SETTINGS_KEY "Software\Lumiva\lumiva-vpn"
; The client's per-user data folder (QStandardPaths::AppDataLocation), under $APPDATA
; with SetShellVarContext current.
!define DATA_DIR "$APPDATA\Lumiva\lumiva-vpn"
; Where the installer puts its own console program for --quit-clients: inside the
; installation, which only administrators may write, never in the user's %TEMP%, from
; which an elevated program would load whatever DLLs were planted there.
!define QUIT_HELPER_DIR "$INSTDIR\setup-helper"

; A file still held open fails the installation (Retry or Cancel; a silent one cancels)
; rather than being skipped, which would leave old and new files mixed.
AllowSkipFiles off

Name "Lumiva VPN"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lumiva VPN"
BrandingText "Lumiva VPN ${VERSION}"

; makensis works in the script's own folder (unless /NOCD): the icon is found there.
!define MUI_ICON "lumiva-vpn.ico"
!define MUI_UNICON "lumiva-vpn.ico"
!define MUI_ABORTWARNING
; "Запустить Lumiva VPN" on the last page: through StartClientAsUser, never as a child of
; this elevated installer.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartClientAsUser
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}.${BUILD}"
VIFileVersion "${VERSION}.${BUILD}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Lumiva VPN"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "Lumiva"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Lumiva VPN installer"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}.${BUILD}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}.${BUILD}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "© Lumiva"

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ; Only a folder under Program Files (/D= may name any): the service runs as LocalSystem
  ; from it, so whoever may change its files, or rename the folder away and put another
  ; in its place (any user, where its parent is theirs), runs as LocalSystem. Program
  ; Files is closed to users all the way up, which a DACL on the folder alone is not.
  ; No "." component and no "/", which could climb out of it; a short name (PROGRA~1) is
  ; refused too, rather than read.
  StrCpy $0 "$PROGRAMFILES64\"
  StrLen $1 $0
  StrCpy $2 $INSTDIR $1
  StrLen $3 $INSTDIR
  ${StrStr} $4 $INSTDIR "\."
  ${StrStr} $5 $INSTDIR "/"
  ${If} $2 != $0
  ${OrIf} $3 <= $1
  ${OrIf} $4 != ""
  ${OrIf} $5 != ""
    MessageBox MB_ICONSTOP "Lumiva VPN устанавливается только в папку внутри $PROGRAMFILES64: служба Lumiva VPN работает от имени системы, и изменять её файлы могут только администраторы. Папка $INSTDIR не подходит." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; The shell starts the client, as the signed-in user and unelevated, as if from the Start
; menu: this installer runs elevated, and so would every program it started itself.
Function StartClientAsUser
  Exec '"$WINDIR\explorer.exe" "${CLIENT}"'
FunctionEnd

; Ends the running programs of the installation with COMMAND (--quit-clients); while
; something still runs, offers to try again, and otherwise (and when silent) stops the
; installer or uninstaller before it has touched a file.
!macro EndRunningPrograms COMMAND
  ${Do}
    nsExec::ExecToLog '${COMMAND}'
    Pop $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Не удаётся закрыть запущенный Lumiva VPN. Закройте его и нажмите «Повтор»." /SD IDCANCEL IDRETRY`
      Abort
    ${EndIf}
  ${Loop}
!macroend

; Stops the service, when there is one, and waits until it has stopped: sing-box under it
; ends as when a tunnel is switched off, and no file of the installation stays in use.
; While it does not stop, offers to wait on, and otherwise (and when silent) stops the
; installer or uninstaller. UN: "un." in the uninstaller.
!macro StopService UN
  nsExec::ExecToStack '${SC} query ${SERVICE}'
  Pop $0
  Pop $1
  ; None (a first install, or an earlier version without one): nothing to stop.
  ${If} $0 == 0
    ; One that does not run answers 1062: the wait below sees it stopped.
    nsExec::ExecToLog '${SC} stop ${SERVICE}'
    Pop $0
    StrCpy $2 0
    ${Do}
      nsExec::ExecToStack '${SC} query ${SERVICE}'
      Pop $0
      Pop $1
      !if "${UN}" == "un."
        ${UnStrStr} $3 $1 "STOPPED"
      !else
        ${StrStr} $3 $1 "STOPPED"
      !endif
      ${If} $0 != 0
      ${OrIf} $3 != ""
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
      ${If} $2 > 60
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Служба Lumiva VPN не останавливается. Нажмите «Повтор», чтобы подождать ещё." /SD IDCANCEL IDRETRY`
          Abort
        ${EndIf}
        StrCpy $2 0
      ${EndIf}
      Sleep 500
    ${Loop}
  ${EndIf}
!macroend

; Runs sc.exe with ARGUMENTS. A failure says MESSAGE and sc's code and, with ABORT
; "abort", stops the installation; otherwise the installation goes on without it.
!macro Sc ARGUMENTS MESSAGE ABORT
  nsExec::ExecToLog '${SC} ${ARGUMENTS}'
  Pop $0
  ${If} $0 != 0
    !if "${ABORT}" == "abort"
      MessageBox MB_ICONSTOP "${MESSAGE} (код $0)." /SD IDOK
      Abort
    !else
      MessageBox MB_ICONEXCLAMATION "${MESSAGE} (код $0)." /SD IDOK
    !endif
  ${EndIf}
!macroend

Section
  !insertmacro StopService ""

  ; The console program that ends them is this package's own, with its DLLs: the installed
  ; one may be of a version without --quit-clients, and its DLLs are among the files to
  ; replace. So it is told the folder, which is not its own.
  ${If} ${FileExists} "${CLIENT}"
  ${OrIf} ${FileExists} "$INSTDIR\sing-box.exe"
    SetOutPath "${QUIT_HELPER_DIR}"
    File "${PAYLOAD}\lumiva-vpn-cli.exe"
    File "${PAYLOAD}\*.dll"
    SetOutPath "$INSTDIR"
    !insertmacro EndRunningPrograms '"${QUIT_HELPER_DIR}\lumiva-vpn-cli.exe" --quit-clients "$INSTDIR"'
    RMDir /r "${QUIT_HELPER_DIR}"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The service makes its configuration folder and its log for SYSTEM and Administrators
  ; alone and refuses ones that others may read, as earlier versions left them (they
  ; inherited the folder's read access for every user). Nothing in them outlives a stop:
  ; the configuration is written anew at each connect.
  RMDir /r "$INSTDIR\engine-config"
  Delete "$INSTDIR\lumiva-vpn-service.log"
  Delete "$INSTDIR\lumiva-vpn-service.log.old"
  ; Earlier builds kept the guard's intent in this folder. It lives in ${STATE_KEY} now,
  ; which an upgrade leaves as it is, so a kept lockdown holds across one.
  RMDir /r "$INSTDIR\engine-state"

  ; The service: made on the first install, pointed at this folder when an installation
  ; elsewhere made it, then started. It takes requests from the clients of every account
  ; and runs sing-box for them with the rights its TUN device needs.
  nsExec::ExecToStack '${SC} query ${SERVICE}'
  Pop $0
  Pop $1
  ${If} $0 == 0
    ReadRegStr $1 HKLM "SYSTEM\CurrentControlSet\Services\${SERVICE}" "ImagePath"
    ${If} $1 != '${SERVICE_IMAGE}'
      !insertmacro Sc 'config ${SERVICE} binPath= "\"$INSTDIR\lumiva-vpn-service.exe\""' \
        "Не удалось перенастроить службу Lumiva VPN" abort
    ${EndIf}
  ${Else}
    !insertmacro Sc 'create ${SERVICE} binPath= "\"$INSTDIR\lumiva-vpn-service.exe\"" start= auto obj= LocalSystem DisplayName= "Lumiva VPN"' \
      "Не удалось создать службу Lumiva VPN" abort
  ${EndIf}
  ; Restarted 5 s after a crash, twice, then after a minute; the count starts over after a
  ; day. Without it, or its description, the service still serves: the user is told.
  !insertmacro Sc 'failure ${SERVICE} reset= 86400 actions= restart/5000/restart/5000/restart/60000' \
    "Не удалось настроить перезапуск службы Lumiva VPN" warn
  !insertmacro Sc 'description ${SERVICE} "Runs sing-box for Lumiva VPN: creates the tunnel and its routes when a client asks."' \
    "Не удалось записать описание службы Lumiva VPN" warn
  ; Not started now, it starts with Windows: the installation stands.
  !insertmacro Sc 'start ${SERVICE}' "Не удалось запустить службу Lumiva VPN" warn

  WriteRegStr HKLM "${SCHEME_KEY}" "" "URL:Lumiva VPN sign-in link"
  WriteRegStr HKLM "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKLM "${SCHEME_KEY}\DefaultIcon" "" '"${CLIENT}",0'
  WriteRegStr HKLM "${SCHEME_KEY}\shell\open\command" "" '${SCHEME_COMMAND}'
  ; A per-user registration outranks the machine's: the one that earlier versions wrote
  ; at every start would keep sending this user's links to an old copy.
  DeleteRegKey HKCU "${SCHEME_KEY}"

  CreateShortcut "$SMPROGRAMS\Lumiva VPN.lnk" "${CLIENT}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Lumiva VPN"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Lumiva"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"${CLIENT}",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; Removes a scheme registration only when it opens links with this installation.
!macro RemoveSchemeOf ROOT
  ReadRegStr $0 ${ROOT} "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '${SCHEME_COMMAND}'
    DeleteRegKey ${ROOT} "${SCHEME_KEY}"
  ${EndIf}
!macroend

Section "Uninstall"
  ; The folder is removed whole: never one that is not a Lumiva VPN installation.
  ${IfNot} ${FileExists} "${CLIENT}"
    MessageBox MB_ICONSTOP "В папке $INSTDIR нет Lumiva VPN." /SD IDOK
    Abort
  ${EndIf}

  !insertmacro StopService un.

  ; A folder that lost its console program (removed by hand) can still be uninstalled.
  ${If} ${FileExists} "$INSTDIR\lumiva-vpn-cli.exe"
    !insertmacro EndRunningPrograms '"$INSTDIR\lumiva-vpn-cli.exe" --quit-clients'
  ${EndIf}

  ; Nothing runs any more: the service goes. Marked for deletion while some program holds
  ; it open, it goes once that one lets go.
  nsExec::ExecToLog '${SC} delete ${SERVICE}'
  Pop $0

  ; The guard's filters stay in the Base Filtering Engine when the service stops, a
  ; lockdown's even across a restart: they go here, with the guard's provider and sublayer,
  ; and then its kept intent. A folder that lost the service's program lifts them with the
  ; console's way out, which does the same once the service does not answer.
  ${If} ${FileExists} "$INSTDIR\lumiva-vpn-service.exe"
    nsExec::ExecToLog '"$INSTDIR\lumiva-vpn-service.exe" --unblock'
    Pop $0
  ${ElseIf} ${FileExists} "$INSTDIR\lumiva-vpn-cli.exe"
    nsExec::ExecToLog '"$INSTDIR\lumiva-vpn-cli.exe" --unblock'
    Pop $0
  ${EndIf}
  DeleteRegKey HKLM "${STATE_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Lumiva"

  ; Start at login of the account that runs the uninstaller; another account's Run value
  ; names a program that is gone, which Windows passes over.
  nsExec::ExecToLog '"$INSTDIR\lumiva-vpn-cli.exe" --remove-autostart'
  Pop $0
  ; The inbound rule that sing-box's TUN stack adds for its own executable.
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="sing-tun ($INSTDIR\sing-box.exe)"'
  Pop $0

  !insertmacro RemoveSchemeOf HKLM
  !insertmacro RemoveSchemeOf HKCU

  ; This user's files of the client, whose places are per user: the sing-box configuration
  ; (it holds the server's secrets) and the record of the engine, which is gone now. They
  ; go whatever the answer below: no engine they describe runs any more.
  SetShellVarContext current
  Delete "$TEMP\lumiva_sb.json"
  Delete "${DATA_DIR}\engine.json"
  MessageBox MB_YESNO|MB_ICONQUESTION "Удалить также настройки Lumiva VPN и сохранённый ключ доступа?" /SD IDNO IDNO keepSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Lumiva"
    RMDir /r "${DATA_DIR}"
    RMDir "$APPDATA\Lumiva"
  keepSettings:
  SetShellVarContext all

  Delete "$SMPROGRAMS\Lumiva VPN.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
