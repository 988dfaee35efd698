// What both start-up benchmarks, on Linux and under Windows, share: a launch's
// verdict, and the pairs of launches of the program and its baseline. Each benchmark
// defines what is its system's: Run, the launch itself, timed from just before the
// process is made to the "shown" line on its standard output, and PairCounters.
// Include it in one file of a benchmark only: it registers the benchmark.
//
// Each repetition is one pair of launches, the order swapped at every pair, so that a
// machine that slows down or speeds up during the run weighs on both alike. The
// reported time is the program's; the baseline's time is a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace startup_pairs {

// The control window's start-up calls, which the board library's journal must hold
// after the program's launch, or the launch counts as failed.
constexpr int ExpectedStartupCalls = 14;

struct Launch {
    double Seconds = 0;
    long PeakKiB = 0;   // the child's peak resident memory, where the system says it
    std::string Error;  // empty when the launch went as expected
};

// Starts Program, waits for its first line, then for its end, and says in Error what
// went wrong: no window in time, or what Verdict finds.
Launch Run(const char *Program, const std::string &ExpectedTitle, std::optional<int> ExpectedCalls);

inline int CountLines(const std::filesystem::path &Path)
{
    std::ifstream File(Path);
    int Lines = 0;
    for (std::string Line; std::getline(File, Line);) ++Lines;
    return Lines;
}

// What a launch that reached its first line must also have done: shown the window
// of ExpectedTitle, ended cleanly (Unclean says how it did not), and, for the
// program, left ExpectedCalls lines in its journal. Empty when it did all of that.
inline std::string Verdict(const std::string &Output, const std::string &ExpectedTitle, const std::string &Unclean,
                           const std::filesystem::path &Journal, std::optional<int> ExpectedCalls)
{
    if (Output != "shown " + ExpectedTitle + "\n") return "showed \"" + Output + "\", not " + ExpectedTitle;
    if (!Unclean.empty()) return Unclean;
    if (ExpectedCalls && CountLines(Journal) != *ExpectedCalls)
        return "journal holds " + std::to_string(CountLines(Journal)) + " calls, not " + std::to_string(*ExpectedCalls);
    return {};
}

// The control window's caption is the number of ticks per cycle.
inline Launch RunProgram()
{
    return Run(VARNOCK_SHOWN, "200", ExpectedStartupCalls);
}

inline Launch RunBaseline()
{
    return Run(BASELINE_SHOWN, "Baseline", std::nullopt);
}

// The system's own figures of a pair beside the times, defined by each benchmark
// (the peaks on Linux, none under Windows).
void PairCounters(benchmark::State &State, const Launch &Program, const Launch &Baseline);

inline void BM_Startup(benchmark::State &State)
{
    static int Pairs = 0;
    for (auto _ : State) {
        const bool ProgramFirst = Pairs++ % 2 == 1;
        Launch Program, Baseline;
        if (ProgramFirst) Program = RunProgram();
        Baseline = RunBaseline();
        if (!ProgramFirst) Program = RunProgram();
        if (!Program.Error.empty()) return State.SkipWithError(("program: " + Program.Error).c_str());
        if (!Baseline.Error.empty()) return State.SkipWithError(("baseline: " + Baseline.Error).c_str());
        State.SetIterationTime(Program.Seconds);
        State.counters["BaselineSeconds"] = Baseline.Seconds;
        PairCounters(State, Program, Baseline);
    }
}
// One pair per repetition: the medians come from the repetitions.
BENCHMARK(BM_Startup)->Iterations(1)->Repetitions(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmarks' main: the first launches bring both programs and what they load
// into the page cache, then the benchmarks run.
inline int Main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (int Warm = 0; Warm < 2; ++Warm) {
        RunBaseline();
        RunProgram();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace startup_pairs
