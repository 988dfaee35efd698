#!/usr/bin/env bash
# Builds Varnock (preset default, RelWithDebInfo) and runs every benchmark suite in
# build/default/bin named bench_*, counts the instructions of a slider move and of
# the start-up under callgrind and the Windows start-up's requests of Wine's server
# (scripts/wine-requests.sh), then prints one table (scripts/bench-table.py): each
# figure, its baseline measured in the same run, the ratio, and the goal. Timed
# figures are medians over repetitions; a suite that is not built, or fails, is
# reported and skipped.
#
#   BENCH_REPETITIONS  repetitions of each benchmark (default 15; the start-up suite
#                      always runs its own 30 pairs of launches)
#   BENCH_OUT          where the JSON and console output go (default
#                      build/default/bench-results)
#   BENCH_WINDOWS      0 leaves out the Windows suites (preset windows, under Wine)
#   BENCH_WEB          0 leaves out the page's figures (preset web, headless Chromium)
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${BENCH_REPETITIONS:-15}
bin=build/default/bin
out=${BENCH_OUT:-build/default/bench-results}

bash scripts/install-deps.sh python3 valgrind
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.log "$out"/*.status

export QT_QPA_PLATFORM=offscreen
common=(--benchmark_report_aggregates_only=true --benchmark_out_format=json)

# The known suites first, in this order, then any other bench_* that is built.
suites=(bench_ui bench_startup bench_board bench_forward bench_stress bench_scope)
for exe in "$bin"/bench_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  [[ " ${suites[*]} " == *" $name "* ]] || suites+=("$name")
done

for suite in "${suites[@]}"; do
  if [ ! -x "$bin/$suite" ]; then
    echo missing >"$out/$suite.status"
    continue
  fi
  flags=("${common[@]}" --benchmark_out="$out/$suite.json")
  case $suite in
  # Baseline and program alternate at random across the repetitions.
  bench_ui) flags+=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
                    --benchmark_min_time=0.2) ;;
  bench_startup) ;;
  # A million notifications a repetition: three are plenty.
  bench_stress) flags+=(--benchmark_repetitions=3) ;;
  # Whole processes reading 100 MB, three times each: three repetitions are plenty.
  bench_measured) flags+=(--benchmark_repetitions=3) ;;
  *) flags+=(--benchmark_repetitions="$repetitions") ;;
  esac
  echo "running $suite ..." >&2
  status=0
  "$bin/$suite" "${flags[@]}" >"$out/$suite.log" 2>&1 || status=$?
  echo "$status" >"$out/$suite.status"
done

# Instructions counted under callgrind, which do not move with the machine's load:
# the slider moves (count_ui, one dump a move's kind) and three launches each of the
# program and of the bare window to their first shown window (their journals and
# logs beside the counts, for the table to check).
count=$out/callgrind
rm -rf "$count"
mkdir -p "$count"
if [ -x "$bin/count_ui" ]; then
  echo "counting the slider moves under callgrind ..." >&2
  status=0
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$count/ui.out" "$bin/count_ui" \
    >"$count/ui.log" 2>&1 || status=$?
  echo "$status" >"$count/ui.status"
fi
# A slider move's call forwarded to the stand-in maker's library, on the simulated
# board, and the stand-in's call alone (count_forward, one dump each).
if [ -x "$bin/count_forward" ]; then
  echo "counting the forwarded calls under callgrind ..." >&2
  status=0
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$count/forward.out" "$bin/count_forward" \
    >"$count/forward.log" 2>&1 || status=$?
  echo "$status" >"$count/forward.status"
fi
for program in startup_varnock startup_baseline; do
  [ -x "$bin/$program" ] || continue
  echo "counting $program's start-up under callgrind ..." >&2
  for launch in 1 2 3; do
    run=$count/$program.$launch
    status=0
    env -u BREMMEL_BOARDS -u BREMMEL_CAPTURE BREMMEL_JOURNAL="$run.journal" \
      valgrind --tool=callgrind --callgrind-out-file="$run.out" "$bin/$program" >"$run.log" 2>&1 || status=$?
    echo "$status" >"$run.status"
  done
done

# The Windows suites: the preset windows, each run under Wine in the build's prefix.
if [ "${BENCH_WINDOWS:-1}" != 0 ]; then
  bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64 wine fonts-wine xvfb xauth
  built=1
  cmake --preset windows >/dev/null && cmake --build --preset windows >/dev/null || built=0
  # The prefix the tests use, with the fonts the windows get on Windows.
  prefix="$PWD/build/windows/wine"
  if ((built)); then
    cmake/wine-run.sh "$prefix" wineboot >/dev/null 2>&1 && sh tests/program/win32/install-font.sh "$prefix" || built=0
  fi
  for suite in bench_win32_ui bench_win32_startup; do
    suites+=("$suite")
    if ((!built)); then
      echo missing >"$out/$suite.status"
      continue
    fi
    flags=("${common[@]}" --benchmark_out="Z:$(realpath "$out")/$suite.json")
    case $suite in
    bench_win32_ui) flags+=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
                            --benchmark_min_time=0.2) ;;
    esac
    echo "running $suite under Wine ..." >&2
    status=0
    cmake/wine-run.sh "$prefix" "build/windows/bin/$suite.exe" "${flags[@]}" >"$out/$suite.log" 2>&1 ||
      status=$?
    echo "$status" >"$out/$suite.status"
  done
  # Beside the start-up's time, a count that holds still however loaded the machine
  # is: the requests each launch makes of Wine's server, three launches of each
  # program (scripts/wine-requests.sh), the program's journal holding its start-up
  # calls (one uncounted launch first, then the three).
  if ((built)); then
    echo "counting the Wine server requests of the start-up ..." >&2
    requests=$out/wine-requests
    rm -f "$requests".*
    status=0
    env -u BREMMEL_BOARDS -u BREMMEL_CAPTURE BREMMEL_JOURNAL="Z:$(realpath "$out")/wine-requests.journal" \
      bash -c 'if [ -n "${DISPLAY:-}" ]; then exec "$@"; else exec xvfb-run -a "$@"; fi' requests \
      bash scripts/wine-requests.sh "$prefix" 3 build/windows/bin/startup_varnock.exe \
      build/windows/bin/startup_baseline.exe >"$requests.txt" 2>"$requests.log" || status=$?
    mv -f "$out/wine-requests.journal" "$requests.journal" 2>/dev/null || true
    echo "$status" >"$requests.status"
  fi
fi

# The page (preset web) in headless Chromium: its size, its load and a slider move,
# each against a bare page measured in the same run (bench/web).
if [ "${BENCH_WEB:-1}" != 0 ]; then
  suites+=(bench_web)
  bash scripts/install-deps.sh emscripten chromium nodejs
  if cmake --preset web >/dev/null && cmake --build --preset web >/dev/null; then
    echo "running bench_web in headless Chromium ..." >&2
    status=0
    node bench/web/bench-web.js --site build/web/site --out "$out" >"$out/bench_web.log" 2>&1 || status=$?
    echo "$status" >"$out/bench_web.status"
  else
    echo missing >"$out/bench_web.status"
  fi
fi

python3 scripts/bench-table.py "$out" "${suites[@]}"
