<#
Authenticode-signs Windows executables and DLLs with signtool (Windows SDK): the
release build's signing hook. CMake runs it on every .exe and .dll of the staged
package when configured with -DLUMIVA_SIGN=ON, and makensis on the installer and its
uninstaller as it writes them.

    powershell -NoProfile -ExecutionPolicy Bypass -File scripts\sign-windows.ps1 FILE...

The certificate comes from the environment, never from the repository:
    LUMIVA_SIGN_CERT_SHA1      thumbprint of a code-signing certificate in the
                               certificate store (also one on a hardware token), or
    LUMIVA_SIGN_PFX            a .pfx file, with LUMIVA_SIGN_PFX_PASSWORD
    LUMIVA_SIGN_TIMESTAMP_URL  RFC 3161 timestamp server (default DigiCert's), so the
                               signature outlives the certificate
    LUMIVA_SIGNTOOL            signtool.exe, when it is neither on PATH nor in the SDK

A file that already carries a valid signature (Microsoft's C++ runtime, a signed Qt
DLL, a file signed by an earlier run) is left as it is.
#>
param([Parameter(Mandatory = $true, ValueFromRemainingArguments = $true)][string[]] $Files)
$ErrorActionPreference = 'Stop'

function Find-SignTool {
    if ($env:LUMIVA_SIGNTOOL) { return $env:LUMIVA_SIGNTOOL }
    $onPath = Get-Command signtool.exe -ErrorAction SilentlyContinue
    if ($onPath) { return $onPath.Source }
    $kits = Join-Path ${env:ProgramFiles(x86)} 'Windows Kits\10\bin'
    $found = Get-ChildItem -Path $kits -Filter signtool.exe -Recurse -ErrorAction SilentlyContinue |
        Where-Object { $_.FullName -match '\\x64\\' } | Sort-Object FullName -Descending | Select-Object -First 1
    if ($found) { return $found.FullName }
    throw 'signtool.exe not found: install the Windows SDK or set LUMIVA_SIGNTOOL'
}

if ($env:LUMIVA_SIGN_CERT_SHA1) {
    $certificate = @('/sha1', $env:LUMIVA_SIGN_CERT_SHA1)
} elseif ($env:LUMIVA_SIGN_PFX) {
    $certificate = @('/f', $env:LUMIVA_SIGN_PFX, '/p', $env:LUMIVA_SIGN_PFX_PASSWORD)
} else {
    throw 'no certificate: set LUMIVA_SIGN_CERT_SHA1, or LUMIVA_SIGN_PFX and LUMIVA_SIGN_PFX_PASSWORD'
}
$timestamp = if ($env:LUMIVA_SIGN_TIMESTAMP_URL) { $env:LUMIVA_SIGN_TIMESTAMP_URL } else { 'http://timestamp.digicert.com' }
$signtool = Find-SignTool

foreach ($file in $Files) {
    if ((Get-AuthenticodeSignature -FilePath $file).Status -eq 'Valid') {
        Write-Host "already signed: $file"
        continue
    }
    & $signtool sign /fd SHA256 /td SHA256 /tr $timestamp @certificate /d 'Lumiva VPN' $file
    if ($LASTEXITCODE -ne 0) { throw "signtool failed on $file" }
}
