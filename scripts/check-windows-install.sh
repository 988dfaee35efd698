#!/usr/bin/env bash
# Checks Varnock's Windows packages as a Windows user meets them, under Wine, on the
# build in build/windows (or the build folder given):
# - CPack makes Varnock-<version>-win64.exe, a 64-bit installer, and the portable
#   Varnock-<version>-win64.zip, which holds exactly the program's files; the program
#   carries its icon and version, the simulated Bremmel.dll a version resource naming
#   it, the installer its version keys;
# - a silent install (/S /D=...) into a folder of our choosing puts the same files
#   there, with its uninstaller, a Start-menu entry that starts the installed program,
#   and an uninstall entry that names the folder, the version and the size;
# - the installed program imports no DLL beyond Windows' own and Bremmel.dll, starts
#   from there with nothing pointing it anywhere, makes its 14 start-up calls (read
#   from its BREMMEL_JOURNAL) and ends cleanly when its window is closed;
# - installing again, into another folder, removes the first install;
# - with a stand-in for the board maker's Bremmel.dll (built here: the four calls,
#   writing a log of its own, with a version resource of its maker's) copied over the
#   simulated one: a silent reinstall, a
#   newer version cancelled on its Components page, a silent upgrade to it, the same
#   by its pages and the uninstall all leave the stand-in byte for byte as it was;
#   the reinstall and the upgrade go into the installed folder without being told,
#   the cancelled one changes nothing, and the upgraded program's calls reach the
#   stand-in;
# - a silent uninstall leaves nothing of it but the stand-in: no Start-menu entry, no
#   uninstall entry, and the prefix's files and registry as they were before the
#   first install.
# Everything happens in a Wine prefix of its own, made afresh and removed at the end.
# With "upgrade", the upgrades from the previous release instead: the packages' checks
# above, then scripts/windows-upgrade-checks.sh.
#
#   check-windows-install.sh [BUILD_DIR [install|upgrade]]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/windows}")"
part="${2:-install}"
case $part in
install | upgrade) ;;
*) echo "check-windows-install: no part \"$part\": install or upgrade" >&2; exit 2 ;;
esac

# The program opens its window on an X display of the check's own (Wine needs no window
# manager), never the caller's: there it could take the focus from tests that type into
# the windows of another Wine prefix.
if [ "${CHECK_WINDOWS_INSTALL_DISPLAY:-}" != own ]; then
  CHECK_WINDOWS_INSTALL_DISPLAY=own exec xvfb-run -a bash "$0" "$build" "$part"
fi

wine=/usr/lib/wine/wine64
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version="$(cache_value CMAKE_PROJECT_VERSION)"
objdump="$(cache_value CMAKE_OBJDUMP)"
# The toolchain's resource reader and compiler, beside its objdump (the cache keeps only
# the objdump; cmake/mingw-w64-x86_64.cmake names the others).
windres="${objdump%objdump}windres"
compiler="${objdump%objdump}g++-posix"
package=Varnock-$version-win64
# The newer version an upgrade installs: the same files, under the next patch number.
IFS=. read -r major minor patch <<<"$version"
newer_version=$major.$minor.$((patch + 1))
newer_package=Varnock-$newer_version-win64

check_name=check-windows-$part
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

# A registry query that tells "not there" from "could not ask": the key's text on
# standard output and status 0; status 1 when reg says the key is not there; anything
# else (a query that ended without that answer, or Wine that did not start) asked again, and after
# five tries said on standard error with status 2. A "changes nothing" or "is gone"
# check must never read a failed query as an absent key.
#   reg_query KEY [REG-QUERY-ARGUMENTS...]
reg_query() {
  local out err status try
  err="$(mktemp "$work/reg-query.XXXXXX")"
  for try in 1 2 3 4 5; do
    status=0
    out="$("$wine" reg query "$@" 2>"$err")" || status=$?
    out="${out//$'\r'/}"
    if [ "$status" = 0 ]; then
      rm -f "$err"
      printf '%s\n' "$out"
      return 0
    fi
    # Wine's reg says so on standard output, Windows' on standard error.
    if [ "$status" = 1 ] && { grep -q 'Unable to find' <<<"$out" || grep -q 'Unable to find' "$err"; }; then
      rm -f "$err"
      return 1
    fi
    sleep 0.5
  done
  echo "check-windows-install: reg query $* failed $try times (status $status): $(tr -d '\r' <"$err" | head -c 300) $(head -c 300 <<<"$out")" >&2
  rm -f "$err"
  return 2
}
# Status 0 only when the key is known not to be there.
key_absent() {
  local status=0
  reg_query "$1" >/dev/null || status=$?
  [ "$status" = 1 ]
}

# Windows' name for a file on this machine: Wine maps / to Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The packages, made as `--target package` makes them, into a folder of our own.
(cd "$build" && cpack --config CPackConfig.cmake -B "$work/packages") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
if [ "$part" = install ]; then
  (cd "$build" && cpack --config CPackConfig.cmake -G NSIS -D CPACK_PACKAGE_VERSION="$newer_version" \
    -D CPACK_PACKAGE_FILE_NAME="$newer_package" -B "$work/newer") >"$work/cpack-newer.log" 2>&1 || {
    cat "$work/cpack-newer.log" >&2
    exit 1
  }
fi
installer="$work/packages/$package.exe"
newer_installer="$work/newer/$newer_package.exe"
zip="$work/packages/$package.zip"
is_64_bit_installer() { [ -f "$installer" ] && "$objdump" -f "$installer" | grep 'file format pei-x86-64' >/dev/null; }
check "CPack made $package.exe, a 64-bit installer" is_64_bit_installer

program_files() { printf '%s
' Bremmel.dll README.txt Varnock.exe bremmel-scope.exe; }
zip_files() { unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort; }
zip_holds_program_files() { diff -u <(program_files | sed "s|^|$package/|") <(zip_files); }
check "CPack made $package.zip, holding $package/ with exactly the program's files" zip_holds_program_files
unzip -q "$zip" -d "$work/unzipped"

# The resources Explorer, the taskbar and the Apps list show, as the packages carry them.
version_string() { # version_string FILE NAME: the value of NAME in FILE's version resource
  "$windres" -i "$1" -O rc | sed -n "s/^ *VALUE \"$2\", L\\?\"\\(.*\\)\"\$/\\1/p"
}
holds_strings() { # holds_strings FILE NAME=VALUE...: each of FILE's version strings as given
  local file="$1" pair value
  shift
  for pair in "$@"; do
    value="$(version_string "$file" "${pair%%=*}")"
    [ "$value" = "${pair#*=}" ] || {
      echo "$(basename "$file"): ${pair%%=*} is \"$value\", not \"${pair#*=}\"" >&2
      return 1
    }
  done
}
resource_types() { "$objdump" -p "$1" | sed -n '/The .rsrc Resource Directory/,/^$/s/^0[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p'; }
icon_images() { "$windres" -i "$1" -O rc | grep -c '^[0-9]* 3 /\* RT_ICON \*/'; }
# The whole of each listing is read: a grep -q that stops at its match ends the writer
# with SIGPIPE as it writes what follows, which pipefail counts as failure.
program_has_icon() { # icon group 1, the one the window classes load, of the .ico's five images
  resource_types "$1" | grep -x e >/dev/null && "$windres" -i "$1" -O rc | grep '^1 14 /\* RT_GROUP_ICON \*/' >/dev/null &&
    [ "$(icon_images "$1")" = 5 ]
}
unzipped="$work/unzipped/$package"
check "Varnock.exe carries the program's icon (group icon 1, five sizes)" program_has_icon "$unzipped/Varnock.exe"
check "bremmel-scope.exe carries its own icon (group icon 1, five sizes)" program_has_icon "$unzipped/bremmel-scope.exe"
check "Varnock.exe says what it is and its version $version" holds_strings "$unzipped/Varnock.exe" \
  ProductName=Varnock FileVersion="$version" ProductVersion="$version" OriginalFilename=Varnock.exe \
  "FileDescription=Varnock: PWM and frequency generation on a Korvalt counter/timer board" \
  "LegalCopyright=Copyright \\251 2026 Varnock developers"
check "the simulated Bremmel.dll names itself Varnock's simulated board library, version $version" holds_strings \
  "$unzipped/Bremmel.dll" "FileDescription=Simulated board library of Varnock" ProductName=Varnock FileVersion="$version"
check "the installer carries its version keys" holds_strings "$installer" ProductName=Varnock \
  ProductVersion="$version" "FileDescription=Varnock $version Setup"

"$wine" wineboot -i >"$work/wineboot.log" 2>&1
wait_for_wine
# What the prefix holds before the install: its files and folders, and the registry
# keys a program's installer writes under.
drive_c="$WINEPREFIX/drive_c"
snapshot() { # snapshot NAME: the prefix's state, as text, in $work/NAME.*
  # The uninstaller's copy of itself runs from a folder in the user's temporary folder,
  # which stays behind empty, as NSIS leaves it on Windows too; nothing else is left out.
  # A silent run's log there is the administrator's to read, and stays too.
  (cd "$drive_c" && find . \( -path './users/*/Temp/~nsu*.tmp' -type d -empty -o -path './users/*/Temp/Varnock-Setup.log' \) \
    -prune -o -print | LC_ALL=C sort) >"$work/$1.files"
  local hive
  for hive in HKLM HKCU; do
    "$wine" reg export "$hive\\Software" "$(windows_path "$work/$1.$hive.reg")" /y >/dev/null
    iconv -f UTF-16 -t UTF-8 "$work/$1.$hive.reg" >"$work/$1.$hive.txt"
  done
}
snapshot before

# The board maker's Bremmel.dll, as a user puts it in: a stand-in built here, with the
# four calls, that answers as one Korvalt board at index 0 and logs each call to a file
# of its own. It carries a version resource of its maker's, in the same language and
# code page as ours, as the maker's library does: only the description tells them apart.
cat >"$work/makers-library.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 3,1,0,0
PRODUCTVERSION 3,1,0,0
FILEOS 0x40004
FILETYPE 2
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Korvalt"
      VALUE "FileDescription", "Korvalt USB counter/timer board library"
      VALUE "FileVersion", "3.1.0.0"
      VALUE "OriginalFilename", "Bremmel.dll"
      VALUE "ProductName", "Bremmel"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
"$windres" -O coff -o "$work/makers-library.res.o" "$work/makers-library.rc"
cat >"$work/makers-library.cpp" <<'CODE'
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void Log(const char *Line, std::uint32_t A, std::uint32_t B)
{
    if (const char *Path = std::getenv("MAKERS_LIBRARY_LOG"))
        if (std::FILE *File = std::fopen(Path, "ab")) {
            std::fprintf(File, "%s %u %u\n", Line, A, B);
            std::fclose(File);
        }
}

extern "C" {
__declspec(dllexport) std::uint32_t GetDevices(void)
{
    Log("GetDevices", 0, 0);
    return 1;
}
__declspec(dllexport) std::uint32_t
    QueryDeviceInfo(std::uint32_t Device, std::uint32_t *PID, std::uint32_t *NameSize, char *Name, void *, void *)
{
    Log("QueryDeviceInfo", Device, 0);
    const char Board[] = "Maker's board";
    if (PID) *PID = 0x8020;
    if (NameSize && Name) {
        *NameSize = *NameSize < sizeof Board - 1 ? *NameSize : sizeof Board - 1;
        std::memcpy(Name, Board, *NameSize);
    } else if (NameSize) {
        *NameSize = sizeof Board - 1;
    }
    return 0;
}
__declspec(dllexport) std::uint32_t
    CTR_8254Mode(std::uint32_t Device, std::uint32_t, std::uint32_t Counter, std::uint32_t)
{
    Log("CTR_8254Mode", Device, Counter);
    return 0;
}
__declspec(dllexport) std::uint32_t
    CTR_8254ModeLoad(std::uint32_t Device, std::uint32_t, std::uint32_t Counter, std::uint32_t, std::uint16_t)
{
    Log("CTR_8254ModeLoad", Device, Counter);
    return 0;
}
}
CODE
"$compiler" -shared -static -O2 -o "$work/Bremmel.dll" "$work/makers-library.cpp" "$work/makers-library.res.o"
makers_description() { version_string "$work/Bremmel.dll" FileDescription; }
check "the maker's stand-in carries a version resource of its own" \
  test "$(makers_description)" = "Korvalt USB counter/timer board library"
makers_library_kept() { cmp "$work/Bremmel.dll" "$makers_library"; }
# What the install paths share: the files in $unix_folder, and the silent uninstall of
# the folder given, which returns at once and runs a copy of itself that removes the
# files and the registry entries; the prefix goes quiet when it is done.
installed_files() { (cd "$unix_folder" 2>/dev/null && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort; }
only_makers_library_left() { diff -u <(echo Bremmel.dll) <(installed_files) && makers_library_kept; }
uninstall_silently() { # WINDOWS-FOLDER
  "$wine" "$1\\Uninstall.exe" /S >>"$work/uninstall.log" 2>&1 || echo "check-windows-install: $1\\Uninstall.exe did not start" >&2
  local _
  for _ in $(seq 300); do
    [ -e "$unix_folder/Uninstall.exe" ] || break
    sleep 0.1
  done
  wait_for_wine
}

if [ "$part" = upgrade ]; then
  . scripts/windows-upgrade-checks.sh
  finish
  exit
fi

# A folder of our choosing, with a space in its name; NSIS takes /D= unquoted and last,
# which Wine's own command line would quote, so cmd passes the line on as it is.
folder='C:\Varnock Test'
unix_folder="$drive_c/Varnock Test"
"$wine" cmd /c "$(windows_path "$installer") /S /D=$folder" >"$work/install.log" 2>&1
wait_for_wine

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
uninstall_value() { reg_query "$uninstall_key" /v "$1" | sed -n "s/^ *$1 *REG_SZ *//p"; }
registered_with_windows() {
  [ "$(uninstall_value DisplayName)" = Varnock ] && [ "$(uninstall_value DisplayVersion)" = "$version" ] &&
    [ "$(uninstall_value UninstallString)" = "\"$folder\\Uninstall.exe\"" ] &&
    [ "$(uninstall_value InstallLocation)" = "$folder" ]
}
check "Windows lists Varnock $version in $folder, uninstalled by its Uninstall.exe" registered_with_windows
# The Apps list's size, in KiB: what the installer put in the folder, its uninstaller
# aside (which Windows counts for no program), give or take a KiB for each file's
# rounding.
size_in_kib() { reg_query "$uninstall_key" /v EstimatedSize | sed -n 's/^ *EstimatedSize *REG_DWORD *//p'; }
size_is_files() {
  local listed files
  listed=$(($(size_in_kib)))
  files=$((($(cd "$unix_folder" && program_files | xargs stat -c %s | paste -sd+)) / 1024))
  ((listed >= files && listed <= files + 3)) || {
    echo "the uninstall entry's EstimatedSize is $listed KiB, the files $files KiB" >&2
    return 1
  }
}
check "the uninstall entry gives the installed files' size" size_is_files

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

cp "$work/Bremmel.dll" "$unix_folder/Bremmel.dll"
makers_library="$unix_folder/Bremmel.dll"
program_in_place() { [ -f "$unix_folder/Varnock.exe" ] && [ -f "$unix_folder/Uninstall.exe" ] && [ -f "$unix_folder/README.txt" ]; }
default_folder_unused() { [ ! -e "$drive_c/Program Files/Varnock" ]; }

# A silent reinstall, told no folder: it goes into the installed one and keeps the stand-in.
"$wine" "$(windows_path "$installer")" /S >"$work/reinstall-silent.log" 2>&1
wait_for_wine
check "a silent reinstall kept the maker's Bremmel.dll byte for byte" makers_library_kept
check "a silent reinstall went into the installed folder $folder" program_in_place
check "a silent reinstall did not install into the default folder" default_folder_unused

# The state an installer that is cancelled must leave: the files and their bytes, the
# uninstall entry, the Start-menu entry.
install_state() {
  (cd "$unix_folder" && md5sum -- * | LC_ALL=C sort) || echo "no folder $unix_folder"
  reg_query "$uninstall_key" | sort || true
  find "$drive_c" -path '*/Start Menu/Programs/Varnock*' | LC_ALL=C sort
}
install_state >"$work/state-before-cancel"

# The newer version, started as a user starts it: its Welcome page, Next, its folder
# page (the installed folder), Next, its Components page; then its window is closed,
# which cancels it, as its Cancel button does. Nothing may change. The keys come through
# X and the close request through Wine's server, so the last key is given a moment to
# be read before the request overtakes it.
installer_pid=""
start_newer_installer() {
  (cd "$work" && exec "$wine" "$(windows_path "$newer_installer")" >>"$work/newer-installer.log" 2>&1) &
  installer_pid=$!
  # Its window takes the focus once it is shown, which may be a moment after it exists.
  local window="" _
  for _ in $(seq 300); do
    window="$(xdotool search --onlyvisible --name '^Varnock Setup$' 2>/dev/null | head -n 1)" || true
    [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "check-windows-install: the newer installer showed no window \"Varnock Setup\" within 30 s" >&2
}
close_newer_installer() { # asks its window to close until it has ended, for up to 30 s
  local _
  for _ in $(seq 60); do
    kill -0 "$installer_pid" 2>/dev/null || break
    "$wine" taskkill /IM "$newer_package.exe" >/dev/null 2>&1 || true
    sleep 0.5
  done
  if kill -0 "$installer_pid" 2>/dev/null; then
    echo "check-windows-install: the installer's window did not close; ending it" >&2
    "$wine" taskkill /F /IM "$newer_package.exe" >/dev/null 2>&1 || true
  fi
  wait_for_wine
  wait "$installer_pid" 2>/dev/null || true
}
start_newer_installer
xdotool key --delay 500 Return Return
sleep 1
close_newer_installer
unchanged_by_cancel() { diff -u "$work/state-before-cancel" <(install_state); }
check "the newer installer, cancelled on its Components page, changed nothing" unchanged_by_cancel

# The silent upgrade: into the installed folder, keeping the stand-in.
"$wine" "$(windows_path "$newer_installer")" /S >"$work/upgrade-silent.log" 2>&1
wait_for_wine
upgraded() { [ "$(uninstall_value DisplayVersion)" = "$newer_version" ] && [ "$(uninstall_value InstallLocation)" = "$folder" ]; }
check "a silent upgrade to $newer_version went into the installed folder $folder" upgraded
check "a silent upgrade kept the maker's Bremmel.dll byte for byte" makers_library_kept
check "a silent upgrade put the program in place and nothing in the default folder" \
  eval 'program_in_place && default_folder_unused'

# The upgraded program, on the maker's library: its calls go there.
makers_log="$work/makers-library.log"
(cd "$work" && exec env MAKERS_LIBRARY_LOG="$(windows_path "$makers_log")" BREMMEL_JOURNAL="$(windows_path "$work/journal-upgraded")" \
  "$wine" "$folder\\Varnock.exe" >"$work/program-upgraded.log" 2>&1) &
program_pid=$!
for _ in $(seq 600); do
  if [ "$(cat "$makers_log" 2>/dev/null | grep -c CTR_8254ModeLoad)" -ge 13 ] || ! still_running; then break; fi
  sleep 0.1
done
"$wine" taskkill /IM Varnock.exe >/dev/null 2>&1 || true
for _ in $(seq 300); do still_running || break; sleep 0.1; done
if still_running; then kill "$program_pid" 2>/dev/null || true; fi
wait "$program_pid" 2>/dev/null || true
wait_for_wine
makers_startup_calls() {
  echo "QueryDeviceInfo 4294967293 0"
  local counter
  for counter in $(seq 0 12); do echo "CTR_8254ModeLoad 4294967293 $counter"; done
}
calls_reached_makers_library() { [ -f "$makers_log" ] && diff -u <(makers_startup_calls) "$makers_log"; }
check "the upgraded program's start-up calls went to the maker's library" calls_reached_makers_library
simulated_library_unused() { [ ! -e "$work/journal-upgraded" ]; }
check "the simulated library wrote no journal: it is not there" simulated_library_unused

# The same upgrade by its pages, with the keys a user presses (Next, Next, Install): the
# Components page offers no simulated board here, so the stand-in stays. This is also
# what shows that the cancelled run above had reached the Components page.
# Its last step writes the uninstall entry's size, so the size's return says the
# install is done; then Finish, with "Run Varnock" ticked as it comes, starts the
# program, on the maker's library.
"$wine" reg delete "$uninstall_key" /v EstimatedSize /f >/dev/null 2>&1 || true
finish_log="$work/makers-library-finish.log"
MAKERS_LIBRARY_LOG="$(windows_path "$finish_log")" start_newer_installer
xdotool key --delay 500 Return Return Return
for _ in $(seq 120); do
  [ -n "$(size_in_kib)" ] && break
  sleep 0.5
done
for _ in $(seq 60); do
  kill -0 "$installer_pid" 2>/dev/null || break
  xdotool key Return
  sleep 0.5
done
if kill -0 "$installer_pid" 2>/dev/null; then close_newer_installer; fi
wait "$installer_pid" 2>/dev/null || true
for _ in $(seq 600); do
  [ "$(cat "$finish_log" 2>/dev/null | grep -c CTR_8254ModeLoad)" -ge 13 ] && break
  sleep 0.1
done
"$wine" taskkill /IM Varnock.exe >/dev/null 2>&1 || true
wait_for_wine
finish_started_program() { [ -f "$finish_log" ] && diff -u <(makers_startup_calls) "$finish_log"; }
check "Finish started the installed program, on the maker's library" finish_started_program
check "an install by its pages kept the maker's Bremmel.dll byte for byte" makers_library_kept
check "an install by its pages put the program in place and nothing in the default folder" \
  eval 'program_in_place && default_folder_unused && upgraded'

# The folder stays after the uninstall, with the maker's library in it.
uninstall_silently "$folder"
check "the uninstall removed its files from $folder and left the maker's Bremmel.dll as it was" only_makers_library_left
shortcut_is_gone() { [ -z "$(find "$drive_c" -path '*/Start Menu/Programs/Varnock*')" ]; }
check "the uninstall removed the Start-menu entry" shortcut_is_gone
uninstall_key_is_gone() { key_absent "$uninstall_key"; }
check "the uninstall removed the uninstall entry" uninstall_key_is_gone

# What the user put in goes as the user takes it out; then nothing else may be left.
rm "$makers_library"
rmdir "$unix_folder"
snapshot after
files_as_before() { diff -u "$work/before.files" "$work/after.files"; }
check "the prefix holds the same files and folders as before the install" files_as_before
registry_as_before() {
  diff -u "$work/before.HKLM.txt" "$work/after.HKLM.txt" && diff -u "$work/before.HKCU.txt" "$work/after.HKCU.txt" && return 0
  # Wine's debugger leaves its key behind when a program of the prefix crashed: what
  # each program the check started wrote, so that the crash can be told.
  if grep -q 'Software\\Wine\\WineDbg' "$work/after.HKCU.txt"; then
    echo "check-windows-install: Wine's debugger ran: a program of the prefix crashed; what the programs wrote:" >&2
    local log
    for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- ${log##*/}"; tail -n 40 "$log"; } >&2; done
  fi
  return 1
}
check "HKLM\\Software and HKCU\\Software hold what they held before the install" registry_as_before

finish
