#!/usr/bin/env bash
# Installs silently into this test run's throwaway Wine prefix, checks the
# program, the uninstaller, the Start-menu shortcut and the uninstall entry,
# then uninstalls silently and checks that everything is gone but the user's
# settings file.
# Usage: installer_test.sh STATE_DIR SETUP_EXE PACKAGED_EXE
set -uo pipefail
state=$1 setup=$2 packaged=$3
run=$(dirname "$0")/../tests/windows/wine_run.sh
prefix=$state/prefix
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

user_dir=$(ls -d "$prefix"/drive_c/users/*/AppData/.. 2>/dev/null | grep -v /Public/ | head -1)
[[ -n $user_dir ]] || { echo "no user folder in $prefix"; exit 1; }
user_dir=$(cd "$user_dir" && pwd)
install_dir=$user_dir/AppData/Local/Programs/Vantrel
shortcut=$user_dir/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Vantrel.lnk
settings=$user_dir/AppData/Roaming/kelm-vantrel/config.json
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kelm-vantrel'

# A settings file from an earlier run of the program.
mkdir -p "$(dirname "$settings")"
printf '{\n  "durationMinutes": 42\n}' >"$settings"
settings_before=$(cat "$settings")

timeout 120 "$run" "$state" "$setup" /S
rc=$?
[[ $rc == 0 ]] || fail "silent install exited $rc"
cmp -s "$install_dir/vantrel.exe" "$packaged" || fail "vantrel.exe not installed as packaged"
[[ -f $install_dir/uninstall.exe ]] || fail "no uninstaller"
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
uninstall_string=$(timeout 60 "$run" "$state" reg query "$key" /v UninstallString 2>/dev/null)
[[ $uninstall_string == *'uninstall.exe'* ]] || fail "no uninstall entry under HKCU: $uninstall_string"

# The uninstaller copies itself to the temporary folder, starts the copy and
# ends; the copy does the work, so its result is waited for.
timeout 120 "$run" "$state" "$install_dir/uninstall.exe" /S
rc=$?
[[ $rc == 0 ]] || fail "silent uninstall exited $rc"
for _ in $(seq 600); do
  [[ -e $install_dir ]] || break
  sleep 0.1
done
[[ -e $install_dir ]] && fail "install folder left behind: $(ls "$install_dir")"
[[ -e $shortcut ]] && fail "shortcut left behind"
timeout 60 "$run" "$state" reg query "$key" >/dev/null 2>&1 && fail "uninstall entry left behind"
[[ -f $settings && $(cat "$settings") == "$settings_before" ]] || fail "the settings file did not survive"
rm -rf "$(dirname "$settings")"

((failures == 0)) && echo "installer: install and uninstall as expected"
exit $((failures > 0))
