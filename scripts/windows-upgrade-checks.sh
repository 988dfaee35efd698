# shellcheck shell=bash disable=SC2154  # the variables are check-windows-install.sh's
# The upgrade from the previous release, as a Windows user meets it; read by
# scripts/check-windows-install.sh (`check-windows-install.sh BUILD_DIR upgrade`), whose
# prefix, packages, snapshot "before", maker's library stand-in and helpers it uses.
#
# The previous release is built from the project's own history: its windows preset's
# packages, made once into BUILD_DIR/previous-release and kept there. Each path installs
# it first, then this build's installer over it:
# 1. silently, no maker's DLL: the old simulated library is replaced, the old README.md
#    and Start-menu entries go; then the maker's DLL is copied over the simulated one
#    and the uninstall keeps it;
# 2. the old one by its pages with a Start-menu folder of the user's ("Lab Tools"), the
#    maker's DLL copied in and the program started from the folder: a silent upgrade
#    and one by its pages both stop before changing anything (status 3; Cancel on the
#    page that names the program), as does the uninstaller with the scope running; by
#    its pages again, Retry once the program has ended upgrades, keeping the maker's
#    DLL and removing "Lab Tools";
# 3. silently over a maker's DLL: kept;
# 4. by its pages with no maker's DLL: the simulated library replaced;
# 5. an install of the old one for one user (its entries where its installer puts them
#    for a user who is no administrator): removed by a machine-wide upgrade;
# 6. moved away from the maker's DLL into a folder whose parent the installer makes:
#    the maker's DLL stays and that is said; the uninstall entry's quiet command, run
#    as a deployment tool runs it, exits with its real status, and removes the parent.
# After each path's uninstall only the maker's DLL (where there was one) is left, and
# the prefix's files and registry are as they were before the first install.

previous_commit=7e4fb044433bdd93d0ca0c4383233f73551896bc
previous_version=0.1.0
previous_dir="$build/previous-release"
previous_installer="$previous_dir/build/windows/Varnock-$previous_version-win64.exe"
if [ ! -f "$previous_installer" ]; then
  git cat-file -e "$previous_commit^{commit}" 2>/dev/null || {
    echo "check-windows-upgrade: commit $previous_commit (Varnock $previous_version) is not in this repository;" \
      "the upgrade check builds its installer from the history (a clone with history, not a shallow one)" >&2
    exit 1
  }
  rm -rf "$previous_dir"
  mkdir -p "$previous_dir"
  git archive "$previous_commit" | tar -x -C "$previous_dir"
  # Its installer needs only the program and the library: no tests, no benchmarks.
  (cd "$previous_dir" && cmake --preset windows -DVARNOCK_TESTS=OFF -DVARNOCK_BENCHMARKS=OFF &&
    cmake --build build/windows --target package) >"$work/previous-build.log" 2>&1 || {
    cat "$work/previous-build.log" >&2
    rm -rf "$previous_dir"
    exit 1
  }
fi
check "Varnock $previous_version's installer is built from commit ${previous_commit:0:7}" test -f "$previous_installer"

default_folder='C:\Program Files\Varnock'
unix_folder="$drive_c/Program Files/Varnock"
makers_library="$unix_folder/Bremmel.dll"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnock'
vendor_key='HKLM\Software\Varnock developers'
reg_value() { # reg_value KEY NAME
  reg_query "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The Start menu's entries that the prefix did not hold before the first install.
all_menu_entries() { (cd "$drive_c" && find . -path '*/Start Menu/Programs/*' -name '*.lnk' | LC_ALL=C sort); }
all_menu_entries >"$work/before.menu"
menu_entries() { all_menu_entries | comm -13 "$work/before.menu" -; }
all_users_menu=./ProgramData/Microsoft/Windows/Start\ Menu/Programs

# Until the prefix is quiet, unless the check's own program or an installer runs there:
# then the end of the one awaited is enough.
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
settle() { if alive "$program_pid" || alive "$setup_pid"; then sleep 1; else wait_for_wine; fi; }
program_pid="" setup_pid=""
# The texts of the Setup window's controls, one a line, as another program reads them
# (WM_GETTEXT; a window's own text is not read across processes by GetWindowText).
cat >"$work/window-texts.cpp" <<'CODE'
#include <windows.h>

#include <cstdio>
#include <string>

static BOOL CALLBACK PrintText(HWND Window, LPARAM)
{
    wchar_t Text[4096] = {};
    DWORD_PTR Length = 0;
    if (SendMessageTimeoutW(Window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(Text), SMTO_ABORTIFHUNG, 2000, &Length) &&
        Length) {
        char Utf8[16384];
        const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Text, -1, Utf8, sizeof Utf8, nullptr, nullptr);
        if (Bytes > 0) std::printf("%s\n", Utf8);
    }
    return TRUE;
}

int wmain(int, wchar_t *Argv[])
{
    HWND Setup = FindWindowW(nullptr, Argv[1]);
    if (!Setup) return 1;
    EnumChildWindows(Setup, PrintText, 0);
    return 0;
}
CODE
"$compiler" -static -O2 -municode -o "$work/window-texts.exe" "$work/window-texts.cpp"
window_texts() { "$wine" "$(windows_path "$work/window-texts.exe")" "Varnock Setup" 2>/dev/null | tr -d '\r'; }
run_installer() { # run_installer INSTALLER ARGS...: silently; its status in $status
  status=0
  "$wine" "$(windows_path "$1")" "${@:2}" >>"$work/installers.log" 2>&1 || status=$?
  settle
}
# The old installer by its pages: Next on its Welcome and folder pages, the Start-menu
# folder typed over the offered one, Install, then Finish.
install_previous_by_pages() { # install_previous_by_pages MENU_FOLDER
  start_setup "$previous_installer" || return 1
  xdotool key --delay 500 Return Return
  sleep 1
  xdotool key ctrl+a
  xdotool type --delay 50 "$1"
  xdotool key --delay 500 Return
  for _ in $(seq 120); do
    [ -n "$(reg_value "$uninstall_key" DisplayVersion)" ] && break
    sleep 0.5
  done
  finish_setup
  wait_for_wine
}
start_setup() { # the installer's window shown and focused, as a user starts it
  (cd "$work" && exec "$wine" "$(windows_path "$1")" >>"$work/installers.log" 2>&1) &
  setup_pid=$!
  setup_image="$(basename "$1")"
  focus_setup_window 1 "$1 showed no Setup window"
}
# Waits for the installer's COUNT-th shown window (its Setup window, then a message
# over it, of the same name) and focuses the newest; else says WHAT did not come.
focus_setup_window() {
  local count=$1 what=$2 windows _
  for _ in $(seq 300); do
    mapfile -t windows < <(xdotool search --onlyvisible --name '^Varnock.* Setup ?$' 2>/dev/null)
    ((${#windows[@]} >= count)) && xdotool windowfocus --sync "${windows[-1]}" 2>/dev/null && sleep 0.5 && return 0
    sleep 0.1
  done
  echo "check-windows-upgrade: $what within 30 s" >&2
  return 1
}
# Return until it has ended (Finish), then its status.
finish_setup() {
  local _
  for _ in $(seq 60); do
    kill -0 "$setup_pid" 2>/dev/null || break
    xdotool key Return
    sleep 0.5
  done
  if kill -0 "$setup_pid" 2>/dev/null; then
    echo "check-windows-upgrade: $setup_image did not end; ending it" >&2
    "$wine" taskkill /F /IM "$setup_image" >/dev/null 2>&1 || true
  fi
  status=0
  wait "$setup_pid" 2>/dev/null || status=$?
}
# Waits for the installer's message over its Setup window, and focuses it.
focus_message() {
  focus_setup_window 2 "the installer showed no message"
}
# Finish starts the program ("Run Varnock" comes ticked): it is ended once it runs.
end_program_from_finish() {
  local _
  for _ in $(seq 100); do
    [ -n "$(prefix_processes 'Varnock\\Varnock.exe')" ] && break
    sleep 0.2
  done
  "$wine" taskkill /F /IM Varnock.exe >/dev/null 2>&1 || true
  wait_for_wine
}

start_installed() { # start_installed PROGRAM [ARGS]: from the folder, until it runs
  (cd "$work" && exec env MAKERS_LIBRARY_LOG="$(windows_path "$work/makers.log")" \
    "$wine" "$default_folder\\$1" "${@:2}" >>"$work/programs.log" 2>&1) &
  program_pid=$!
  # Running once its window is shown (Wine names the process's windows by its pid).
  local _
  for _ in $(seq 300); do
    xdotool search --onlyvisible --pid "$program_pid" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 0.5
}
# The Linux processes of the prefix that run PROGRAM.
prefix_processes() {
  local pid
  for pid in $(pgrep -f "$1" 2>/dev/null); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
end_installed() {
  "$wine" taskkill /F /IM "$1" >/dev/null 2>&1 || true
  wait "$program_pid" 2>/dev/null || true
  settle
}

# What an upgrade must not touch while the program runs: the files and their bytes, the
# registry entries, the Start menu.
install_state() {
  (cd "$unix_folder" 2>/dev/null && md5sum -- * | LC_ALL=C sort) || echo "no folder $unix_folder"
  reg_query "$uninstall_key" /s | LC_ALL=C sort || true
  reg_query "$vendor_key" /s | LC_ALL=C sort || true
  menu_entries
}

# The new simulated library: the zip's, but for the time stamp strip writes.
new_simulated_library() {
  local differences
  differences="$(cmp -l "$unix_folder/Bremmel.dll" "$unzipped/Bremmel.dll" 2>&1 |
    awk 'NR == FNR { allowed[$1] = 1; next } !($1 in allowed)' <(pe_stamp_and_checksum "$unix_folder/Bremmel.dll") -)" ||
    true
  [ -z "$differences" ] || {
    echo "Bremmel.dll is not this build's simulated library: $(head -c 200 <<<"$differences")" >&2
    return 1
  }
}
pe_stamp_and_checksum() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  seq $((pe + 9)) $((pe + 12))
  seq $((pe + 89)) $((pe + 92))
}
upgraded_files() { # upgraded_files [maker]: the new install's files, with either DLL
  diff -u <(printf '%s\n' Bremmel.dll README.txt Uninstall.exe Varnock.exe bremmel-scope.exe) <(installed_files) &&
    if [ "${1:-}" = maker ]; then makers_library_kept; else new_simulated_library; fi
}
upgraded_registry() {
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] &&
    [ "$(reg_value "$uninstall_key" InstallLocation)" = "$default_folder" ] &&
    key_absent "$vendor_key"
}
upgraded_menu() {
  diff -u <(printf '%s\n' "$all_users_menu/Varnock/Varnock with the live scope.lnk" "$all_users_menu/Varnock/Varnock.lnk") \
    <(menu_entries)
}
# The Apps list's size: the installed files, the uninstaller aside, and the DLL only
# where it is the simulated one the installer put there.
size_is_installed_files() { # size_is_installed_files [maker]
  local listed files names=(README.txt Varnock.exe bremmel-scope.exe)
  [ "${1:-}" = maker ] || names+=(Bremmel.dll)
  listed=$(($(reg_value "$uninstall_key" EstimatedSize)))
  files=$((($(cd "$unix_folder" && stat -c %s "${names[@]}" | paste -sd+)) / 1024))
  ((listed >= files && listed <= files + 3)) || {
    echo "EstimatedSize is $listed KiB, the installed files $files KiB" >&2
    return 1
  }
}
# The prefix as before the first install, once the user's own file is gone. The
# uninstaller's copy of itself is deleted as Windows deletes it, at the next start,
# which for the prefix is its next program (here the query of the uninstall entry).
nothing_left() {
  rm -f "$makers_library"
  rmdir "$unix_folder" 2>/dev/null || true
  key_absent "$uninstall_key" || {
    echo "the uninstall entry is still there" >&2
    return 1
  }
  wait_for_wine
  snapshot after
  diff -u "$work/before.files" "$work/after.files" && diff -u "$work/before.HKLM.txt" "$work/after.HKLM.txt" &&
    diff -u "$work/before.HKCU.txt" "$work/after.HKCU.txt"
}
previous_installed() { # the previous release's own install, as its installer leaves it
  [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$previous_version" ] &&
    diff -u <(printf '%s\n' Bremmel.dll README.md Uninstall.exe Varnock.exe) <(installed_files)
}

# 1. Silently, over the previous release's simulated library.
run_installer "$previous_installer" /S
check "path 1: Varnock $previous_version is installed silently in $default_folder" previous_installed
run_installer "$installer" /S
check "path 1: the silent upgrade ends with status 0 (status $status)" test "$status" = 0
check "path 1: the upgrade replaced the previous simulated library with this one" upgraded_files
check "path 1: the uninstall entry names $version in $default_folder; the previous vendor key is gone" upgraded_registry
check "path 1: the Start menu holds Varnock and Varnock with the live scope, nothing of $previous_version" upgraded_menu
check "path 1: the Apps entry's size is the installed files'" size_is_installed_files
scope_entry="$drive_c/$all_users_menu/Varnock/Varnock with the live scope.lnk"
scope_entry_starts_scope() {
  { strings -a "$scope_entry" && strings -a -el "$scope_entry"; } | grep -iF "$default_folder\\bremmel-scope.exe" >/dev/null
}
check "path 1: Varnock with the live scope starts $default_folder\\bremmel-scope.exe" scope_entry_starts_scope
# The maker's library copied over the simulated one the installer put there: the
# uninstaller, which installed a simulated library, must tell them apart all the same.
cp "$work/Bremmel.dll" "$makers_library"
uninstall_silently "$default_folder"
check "path 1: with the maker's DLL copied over the simulated one, the uninstall left only it" only_makers_library_left
check "path 1: then the prefix is as it was before" nothing_left

# 2. The previous release by its pages, with a Start-menu folder of the user's, the
# maker's DLL, and the program running.
install_previous_by_pages "Lab Tools"
previous_menu_chosen() {
  diff -u <(printf '%s\n' "$all_users_menu/Lab Tools/Uninstall.lnk" "$all_users_menu/Lab Tools/Varnock.lnk") <(menu_entries)
}
check "path 2: Varnock $previous_version is installed by its pages, its Start-menu folder \"Lab Tools\"" \
  eval 'previous_installed && previous_menu_chosen'
cp "$work/Bremmel.dll" "$makers_library"
start_installed Varnock.exe
install_state >"$work/state-running"
unchanged() { diff -u "$work/state-running" <(install_state); }
run_installer "$installer" /S
check "path 2: a silent upgrade while Varnock runs exits with status 3 (status $status)" test "$status" = 3
check "path 2: and changes nothing" unchanged
start_setup "$installer"
xdotool key --delay 500 Return Return Return
focus_message && xdotool key Escape # Cancel, in the message that names the program
for _ in $(seq 60); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.5; done
finish_setup
settle
check "path 2: an upgrade by its pages while Varnock runs, cancelled in its message, exits with status 3 (status $status)" \
  test "$status" = 3
check "path 2: and changes nothing" unchanged
end_installed Varnock.exe
# Again by its pages; once the message names the program, the program is closed, and
# Retry goes on with the upgrade.
start_installed Varnock.exe
start_setup "$installer"
xdotool key --delay 500 Return Return Return
focus_message
end_installed Varnock.exe
focus_message && xdotool key Return
for _ in $(seq 120); do
  [ -n "$(reg_value "$uninstall_key" EstimatedSize)" ] && [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] && break
  sleep 0.5
done
finish_setup
end_program_from_finish
check "path 2: Retry, once Varnock has ended, upgrades by its pages (status $status)" test "$status" = 0
check "path 2: the upgrade kept the maker's DLL byte for byte" upgraded_files maker
check "path 2: the uninstall entry names $version in $default_folder; the previous vendor key is gone" upgraded_registry
check "path 2: the Start menu holds Varnock's two entries; \"Lab Tools\" is gone" upgraded_menu
check "path 2: the Apps entry's size is the installed files' without the maker's DLL" size_is_installed_files maker
start_installed bremmel-scope.exe upgrade-check
install_state >"$work/state-running"
# With _?= the uninstaller runs in place, and its status is seen. NSIS takes _?= as it
# takes /D=, last and unquoted, which only cmd passes on as it is: from a batch file.
printf '@"%s\\Uninstall.exe" /S _?=%s\r\n@exit %%ERRORLEVEL%%\r\n' "$default_folder" "$default_folder" >"$work/uninstall.bat"
uninstall_status=0
"$wine" cmd /c "$(windows_path "$work/uninstall.bat")" >>"$work/uninstall.log" 2>&1 || uninstall_status=$?
wait "$program_pid" 2>/dev/null &
check "path 2: the uninstaller, while bremmel-scope runs, exits with status 3 (status $uninstall_status)" \
  test "$uninstall_status" = 3
check "path 2: and changes nothing" unchanged
run_installer "$installer" /S
check "path 2: a silent reinstall while bremmel-scope runs exits with status 3 (status $status)" test "$status" = 3
check "path 2: and changes nothing" unchanged
end_installed bremmel-scope.exe
uninstall_silently "$default_folder"
check "path 2: the uninstall left only the maker's DLL" only_makers_library_left
check "path 2: then the prefix is as it was before" nothing_left

# 3. Silently, over the maker's DLL.
run_installer "$previous_installer" /S
cp "$work/Bremmel.dll" "$makers_library"
run_installer "$installer" /S
check "path 3: a silent upgrade over the maker's DLL kept it byte for byte (status $status)" \
  eval 'test "$status" = 0 && upgraded_files maker && upgraded_registry && upgraded_menu'
uninstall_silently "$default_folder"
check "path 3: the uninstall left only the maker's DLL" only_makers_library_left
check "path 3: then the prefix is as it was before" nothing_left

# 4. By its pages, over the previous release's simulated library: the welcome page
# says what is installed and what it installs; the Components page offers the
# simulated board, chosen.
run_installer "$previous_installer" /S
start_setup "$installer"
welcome="$(window_texts)"
welcome_names_versions() {
  grep -F "Setup will install Varnock $version," <<<"$welcome" >/dev/null &&
    grep -F "Varnock $previous_version is installed in $default_folder: Setup replaces it with Varnock $version." <<<"$welcome" >/dev/null || {
    echo "the welcome page says: $welcome" >&2
    return 1
  }
}
check "path 4: the welcome page says Varnock $previous_version is installed and $version replaces it" welcome_names_versions
xdotool key --delay 500 Return Return Return
for _ in $(seq 120); do
  [ -n "$(reg_value "$uninstall_key" EstimatedSize)" ] && [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] && break
  sleep 0.5
done
finish_setup
end_program_from_finish
check "path 4: an upgrade by its pages replaced the previous simulated library (status $status)" \
  eval 'test "$status" = 0 && upgraded_files && upgraded_registry && upgraded_menu'
uninstall_silently "$default_folder"
check "path 4: the uninstall left nothing" nothing_left

# 5. The previous release installed for one user, as its installer does for a user who
# is no administrator: its entries under HKCU and that user's Start menu (moved there
# from a machine-wide install, which Wine's administrator cannot avoid).
run_installer "$previous_installer" /S
user_menu="$(find "$drive_c/users" -maxdepth 7 -path '*/Start Menu/Programs' -type d | grep -v Public | head -n 1)"
mv "$drive_c/$all_users_menu/Varnock" "$user_menu/Varnock"
for key in 'Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnock' 'Software\Varnock developers'; do
  "$wine" reg copy "HKLM\\$key" "HKCU\\$key" /s /f >/dev/null 2>&1
  "$wine" reg delete "HKLM\\$key" /f >/dev/null 2>&1
done
wait_for_wine
per_user_install() {
  [ "$(reg_value "HKCU\\${uninstall_key#HKLM\\}" DisplayVersion)" = "$previous_version" ] &&
    key_absent "$uninstall_key" && [ -e "$user_menu/Varnock/Varnock.lnk" ]
}
check "path 5: Varnock $previous_version is installed for one user" per_user_install
run_installer "$installer" /S
no_user_entries() {
  key_absent "HKCU\\${uninstall_key#HKLM\\}" && key_absent 'HKCU\Software\Varnock developers' &&
    [ ! -e "$user_menu/Varnock" ]
}
check "path 5: the upgrade removed the user's install: its entries, its Start menu (status $status)" \
  eval 'test "$status" = 0 && no_user_entries && upgraded_files && upgraded_registry && upgraded_menu'
uninstall_silently "$default_folder"
# The key the move above made for the user's uninstall entries, empty now, is the
# check's own doing.
user_uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
if user_uninstall_keys="$(reg_query "$user_uninstall" /s)" &&
  [ -z "$(grep -v '^HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall$' <<<"$user_uninstall_keys" | grep -v '^$')" ]; then
  "$wine" reg delete "$user_uninstall" /f >/dev/null 2>&1
fi
check "path 5: the uninstall left nothing" nothing_left

# 6. Moved away from the maker's DLL, into a folder whose parent the installer makes:
# the previous release with the maker's DLL copied in, then this build with
# /D=C:\Läb Tøols\Varnock. By its pages, the welcome page says the maker's DLL stays
# behind (cancelled there, nothing changed); silently, the old folder keeps only the
# maker's DLL, the new one gets no simulated library in its place, and the silent
# run's log says why. Then the uninstall entry's quiet command, as a deployment tool
# runs it and waits for it (CreateProcess, and cmd /c for its ERRORLEVEL): with the
# scope running from the new folder it exits with 3 and changes nothing; closed, it
# exits with 0 once its work is done: the program's files and the uninstall entry
# gone; its own file goes as it ends, with the folder and the parent the installer made.
cat >"$work/deploy.cpp" <<'CODE'
#include <windows.h>

#include <cstdio>
#include <string>

// Runs the uninstall entry's QuietUninstallString as a deployment tool does, waits for
// it and exits with its exit status; with "cmd", through cmd /c, whose status is the
// command's ERRORLEVEL.
int wmain(int Argc, wchar_t *Argv[])
{
    wchar_t Command[2048] = {};
    DWORD Size = sizeof Command;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnock",
                     L"QuietUninstallString", RRF_RT_REG_SZ, nullptr, Command, &Size) != ERROR_SUCCESS) {
        std::fprintf(stderr, "deploy: no QuietUninstallString\n");
        return 100;
    }
    std::wstring Line = Command;
    if (Argc > 1 && std::wstring(Argv[1]) == L"cmd") Line = L"cmd.exe /c " + Line;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info{};
    if (!CreateProcessW(nullptr, Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info)) {
        std::fprintf(stderr, "deploy: CreateProcess failed (%lu)\n", GetLastError());
        return 101;
    }
    WaitForSingleObject(Info.hProcess, INFINITE);
    DWORD Status = 102;
    GetExitCodeProcess(Info.hProcess, &Status);
    return static_cast<int>(Status);
}
CODE
"$compiler" -static -O2 -municode -o "$work/deploy.exe" "$work/deploy.cpp"
deploy_uninstall() { # deploy_uninstall [cmd]: its status in $status
  status=0
  "$wine" "$(windows_path "$work/deploy.exe")" "$@" >>"$work/deploy.log" 2>&1 || status=$?
}
run_installer "$previous_installer" /S
cp "$work/Bremmel.dll" "$makers_library"
moved_folder='C:\Läb Tøols\Varnock'
moved_parent="$drive_c/Läb Tøols"
moved_unix="$moved_parent/Varnock"
left_behind="The board maker's Bremmel.dll stays in $default_folder: Varnock moves to $moved_folder without it, with no simulated board in its place."
install_state >"$work/state-before-move"
(cd "$work" && exec "$wine" cmd /c "$(windows_path "$installer") /D=$moved_folder" >>"$work/installers.log" 2>&1) &
setup_pid=$!
setup_image="$package.exe"
focus_setup_window 1 "the moving installer showed no Setup window"
welcome="$(window_texts)"
# Closed as a user closes it, on its welcome page.
close_setup() {
  local _
  for _ in $(seq 60); do
    alive "$setup_pid" || break
    "$wine" taskkill /IM "$setup_image" >/dev/null 2>&1 || true
    sleep 0.5
  done
}
welcome_says_left_behind() {
  grep -F "$left_behind" <<<"$welcome" >/dev/null || {
    echo "the welcome page says: $welcome" >&2
    return 1
  }
}
check "path 6: moving the install away from the maker's DLL, the welcome page says it stays behind" welcome_says_left_behind
close_setup
wait "$setup_pid" 2>/dev/null || true
setup_pid=""
wait_for_wine
moved_state_unchanged() { diff -u "$work/state-before-move" <(install_state); }
check "path 6: and, cancelled there, changes nothing" moved_state_unchanged
# By its pages with no /D=: the folder page offers the installed folder, another one is
# typed over it, and going on to the Components page says the maker's DLL stays behind.
start_setup "$installer"
xdotool key --delay 500 Return
sleep 1
xdotool key ctrl+a
xdotool type --delay 50 'C:\Moved\Varnock'
xdotool key --delay 500 Return
message=""
focus_message && message="$(window_texts)"
message_says_left_behind() {
  grep -F "The board maker's Bremmel.dll stays in $default_folder: Varnock moves to C:\Moved\Varnock without it" \
    <<<"$message" >/dev/null || {
    echo "the installer's message says: $message" >&2
    return 1
  }
}
check "path 6: another folder chosen on the folder page, a message says the maker's DLL stays behind" \
  message_says_left_behind
close_setup
wait "$setup_pid" 2>/dev/null || true
setup_pid=""
wait_for_wine
check "path 6: and, closed there, changes nothing" moved_state_unchanged
"$wine" cmd /c "$(windows_path "$installer") /S /D=$moved_folder" >>"$work/installers.log" 2>&1
wait_for_wine
old_keeps_makers_library() { only_makers_library_left; }
check "path 6: a silent move leaves the old folder holding the maker's DLL alone, byte for byte" old_keeps_makers_library
moved_files() { diff -u <(printf '%s\n' README.txt Uninstall.exe Varnock.exe bremmel-scope.exe) <(unix_folder="$moved_unix" installed_files); }
check "path 6: the new folder gets the program and no simulated library in the maker's DLL's place" moved_files
silent_log="$(find "$drive_c/users" -maxdepth 3 -path '*/Temp/Varnock-Setup.log' | head -n 1)"
silent_log_says_left_behind() {
  [ -n "$silent_log" ] && iconv -f UTF-16 -t UTF-8 "$silent_log" | grep -F "$left_behind" >/dev/null || {
    echo "the silent run's log ${silent_log:-(none)} says: $( [ -n "$silent_log" ] && iconv -f UTF-16 -t UTF-8 "$silent_log")" >&2
    return 1
  }
}
check "path 6: the silent run's log says the maker's DLL stays behind" silent_log_says_left_behind
rm -f "$silent_log"
default_folder=$moved_folder start_installed bremmel-scope.exe upgrade-check
saved_unix_folder=$unix_folder
unix_folder=$moved_unix
install_state >"$work/state-running"
deploy_uninstall
check "path 6: the registered quiet uninstall, while bremmel-scope runs, exits with status 3 (status $status)" \
  test "$status" = 3
deploy_uninstall cmd
check "path 6: and so does it through cmd: ERRORLEVEL 3 (status $status)" test "$status" = 3
check "path 6: and changes nothing" unchanged
end_installed bremmel-scope.exe
deploy_uninstall
uninstalled_on_return() {
  diff -u <(echo Uninstall.exe) <(unix_folder="$moved_unix" installed_files) && key_absent "$uninstall_key"
}
check "path 6: then it exits with status 0 (status $status), the program's files and the uninstall entry gone" \
  eval 'test "$status" = 0 && uninstalled_on_return'
for _ in $(seq 300); do
  [ -e "$moved_parent" ] || break
  sleep 0.1
done
# The copy that did it is deleted at the prefix's next start, once this one has ended.
wait_for_wine
check "path 6: as it ends, its own file goes, with the folder and the parent folder the installer made" \
  test ! -e "$moved_parent"
unix_folder=$saved_unix_folder
check "path 6: the old folder still holds the maker's DLL alone" only_makers_library_left
check "path 6: then the prefix is as it was before" nothing_left
