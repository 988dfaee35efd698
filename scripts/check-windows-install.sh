#!/usr/bin/env bash
# Checks Varnock's Windows packages as a Windows user meets them, under Wine, on the
# build in build/windows (or the build folder given):
# - CPack makes Varnock-<version>-win64.exe, a 64-bit installer, and the portable
#   Varnock-<version>-win64.zip, which holds exactly the program's files;
# - a silent install (/S /D=...) into a folder of our choosing puts the same files
#   there, with its uninstaller, a Start-menu entry that starts the installed program,
#   and an uninstall entry that names the folder;
# - the installed program imports no DLL beyond Windows' own and Bremmel.dll, starts
#   from there with nothing pointing it anywhere, makes its 14 start-up calls (read
#   from its BREMMEL_JOURNAL) and ends cleanly when its window is closed;
# - installing again, into another folder, removes the first install;
# - a silent uninstall leaves nothing of it: no folder, no Start-menu entry, and the
#   prefix's files and registry as they were before the first install.
# Everything happens in a Wine prefix of its own, made afresh and removed at the end.
#
#   check-windows-install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/windows}")"

# The program opens its window on an X display of the check's own (Wine needs no window
# manager), never the caller's: there it could take the focus from tests that type into
# the windows of another Wine prefix.
if [ "${CHECK_WINDOWS_INSTALL_DISPLAY:-}" != own ]; then
  CHECK_WINDOWS_INSTALL_DISPLAY=own exec xvfb-run -a bash "$0" "$build"
fi

wine=/usr/lib/wine/wine64
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version="$(cache_value CMAKE_PROJECT_VERSION)"
objdump="$(cache_value CMAKE_OBJDUMP)"
package=Varnock-$version-win64

check_name=check-windows-install
. scripts/checks.sh

work="$(mktemp -d /tmp/varnock-windows-install.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Wine's menu builder would copy the Start-menu entry into this machine's own menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until every program of the prefix has ended and Wine has written the registry.
wait_for_wine() {
  timeout 60 wineserver -w || echo "check-windows-install: the prefix's programs did not end within 60 s" >&2
}

# Windows' name for a file on this machine: Wine maps / to Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The packages, made as `--target package` makes them, into a folder of our own.
(cd "$build" && cpack --config CPackConfig.cmake -B "$work/packages") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
installer="$work/packages/$package.exe"
zip="$work/packages/$package.zip"
is_64_bit_installer() { [ -f "$installer" ] && "$objdump" -f "$installer" | grep 'file format pei-x86-64' >/dev/null; }
check "CPack made $package.exe, a 64-bit installer" is_64_bit_installer

program_files() { printf '%s\n' Bremmel.dll README.md Varnock.exe; }
zip_files() { unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort; }
zip_holds_program_files() { diff -u <(program_files | sed "s|^|$package/|") <(zip_files); }
check "CPack made $package.zip, holding $package/ with exactly the program's files" zip_holds_program_files
unzip -q "$zip" -d "$work/unzipped"

"$wine" wineboot -i >"$work/wineboot.log" 2>&1
wait_for_wine
# What the prefix holds before the install: its files and folders, and the registry
# keys a program's installer writes under.
drive_c="$WINEPREFIX/drive_c"
snapshot() { # snapshot NAME: the prefix's state, as text, in $work/NAME.*
  # The uninstaller's copy of itself runs from a folder in the user's temporary folder,
  # which stays behind empty, as NSIS leaves it on Windows too; nothing else is left out.
  (cd "$drive_c" && find . -path './users/*/Temp/~nsu*.tmp' -type d -empty -prune -o -print | LC_ALL=C sort) \
    >"$work/$1.files"
  local hive
  for hive in HKLM HKCU; do
    "$wine" reg export "$hive\\Software" "$(windows_path "$work/$1.$hive.reg")" /y >/dev/null
    iconv -f UTF-16 -t UTF-8 "$work/$1.$hive.reg" >"$work/$1.$hive.txt"
  done
}
snapshot before

# A folder of our choosing, with a space in its name; NSIS takes /D= unquoted and last,
# which Wine's own command line would quote, so cmd passes the line on as it is.
folder='C:\Varnock Test'
unix_folder="$drive_c/Varnock Test"
"$wine" cmd /c "$(windows_path "$installer") /S /D=$folder" >"$work/install.log" 2>&1
wait_for_wine

installed_files() { (cd "$unix_folder" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort; }
installs_program_files() { diff -u <( (program_files && echo Uninstall.exe) | LC_ALL=C sort) <(installed_files); }
check "the install put exactly the program's files and Uninstall.exe in $folder" installs_program_files
# Each package strips its own copy, and strip writes a new time stamp and checksum into
# a PE file's headers; all else must be the same bytes.
pe_stamp_and_checksum() { # the 1-based offsets of both fields, from the PE header's place
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  seq $((pe + 9)) $((pe + 12))
  seq $((pe + 89)) $((pe + 92))
}
same_but_time_stamp() {
  local file differences
  for file in $(program_files); do
    case $file in
    *.exe | *.dll)
      differences="$(cmp -l "$unix_folder/$file" "$work/unzipped/$package/$file" 2>&1 |
        awk 'NR == FNR { allowed[$1] = 1; next } !($1 in allowed)' <(pe_stamp_and_checksum "$unix_folder/$file") -)" ||
        true ;;
    *) differences="$(cmp "$unix_folder/$file" "$work/unzipped/$package/$file" 2>&1)" || true ;;
    esac
    [ -z "$differences" ] || {
      echo "$file differs between the install and the zip: $differences" >&2
      return 1
    }
  done
}
check "the installed files are the zip's" same_but_time_stamp

# The Start-menu entry, wherever the installer's context put the menu.
shortcut="$(find "$drive_c" -path '*/Start Menu/Programs/Varnock/Varnock.lnk' | head -n 1)"
shortcut_starts_program() {
  [ -n "$shortcut" ] && { strings -a "$shortcut" && strings -a -el "$shortcut"; } | grep -iF "$folder\\Varnock.exe" >/dev/null
}
check "the Start menu has Varnock, starting $folder\\Varnock.exe" shortcut_starts_program

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnock'
uninstall_value() { "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | sed -n "s/^ *$1 *REG_SZ *//p" | tr -d '\r'; }
registered_with_windows() {
  [ "$(uninstall_value DisplayName)" = Varnock ] && [ "$(uninstall_value DisplayVersion)" = "$version" ] &&
    [ "$(uninstall_value UninstallString)" = "\"$folder\\Uninstall.exe\"" ] &&
    [ "$(uninstall_value InstallLocation)" = "$folder" ]
}
check "Windows lists Varnock $version in $folder, uninstalled by its Uninstall.exe" registered_with_windows

# Windows' own DLLs are those its system folder holds; Wine's prefix has them all.
imports_only_windows_and_bremmel() {
  local dll found=0
  while read -r dll; do
    found=1
    [ "${dll,,}" = bremmel.dll ] && continue
    [ -e "$drive_c/windows/system32/${dll,,}" ] || {
      echo "Varnock.exe imports $dll, which is not Windows' own" >&2
      return 1
    }
  done < <("$objdump" -p "$unix_folder/Varnock.exe" | sed -n 's/^\s*DLL Name: //p')
  ((found)) && "$objdump" -p "$unix_folder/Varnock.exe" | grep -i 'DLL Name: Bremmel.dll' >/dev/null
}
check "the installed Varnock.exe imports only Windows' own DLLs and Bremmel.dll" imports_only_windows_and_bremmel

# The installed program, started from its folder with the default board.
journal="$work/journal"
(cd "$work" && exec env -u BREMMEL_BOARDS -u BREMMEL_CAPTURE BREMMEL_JOURNAL="$(windows_path "$journal")" \
  "$wine" "$folder\\Varnock.exe" >"$work/program.log" 2>&1) &
program_pid=$!
# Start-up is done once the journal holds its 14 calls; give it 60 s.
for _ in $(seq 600); do
  if [ "$(cat "$journal" 2>/dev/null | wc -l)" -ge 14 ] || ! kill -0 "$program_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
still_running() { kill -0 "$program_pid" 2>/dev/null; }
check "the installed program is running after start-up" still_running

startup_calls() {
  echo "QueryDeviceInfo 4294967293 * - - - - -> 0"
  local counter
  for counter in $(seq 0 12); do echo "CTR_8254ModeLoad 4294967293 0 $counter"; done
}
# The counts each counter is loaded with are the control window's business; here each
# call must name the default board and the counters in turn, and succeed.
journal_holds_startup_calls() {
  [ -f "$journal" ] || return 1
  diff -u <(startup_calls) <(sed -E 's/^(CTR_8254ModeLoad( [0-9]+){3}) [0-9]+ [0-9]+ -> 0$/\1/' "$journal")
}
check "the journal holds the 14 start-up calls" journal_holds_startup_calls

# Closed as a user closes it: taskkill without /F asks its window to close.
"$wine" taskkill /IM Varnock.exe >/dev/null 2>&1 || true
program_status=timeout
for _ in $(seq 300); do
  if ! still_running; then
    program_status=0
    wait "$program_pid" || program_status=$?
    break
  fi
  sleep 0.1
done
ends_cleanly() { [ "$program_status" = 0 ]; }
check "the program ends with status 0 when its window is closed (status $program_status)" ends_cleanly
if ((failures)); then
  echo "--- program output" >&2
  cat "$work/program.log" >&2
fi
if still_running; then kill "$program_pid" 2>/dev/null || true; fi
wineserver -k 2>/dev/null || true
wait_for_wine

# Installed again, into another folder, as a newer version would be: the installer
# first runs the uninstaller of the install it finds, then installs.
first_folder=$folder first_unix_folder=$unix_folder
folder='C:\Varnock Moved'
unix_folder="$drive_c/Varnock Moved"
"$wine" cmd /c "$(windows_path "$installer") /S /D=$folder" >"$work/reinstall.log" 2>&1
wait_for_wine
first_is_gone() { [ ! -e "$first_unix_folder" ]; }
check "installing again removed the first install's folder $first_folder" first_is_gone
check "installing again put exactly the program's files and Uninstall.exe in $folder" installs_program_files
check "Windows lists Varnock $version in $folder now, uninstalled by its Uninstall.exe" registered_with_windows

# The uninstaller runs a copy of itself and returns at once; the copy removes the
# folder and the registry entries, and the prefix goes quiet when it is done.
"$wine" "$folder\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1
for _ in $(seq 300); do
  [ -e "$unix_folder" ] || break
  sleep 0.1
done
wait_for_wine

folder_is_gone() { [ ! -e "$unix_folder" ]; }
check "the uninstall removed $folder" folder_is_gone
shortcut_is_gone() { [ -z "$(find "$drive_c" -path '*/Start Menu/Programs/Varnock*')" ]; }
check "the uninstall removed the Start-menu entry" shortcut_is_gone
uninstall_key_is_gone() { ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1; }
check "the uninstall removed the uninstall entry" uninstall_key_is_gone

snapshot after
files_as_before() { diff -u "$work/before.files" "$work/after.files"; }
check "the prefix holds the same files and folders as before the install" files_as_before
registry_as_before() { diff -u "$work/before.HKLM.txt" "$work/after.HKLM.txt" && diff -u "$work/before.HKCU.txt" "$work/after.HKCU.txt"; }
check "HKLM\\Software and HKCU\\Software hold what they held before the install" registry_as_before

finish
