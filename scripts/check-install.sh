#!/usr/bin/env bash
# Checks Varnock as it installs, on the build in build/default:
# - an install into a staging prefix puts exactly the program's files in place (never a
#   test or a benchmark);
# - the desktop entry and the AppStream file pass their validators, name the installed
#   program and icon, and the AppStream file's latest release is the project's version;
# - the icon's PNGs and its Windows .ico are what its SVG renders to, and the Windows
#   manifest is sound XML;
# - the staged program loads the staged board library, not the build tree's, starts,
#   and makes its start-up calls, as its journal shows;
# - the Debian package made as docs/installing.md says has the expected name, the
#   dependencies dpkg-shlibdeps computed, and the same files, and lintian finds no
#   error in it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
app_id=org.varnock.Varnock
scope_id=org.varnock.bremmel-scope
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version="$(cache_value CMAKE_PROJECT_VERSION)"
library_dir="$(cache_value VARNOCK_LIBRARY_DIR)"

check_name=check-install
. scripts/checks.sh

work="$(mktemp -d)"
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

stage="$work/stage"
prefix="$stage/usr"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The files an install holds, relative to the prefix.
expected_files() {
  printf '%s\n' \
    bin/Varnock \
    bin/bremmel-scope \
    "$library_dir/libbremmel.so" \
    "share/applications/$app_id.desktop" \
    "share/applications/$scope_id.desktop" \
    share/doc/varnock/README \
    share/doc/varnock/changelog.gz \
    share/doc/varnock/copyright \
    "share/icons/hicolor/128x128/apps/$app_id.png" \
    "share/icons/hicolor/256x256/apps/$app_id.png" \
    "share/icons/hicolor/48x48/apps/$app_id.png" \
    "share/icons/hicolor/scalable/apps/$app_id.svg" \
    "share/icons/hicolor/128x128/apps/$scope_id.png" \
    "share/icons/hicolor/256x256/apps/$scope_id.png" \
    "share/icons/hicolor/48x48/apps/$scope_id.png" \
    "share/icons/hicolor/scalable/apps/$scope_id.svg" \
    "share/metainfo/$app_id.metainfo.xml" | LC_ALL=C sort
}
installed_files() { (cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort; }
same_files() { diff -u <(expected_files) <("$@"); }
check "the install holds exactly the program's files" same_files installed_files

metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
check "appstreamcli passes the AppStream file" appstreamcli validate --no-net "$metainfo"
for id in "$app_id" "$scope_id"; do
  desktop="$prefix/share/applications/$id.desktop"
  check "desktop-file-validate passes the desktop entry $id" desktop-file-validate "$desktop"
  desktop_key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
  exec_is_installed() { [ -x "$prefix/bin/$(desktop_key Exec | cut -d' ' -f1)" ]; }
  icon_is_installed() { [ "$(desktop_key Icon)" = "$id" ] && [ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ]; }
  check "the menu entry $id's command is the installed program" exec_is_installed
  check "the menu entry $id's icon is installed" icon_is_installed
done
names_scope_entry() { [ "$(xmllint --xpath "count(//launchable[text()='$scope_id.desktop'])" "$metainfo")" = 1 ]; }
check "the AppStream file names the entry of Varnock with the live scope" names_scope_entry
release_is_version() { [ "$(xmllint --xpath 'string(//releases/release[1]/@version)' "$metainfo")" = "$version" ]; }
check "the AppStream file's latest release is version $version" release_is_version
changelog_is_version() { [ "$(zcat "$prefix/share/doc/varnock/changelog.gz" | head -n 1)" = "varnock ($version) unstable; urgency=medium" ]; }
check "the package changelog's latest entry is version $version" changelog_is_version

mkdir "$work/icons"
packaging/icons/render.sh "$work/icons"
icons_are_current() {
  local size
  local file
  for file in "$app_id"-{48,128,256}.png "$app_id.ico" "$scope_id"-{48,128,256}.png "$scope_id.ico"; do
    cmp -s "packaging/icons/$file" "$work/icons/$file" || {
      echo "packaging/icons/$file differs from its SVG: run packaging/icons/render.sh" >&2
      return 1
    }
  done
}
check "the icon's PNGs and .ico are rendered from its SVG" icons_are_current
check "the Windows manifest is well-formed XML" xmllint --noout packaging/windows/Varnock.manifest

# The staged program, with nothing pointing the loader anywhere: it must find the board
# library through its own RUNPATH, in the staging tree.
staged_library="$(realpath "$prefix/$library_dir/libbremmel.so")"
runpath_is_relative() {
  local runpath
  runpath="$(readelf -d "$prefix/bin/Varnock" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  [[ "$runpath" == '$ORIGIN/'* && "$runpath" != *"$PWD"* ]]
}
ldd_finds_staged_library() {
  [ "$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/Varnock" | awk '$1 == "libbremmel.so" { print $3 }' | xargs realpath)" = "$staged_library" ]
}
check "the installed program's RUNPATH is relative to it" runpath_is_relative
check "ldd resolves libbremmel.so in the staging tree" ldd_finds_staged_library

journal="$work/journal"
env -u LD_LIBRARY_PATH -u BREMMEL_BOARDS -u BREMMEL_CAPTURE QT_QPA_PLATFORM=offscreen BREMMEL_JOURNAL="$journal" \
  "$prefix/bin/Varnock" >"$work/program.log" 2>&1 &
program_pid=$!
# Start-up is done once the journal holds its 14 calls; give it 30 s.
for _ in $(seq 300); do
  if [ "$(cat "$journal" 2>/dev/null | wc -l)" -ge 14 ] || ! kill -0 "$program_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
loaded_library="$(grep -o '/.*/libbremmel\.so$' "/proc/$program_pid/maps" 2>/dev/null | sort -u || true)"
still_running() { kill -0 "$program_pid" 2>/dev/null; }
check "the installed program is running after start-up" still_running
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""
loaded_staged_library() { [ "$loaded_library" = "$staged_library" ]; }
check "the running program loaded the staged libbremmel.so (${loaded_library:-none})" loaded_staged_library

startup_calls() {
  echo "QueryDeviceInfo 4294967293 * - - - - -> 0"
  local counter
  for counter in $(seq 0 12); do echo "CTR_8254ModeLoad 4294967293 0 $counter"; done
}
# The counts each counter is loaded with are the main window's business; here each
# call must name the default board and the counters in turn, and succeed.
journal_starts_with_startup_calls() {
  [ -f "$journal" ] || return 1
  diff -u <(startup_calls) <(head -n 14 "$journal" | sed -E 's/^(CTR_8254ModeLoad( [0-9]+){3}) [0-9]+ [0-9]+ -> 0$/\1/')
}
check "the journal holds the 14 start-up calls" journal_starts_with_startup_calls
if ((failures)); then
  echo "--- program output" >&2
  cat "$work/program.log" >&2
fi

# The Debian package, made as docs/installing.md says (a package left from an earlier run is
# removed first, so that only this run's can pass).
rm -f "$build"/varnock_*.deb
cpack --preset deb >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb="$build/varnock_${version}_$(dpkg --print-architecture).deb"
deb_field() { dpkg-deb --field "$deb" "$1"; }
deb_is_named() { [ -f "$deb" ] && [ "$(deb_field Package)" = varnock ] && [ "$(deb_field Version)" = "$version" ]; }
deb_depends_on_libraries() {
  local depends package
  depends="$(deb_field Depends)"
  for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || {
      echo "Depends lacks $package: $depends" >&2
      return 1
    }
  done
}
deb_files() { dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort; }
check "the package is $(basename "$deb")" deb_is_named
check "the package's dependencies were computed from the binaries" deb_depends_on_libraries
check "the package holds exactly the program's files" same_files deb_files
# Errors only: its warnings are choices made on purpose (a private library without a
# version in its name, no manual page for a window program, no changelog of a package
# built from the source tree).
lintian_finds_no_error() {
  local errors
  errors="$(lintian --no-tag-display-limit "$deb" 2>&1 | grep '^E: ' || true)"
  [ -z "$errors" ] || {
    echo "$errors" >&2
    return 1
  }
}
check "lintian finds no error in the package" lintian_finds_no_error

finish
