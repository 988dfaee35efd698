#!/usr/bin/env bash
# Checks the sources against the house style and the static checks: clang-format
# (.clang-format) on every tracked C++ file, and clang-tidy (.clang-tidy) on the
# program's own sources as the build compiles them. Needs a configured build in
# build/default for its compile_commands.json; generated files (moc) are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
status=0

mapfile -t files < <(git ls-files '*.cpp' '*.h')
((${#files[@]})) || { echo "check-format: git ls-files listed no C++ files" >&2; exit 1; }
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: clang-format would change the files above" >&2
  status=1
fi

# The tracked sources that the build compiles; moc output lives in the build tree only.
[ -f "$build/compile_commands.json" ] || cmake --preset default >/dev/null
mapfile -t sources < <(comm -12 <(git ls-files '*.cpp' | LC_ALL=C sort) \
  <(sed -n 's|^ *"file": "'"$PWD"'/\(.*\)",\?$|\1|p' "$build/compile_commands.json" | LC_ALL=C sort -u))
((${#sources[@]})) || { echo "check-format: no tracked source is in $build/compile_commands.json" >&2; exit 1; }
tidy_log="$(mktemp)"
trap 'rm -f "$tidy_log"' EXIT
if ! printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>"$tidy_log"; then
  grep -v 'warnings\? generated\.$' "$tidy_log" >&2 || true
  echo "check-format: clang-tidy found the faults above" >&2
  status=1
fi

if ((status == 0)); then echo "check-format: ${#files[@]} files formatted, ${#sources[@]} sources clean"; fi
exit $status
