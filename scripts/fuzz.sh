#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time, starting from its seed corpus in
# tests/fuzz/corpus (copied first, so the repository is not written), and prints
# each run's executions and coverage at start and end. Needs the `fuzz` build:
#   cmake --preset fuzz && cmake --build --preset fuzz
# Usage: scripts/fuzz.sh [SECONDS-EACH] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_detect fuzz_boardlist fuzz_numberformat fuzz_feed fuzz_vcd)

logs=build/fuzz/logs
mkdir -p "$logs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

status=0
for target in "${targets[@]}"; do
  corpus=$work/$target
  cp -r "tests/fuzz/corpus/$target" "$corpus"
  log=$logs/$target.log
  # Faults found are written as crash-*/leak-*/timeout-* files into the work folder.
  if ! (cd "$work" && "$OLDPWD/build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 \
          -print_final_stats=1 "$corpus") >"$log" 2>&1; then
    echo "$target: FAULT FOUND, see $log"
    mkdir -p "$logs/$target-artifacts"
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$logs/$target-artifacts/" 2>/dev/null || true
    status=1
    continue
  fi
  start=$(grep -m1 'INITED' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*')
  end=$(grep 'DONE' "$log" | tail -n1 | grep -o 'cov: [0-9]* ft: [0-9]*')
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
  echo "$target: $runs executions in ${seconds}s; at start $start; at end $end"
done
exit $status
