#!/bin/sh
# The Windows installer under Wine: a silent install with the folder on
# PATH, the installed command line runs, the Start-menu entry and the Apps &
# features entry are there; a silent uninstall takes every file, link and
# registry entry away again. And the portable zip holds the programs.
#   installer_test.sh WINE_RUN WINEPREFIX SETUP_EXE PORTABLE_ZIP VERSION
set -u
wine_run=$1 prefix=$2 setup=$3 portable=$4 version=$5
dir="$prefix/drive_c/Program Files/gpsupload"
link="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/gpsupload.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\gpsupload'
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
path_value() { "$wine_run" reg query "$environment" /v Path 2>/dev/null | tr -d '\r' | grep -i ' Path '; }

# The uninstaller copies itself away and ends at once; the copy removes the
# folder a moment later.
wait_until_gone() {
  i=0
  while [ -e "$dir" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
}

"$wine_run" || exit 1
# A run before that ended half-way leaves nothing that counts here.
if [ -e "$dir/uninstall.exe" ]; then "$wine_run" "C:\\Program Files\\gpsupload\\uninstall.exe" /S; wait_until_gone; fi
path_before=$(path_value)

"$wine_run" "$setup" /S /PATH || fail "the silent install exited $?"
for file in gpsupload.exe gpsupload-cli.exe gpsupload-sim.exe README.txt LICENSE.txt uninstall.exe; do
  [ -f "$dir/$file" ] || fail "not installed: $file"
done
cmp -s "$dir/gpsupload-cli.exe" "$(dirname "$setup")/stage/gpsupload-cli.exe" || fail "gpsupload-cli.exe differs from the build's"
cmp -s "$dir/gpsupload.exe" "$(dirname "$setup")/stage/gpsupload.exe" || fail "gpsupload.exe differs from the build's"
cmp -s "$dir/gpsupload-sim.exe" "$(dirname "$setup")/stage/gpsupload-sim.exe" || fail "gpsupload-sim.exe differs from the build's"
shown=$("$wine_run" "C:\\Program Files\\gpsupload\\gpsupload-cli.exe" --version | tr -d '\r')
[ "$shown" = "gpsupload-cli $version" ] || fail "installed gpsupload-cli.exe --version said '$shown'"
[ -f "$link" ] || fail "no Start-menu entry"
entry=$("$wine_run" reg query "$key" 2>/dev/null | tr -d '\r')
for wanted in "DisplayName    REG_SZ    gpsupload" "DisplayVersion    REG_SZ    $version" \
              "UninstallString    REG_SZ    \"C:\\Program Files\\gpsupload\\uninstall.exe\"" \
              "DisplayIcon    REG_SZ    C:\\Program Files\\gpsupload\\gpsupload.exe,0" "Publisher    REG_SZ" \
              "EstimatedSize    REG_DWORD"; do
  printf '%s\n' "$entry" | grep -qF "$wanted" || fail "Apps & features entry lacks: $wanted"
done
printf '%s\n' "$(path_value)" | grep -qiF ';C:\Program Files\gpsupload' || fail "the folder is not on PATH: $(path_value)"

"$wine_run" "C:\\Program Files\\gpsupload\\uninstall.exe" /S || fail "the silent uninstall exited $?"
wait_until_gone
[ ! -e "$dir" ] && [ ! -e "$link" ] || fail "left after the uninstall: $(ls "$dir" 2>&1) $(ls "$link" 2>&1)"
"$wine_run" reg query "$key" > /dev/null 2>&1 && fail "the Apps & features entry is still there"
[ "$(path_value)" = "$path_before" ] || fail "PATH is not as before: '$(path_value)' was '$path_before'"

listed=$(cmake -E tar tf "$portable" | LC_ALL=C sort | tr "\n" " ")
[ "$listed" = "LICENSE.txt README.txt gpsupload-cli.exe gpsupload-sim.exe gpsupload.exe " ] || fail "the portable zip holds: $listed"

[ $failures -eq 0 ] && echo "installer: all checks passed"
exit $((failures > 0))
