#!/usr/bin/env python3
"""The table of scripts/bench.sh: reads what each suite left in OUT (SUITE.json,
SUITE.status, and callgrind's counts in OUT/callgrind) and prints every figure
beside its baseline, the ratio and the goal.

    bench-table.py OUT SUITE...
"""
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


def instructions(value):
    """A count of instructions: whole below a million, else to three significant digits."""
    for unit, scale in (("G", 1e9), ("M", 1e6)):
        if abs(value) >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value:,.0f}"


def callgrind_total(path):
    """The instructions of one callgrind output file, and its trigger's text."""
    total, trigger = None, ""
    with open(path) as f:
        for text in f:
            if text.startswith("desc: Trigger:"):
                trigger = text.split(":", 2)[2].strip()
            elif text.startswith(("summary:", "totals:")):
                total = int(text.split()[1])
    return total, trigger


COUNT = os.path.join(out, "callgrind")


def counted_moves(program="ui"):
    """Instructions per move (or call) by benchmark name, from count_ui's dumps
    (ui.out.N, each "Client Request: NAME MOVES"), or another counting program's;
    None when they were not counted."""
    status_path = os.path.join(COUNT, program + ".status")
    if not os.path.exists(status_path) or open(status_path).read().strip() != "0":
        return None
    moves = {}
    prefix = program + ".out."
    for name in os.listdir(COUNT):
        if name.startswith(prefix) and name[len(prefix):].isdigit():
            total, trigger = callgrind_total(os.path.join(COUNT, name))
            request = trigger.removeprefix("Client Request:").split()
            if total is not None and len(request) == 2 and request[1].isdigit():
                moves[request[0]] = total / int(request[1])
    return moves


def counted_startup(program, title, calls):
    """The median instructions of a program's launches to its first shown window;
    None, and why, when a launch did not show the window it should."""
    totals = []
    for launch in range(1, 4):
        run = os.path.join(COUNT, f"{program}.{launch}")
        if not os.path.exists(run + ".status"):
            return None, "not counted"
        log = open(run + ".log", errors="replace").read().splitlines()
        if f"shown {title}" not in log:
            return None, f"launch {launch} showed no window {title} (see {run}.log)"
        if calls is not None:
            made = len(open(run + ".journal").read().splitlines()) if os.path.exists(run + ".journal") else 0
            if made != calls:
                return None, f"launch {launch} made {made} device calls, not {calls}"
        total, _ = callgrind_total(run + ".out")
        if total is None:
            return None, f"no count in {run}.out"
        totals.append(total)
    return sorted(totals)[len(totals) // 2], ""


def counted_requests():
    """The median Wine server requests of three launches of the Windows start-up's
    program and of its bare window (scripts/wine-requests.sh), and why not."""
    base = os.path.join(out, "wine-requests")
    if not os.path.exists(base + ".status"):
        return None, None, "not counted"
    if open(base + ".status").read().strip() != "0":
        return None, None, f"the count failed (see {base}.log)"
    counts = {}
    for text in open(base + ".txt").read().splitlines():
        name, _, count = text.partition(" ")
        if count.isdigit():
            counts.setdefault(name, []).append(int(count))
    program, baseline = counts.get("startup_varnock.exe", []), counts.get("startup_baseline.exe", [])
    if len(program) != 3 or len(baseline) != 3:
        return None, None, f"not three launches of each (see {base}.txt)"
    # The uncounted launch and the three counted ones, 14 start-up calls each.
    calls = len(open(base + ".journal").read().splitlines()) if os.path.exists(base + ".journal") else 0
    if calls != 4 * 14:
        return None, None, f"the program's launches made {calls} device calls, not {4 * 14}"
    return sorted(program)[1], sorted(baseline)[1], ""


def time_of(b):
    return b["real_time"] * UNIT[b.get("time_unit", "ns")]


rows = []  # figure, value, baseline, ratio, goal, met


def ratio_row(figure, value, baseline, goal, show=seconds):
    ratio = value / baseline if baseline else float("nan")
    rows.append((figure, show(value), show(baseline), f"{ratio:.2f}", f"≤ {goal}×", "yes" if ratio <= goal else "NO"))


def compared_row(figure, value, baseline, goal_text="—", met=None, show=seconds):
    """A figure beside its baseline and their ratio, held to an absolute goal or to none."""
    rows.append((figure, show(value), show(baseline), f"{value / baseline:.2f}", goal_text,
                 "—" if met is None else ("yes" if met else "NO")))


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
        # Beside the Linux times, the same moves' instructions, which hold still.
        counts = counted_moves() if suite == "bench_ui" else {}
        if counts is None:
            rows.append(("Slider moves: instructions not counted (see " + os.path.join(COUNT, "ui.log") + ")",
                         "—", "—", "—", "—", "NO"))
            counts = {}
        for name, what in (("BM_PulseOutTrackChange", on + "Slider move to label, pulse"),
                           ("BM_FGOChange", on + "Slider move to label, frequency")):
            b, base, alone = runs.get(name), runs.get(name + "Baseline"), runs.get(name + "NoBoard")
            if b and base:
                ratio_row(what, time_of(b), time_of(base), 1.5)
                used |= {name, name + "Baseline"}
            if name in counts and name + "Baseline" in counts:
                ratio_row(what + ", instructions", counts[name], counts[name + "Baseline"], 1.25, show=instructions)
            # The same moves with the board feed on, against them with it off.
            fed = runs.get(name + "Feed")
            if b and fed:
                ratio_row(what + ", feed on against off", time_of(fed), time_of(b), 1.05)
                used.add(name + "Feed")
            if name in counts and name + "Feed" in counts:
                ratio_row(what + ", feed on against off, instructions", counts[name + "Feed"], counts[name], 1.05,
                          show=instructions)
            # The same moves with no board plugged in: the program's own share.
            if alone and base:
                compared_row(what + ", no board", time_of(alone), time_of(base))
                used.add(name + "NoBoard")
            if name + "NoBoard" in counts and name + "Baseline" in counts:
                value, baseline = counts[name + "NoBoard"], counts[name + "Baseline"]
                rows.append((what + ", no board, instructions", instructions(value), instructions(baseline),
                             f"{value / baseline:.2f}", "—", "—"))
    elif suite in ("bench_startup", "bench_win32_startup"):
        b = find(runs, "BM_Startup")
        if b:
            # Under Wine the goal is the tighter one the Windows widgetset's start-up is held to.
            ratio_row(on + "Start-up to control window shown", time_of(b), b["BaselineSeconds"], 1.1 if on else 1.2)
            if on:
                program, baseline, why = counted_requests()
                if program and baseline:
                    ratio_row("Windows: Start-up to control window shown, Wine server requests", program, baseline,
                              1.1, show=instructions)
                else:
                    rows.append((f"Windows: start-up's Wine server requests: {why}", "—", "—", "—", "—", "NO"))
            if not on:
                program, why = counted_startup("startup_varnock", "200", 14)
                baseline, why_not = counted_startup("startup_baseline", "Baseline", None)
                if program and baseline:
                    ratio_row("Start-up to control window shown, instructions", program, baseline, 1.1,
                              show=instructions)
                else:
                    rows.append((f"Start-up instructions: {why or why_not}", "—", "—", "—", "—", "NO"))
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
    elif suite == "bench_forward":
        # A call passed to the maker's library: the library's own work is the forwarded
        # call less the maker's (the stand-in's call alone), against the same call on
        # the simulated board; the maker's share is shown apart.
        counts = counted_moves("forward")
        b, base, makers = runs.get("BM_ForwardedCall"), runs.get("BM_SimulatedCall"), runs.get("BM_MakersCall")
        if b and base and makers:
            own = time_of(b) - time_of(makers)
            compared_row("Forwarded device call, the library's own work", own, time_of(base))
            absolute_row("Forwarded device call, the maker's library (stand-in)", time_of(makers),
                         seconds(time_of(makers)), "—", None)
            used |= {"BM_ForwardedCall", "BM_SimulatedCall", "BM_MakersCall"}
        if counts is None:
            rows.append(("Forwarded calls: instructions not counted (see " + os.path.join(COUNT, "forward.log") + ")",
                         "—", "—", "—", "—", "NO"))
        elif all(k in counts for k in ("BM_ForwardedCall", "BM_SimulatedCall", "BM_MakersCall")):
            ratio_row("Forwarded device call, the library's own work, instructions",
                      counts["BM_ForwardedCall"] - counts["BM_MakersCall"], counts["BM_SimulatedCall"], 1.1,
                      show=instructions)
            absolute_row("Forwarded device call, the maker's library (stand-in), instructions",
                         counts["BM_MakersCall"], instructions(counts["BM_MakersCall"]), "—", None)
    elif suite == "bench_scope":
        # One frame's replay to the present (the paint comes with the scope's windows).
        for name, what in (("BM_ScopeFrameDefault", "Scope replay to the present, default timebase"),
                           ("BM_ScopeFrameWidest", "Scope replay to the present, 10 ms/div"),
                           ("BM_ScopeFrameAfterStorm", "Scope replay to the present, after 4,000 calls")):
            b = find(runs, name)
            if b:
                absolute_row(what + ", median", time_of(b), seconds(time_of(b)), "≤ 2 ms", time_of(b) <= 2e-3)
                absolute_row(what + ", longest frame of a run", b["MaxSeconds"], seconds(b["MaxSeconds"]),
                             "≤ 16 ms", b["MaxSeconds"] <= 16e-3)
                used.add(b.get("run_name", b["name"]))
    elif suite == "bench_scope_window":
        # One frame of the scope's window, the replay to the present with its paint,
        # against the paint alone; the longest frame of a run; and the real scope's
        # share of a core while the board's programming stands still, against a bare
        # Qt window with a timer of the same interval.
        for arg, what in (("0", "default timebase"), ("12", "10 ms/div")):
            b, base = runs.get(f"BM_ScopeFrame/{arg}"), runs.get(f"BM_ScopeFrameBaseline/{arg}")
            if b and base:
                compared_row(f"Scope frame with its paint, {what}", time_of(b), time_of(base), "≤ 2 ms",
                             time_of(b) <= 2e-3)
                absolute_row(f"Scope frame with its paint, {what}, longest of a run", b["MaxSeconds"],
                             seconds(b["MaxSeconds"]), "≤ 16 ms", b["MaxSeconds"] <= 16e-3)
                used |= {f"BM_ScopeFrame/{arg}", f"BM_ScopeFrameBaseline/{arg}"}
        for arg, what in (("0", "default timebase"), ("12", "10 ms/div")):
            b, base = runs.get(f"BM_ScopeFrameMeasured/{arg}"), runs.get(f"BM_ScopeFrame/{arg}")
            if b and base:
                compared_row(f"Scope frame with a capture beneath, {what}", time_of(b), time_of(base), "≤ 2 ms",
                             time_of(b) <= 2e-3)
                used.add(f"BM_ScopeFrameMeasured/{arg}")
        b = find(runs, "BM_ScopeCallToPicture")
        if b:
            absolute_row("Scope: a call to its picture painted", time_of(b), seconds(time_of(b)), "≤ 33 ms",
                         time_of(b) <= 33e-3)
            absolute_row("Scope: a call to its picture painted, longest of a run", b["MaxSeconds"],
                         seconds(b["MaxSeconds"]), "≤ 33 ms", b["MaxSeconds"] <= 33e-3)
            used.add(b.get("run_name", b["name"]))
        b, base = find(runs, "BM_ScopeSteadyBoardCpu"), find(runs, "BM_ScopeSteadyBoardCpuBaseline")
        if b and base and "cpu_percent" in b and "cpu_percent" in base:
            value, baseline = b["cpu_percent"], base["cpu_percent"]
            rows.append(("Scope's processor time, 10 s of a steady board", f"{value:.2f} % of a core",
                         f"{baseline:.2f} %", f"{value / baseline:.2f}" if baseline else "—", "≤ 1 %",
                         "yes" if value <= 1 else "NO"))
            used |= {b.get("run_name", b["name"]), base.get("run_name", base["name"])}
    elif suite == "bench_measured":
        # A 100 MB capture read by bremmel-probe and by sigrok-cli, whole processes;
        # the probe's peak memory on 100 MB against 10 MB.
        probe, cli, small = (find(runs, n) for n in ("BM_ProbeReads100MB", "BM_SigrokCliReads100MB",
                                                      "BM_ProbeReads10MB"))
        mib = lambda v: f"{v:.1f} MiB"
        if probe and cli:
            ratio_row("Reading a 100 MB capture, bremmel-probe against sigrok-cli", time_of(probe), time_of(cli), 1)
            absolute_row("Reading a 100 MB capture, bremmel-probe, MB/s", probe["bytes_per_second"],
                         f"{probe['bytes_per_second'] / 1e6:.0f} MB/s (sigrok-cli {cli['bytes_per_second'] / 1e6:.0f})",
                         "—", None)
            absolute_row("Reading a 100 MB capture, peak memory", probe["PeakMiB"],
                         f"{probe['PeakMiB']:.1f} MiB (sigrok-cli {cli['PeakMiB']:.1f})", "—", None)
            used |= {probe.get("run_name", probe["name"]), cli.get("run_name", cli["name"])}
        if probe and small:
            ratio_row("bremmel-probe's peak memory, 100 MB against 10 MB", probe["PeakMiB"], small["PeakMiB"], 1.25,
                      show=mib)
            used.add(small.get("run_name", small["name"]))
    elif suite == "bench_web":
        # The page in headless Chromium (bench/web): the site's size, a load to the
        # control window's first paint against a bare page of fourteen range inputs,
        # with where the program's load goes, and a slider move to its label against
        # a bare range input updating a text.
        b = find(runs, "SiteSize")
        if b:
            absolute_row("Page: varnock.wasm + varnock.js, gzip -9", b["CompressedBytes"],
                         f"{b['CompressedBytes'] / 1000:,.0f} kB", "≤ 600 kB", b["CompressedBytes"] <= 600e3)
            used.add("SiteSize")
        b = find(runs, "LoadToFirstPaint")
        if b:
            ratio_row("Page: load to the control window's first paint", time_of(b), b["BaselineSeconds"], 2)
            for counter, what in (("FetchSeconds", "fetch (to the wasm's last byte)"),
                                  ("CompileSeconds", "compile and instantiate, after the fetch"),
                                  ("StartupSeconds", "start-up, to the controls shown"),
                                  ("PaintSeconds", "first paint")):
                absolute_row(f"Page: load, {what}", b[counter], seconds(b[counter]), "—", None)
            used.add("LoadToFirstPaint")
        b = find(runs, "SliderMoveToLabel")
        if b:
            ratio_row("Page: slider move to label", time_of(b), b["BaselineSeconds"], 1.5)
            used.add("SliderMoveToLabel")
        b = find(runs, "SliderMoveToLabelCaptureOn")
        if b:
            compared_row("Page: slider move to label, capture recorded", time_of(b), b["BaselineSeconds"])
            used.add("SliderMoveToLabelCaptureOn")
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
            compared_row(f"{suite}: {name}", time_of(b), time_of(base))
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
