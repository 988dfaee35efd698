#!/usr/bin/env bash
# Builds Varnock (preset default, RelWithDebInfo) and runs every benchmark suite in
# build/default/bin named bench_*, then prints one table: each figure, its baseline
# measured in the same run, the ratio, and the goal. Figures are medians over
# repetitions; a suite that is not built, or fails, is reported and skipped.
#
#   BENCH_REPETITIONS  repetitions of each benchmark (default 15; the start-up suite
#                      always runs its own 30 pairs of launches)
#   BENCH_OUT          where the JSON and console output go (default
#                      build/default/bench-results)
#   BENCH_WINDOWS      0 leaves out the Windows suites (preset windows, under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${BENCH_REPETITIONS:-15}
bin=build/default/bin
out=${BENCH_OUT:-build/default/bench-results}

bash scripts/install-deps.sh python3
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.log "$out"/*.status

export QT_QPA_PLATFORM=offscreen
common=(--benchmark_report_aggregates_only=true --benchmark_out_format=json)

# The known suites first, in this order, then any other bench_* that is built.
suites=(bench_ui bench_startup bench_board bench_stress bench_scope)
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
  *) flags+=(--benchmark_repetitions="$repetitions") ;;
  esac
  echo "running $suite ..." >&2
  status=0
  "$bin/$suite" "${flags[@]}" >"$out/$suite.log" 2>&1 || status=$?
  echo "$status" >"$out/$suite.status"
done

# The Windows suites: the preset windows, each run under Wine in the build's prefix.
if [ "${BENCH_WINDOWS:-1}" != 0 ]; then
  bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64 wine fonts-wine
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
fi

python3 - "$out" "${suites[@]}" <<'EOF'
import json, os, sys
from datetime import datetime, timezone

out, suites = sys.argv[1], sys.argv[2:]
UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def seconds(value):
    """A duration, in the unit that suits it, to three significant digits."""
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if abs(value) >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def kib(value):
    return f"{value / 1024:.1f} MiB"


def load(suite):
    """The suite's benchmarks by name: the median where repetitions were made,
    else the single run; and the errors it reported."""
    path = os.path.join(out, suite + ".json")
    if not os.path.exists(path):
        return None, []
    with open(path) as f:
        data = json.load(f)
    runs, errors = {}, []
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors.append(f"{name}: {b.get('error_message', 'failed')}")
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") == "aggregate" or name not in runs:
            runs[name] = b
    return runs, errors


def time_of(b):
    return b["real_time"] * UNIT[b.get("time_unit", "ns")]


rows = []  # figure, value, baseline, ratio, goal, met


def ratio_row(figure, value, baseline, goal, show=seconds):
    ratio = value / baseline if baseline else float("nan")
    rows.append((figure, show(value), show(baseline), f"{ratio:.2f}", f"≤ {goal}×", "yes" if ratio <= goal else "NO"))


def absolute_row(figure, value, shown, goal_text, met):
    rows.append((figure, shown, "—", "—", goal_text, "—" if met is None else ("yes" if met else "NO")))


def find(runs, prefix):
    return next((b for n, b in runs.items() if n == prefix or n.startswith(prefix + "/")), None)


for suite in suites:
    status_path = os.path.join(out, suite + ".status")
    status = open(status_path).read().strip() if os.path.exists(status_path) else "missing"
    if status == "missing":
        rows.append((f"{suite}: not built", "—", "—", "—", "—", "—"))
        continue
    runs, errors = load(suite)
    if runs is None:
        rows.append((f"{suite}: no results (exit status {status})", "—", "—", "—", "—", "NO"))
        continue
    for e in errors:
        rows.append((f"{suite}: {e}", "—", "—", "—", "—", "NO"))
    used = set()

    # The same figures from the Windows build, under Wine.
    on = "Windows: " if suite.startswith("bench_win32_") else ""
    if suite in ("bench_ui", "bench_win32_ui"):
        for name, what in (("BM_PulseOutTrackChange", on + "Slider move to label, pulse"),
                           ("BM_FGOChange", on + "Slider move to label, frequency")):
            b, base, alone = runs.get(name), runs.get(name + "Baseline"), runs.get(name + "NoBoard")
            if b and base:
                ratio_row(what, time_of(b), time_of(base), 1.5)
                used |= {name, name + "Baseline"}
            # The same moves with the board feed on, against them with it off.
            fed = runs.get(name + "Feed")
            if b and fed:
                ratio_row(what + ", feed on against off", time_of(fed), time_of(b), 1.05)
                used.add(name + "Feed")
            # The same moves with no board plugged in: the program's own share.
            if alone and base:
                value, baseline = time_of(alone), time_of(base)
                rows.append((what + ", no board", seconds(value), seconds(baseline),
                             f"{value / baseline:.2f}", "—", "—"))
                used.add(name + "NoBoard")
    elif suite in ("bench_startup", "bench_win32_startup"):
        b = find(runs, "BM_Startup")
        if b:
            ratio_row(on + "Start-up to control window shown", time_of(b), b["BaselineSeconds"], 1.2)
            if "PeakKiB" in b:
                ratio_row("Start-up peak resident memory", b["PeakKiB"], b["BaselinePeakKiB"], 1.2, show=kib)
            used.add(b.get("run_name", b["name"]))
        b = find(runs, "BM_ExeSize")
        if b:
            for counter, what in (("InstalledBytes", "as installed"), ("BuiltBytes", "as built, with debug information")):
                absolute_row(f"Varnock.exe, {what}", b[counter], f"{b[counter] / 1024:,.0f} KiB", "—", None)
            used.add(b.get("run_name", b["name"]))
    elif suite == "bench_board":
        b = find(runs, "ReferenceTicks")
        if b and "board ticks/s" in b:
            rate = b["board ticks/s"]
            absolute_row("Emulated board, pulse by pulse", rate, f"{rate:,.0f} ticks/s", "≥ 20,000,000 ticks/s",
                         rate >= 20e6)
            used.add("ReferenceTicks")
        # The call a slider notification makes, some board time (in 100 ns pulses)
        # after the last one.
        for name, b in runs.items():
            if name.startswith("CallWithoutCapture/") and name.split("/")[1].isdigit():
                gap = int(name.split("/")[1]) * 100e-9
                absolute_row(f"Device call, {seconds(gap)} after the last", time_of(b), seconds(time_of(b)), "—", None)
                used.add(name)
        for name, what in (("IdleHour", "Emulated board, an idle hour"),
                           ("CallWithCapture", "Device call with a capture")):
            b = find(runs, name)
            if b:
                absolute_row(what, time_of(b), seconds(time_of(b)), "< 1 ms", time_of(b) < 1e-3)
                used.add(name)
    elif suite == "bench_scope":
        # One frame's replay to the present (the paint comes with the scope's windows).
        for name, what in (("BM_ScopeFrameDefault", "Scope replay to the present, default timebase"),
                           ("BM_ScopeFrameWidest", "Scope replay to the present, 10 ms/div")):
            b = find(runs, name)
            if b:
                absolute_row(what + ", median", time_of(b), seconds(time_of(b)), "≤ 2 ms", time_of(b) <= 2e-3)
                absolute_row(what + ", longest frame of a run", b["MaxSeconds"], seconds(b["MaxSeconds"]), "≤ 16 ms",
                             b["MaxSeconds"] <= 16e-3)
                used.add(b.get("run_name", b["name"]))
    elif suite == "bench_stress":
        b = find(runs, "SliderStorm")
        if b:
            absolute_row("Slider storm, per notification", time_of(b), seconds(time_of(b)), "—", None)
            if "rss_at_end_KiB" in b and "rss_after_10k_KiB" in b:
                growth = b["rss_at_end_KiB"] - b["rss_after_10k_KiB"]
                absolute_row("Slider storm, resident growth after 10,000", growth, f"{growth:.0f} KiB", "≤ 1024 KiB",
                             growth <= 1024)
            used.add(b.get("run_name", b["name"]))

    # Whatever else a suite measures is shown as it stands, paired with its
    # ...Baseline where it has one.
    for name, b in runs.items():
        if name in used:
            continue
        if name.endswith("Baseline") and name[: -len("Baseline")] in runs:
            continue
        base = runs.get(name + "Baseline")
        if base:
            value, baseline = time_of(b), time_of(base)
            rows.append((f"{suite}: {name}", seconds(value), seconds(baseline), f"{value / baseline:.2f}", "—", "—"))
        else:
            absolute_row(f"{suite}: {name}", time_of(b), seconds(time_of(b)), "—", None)

    if status != "0":
        rows.append((f"{suite}: exit status {status} (see {os.path.join(out, suite + '.log')})", "—", "—", "—", "—",
                     "NO"))

header = ("figure", "median", "baseline", "ratio", "goal", "met")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]


def line(cells):
    return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"


print(f"{datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC, nproc {len(os.sched_getaffinity(0))}")
print()
print(line(header))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
EOF
