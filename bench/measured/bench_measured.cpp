// A 100 MB capture of the board's fifteen outputs, read by bremmel-probe and by
// sigrok-cli's VCD input (to its null output) in the same run: each a process of its
// own, timed as a whole, with its peak resident memory (the kernel's high-water mark
// of the child) as a counter. The probe on a 10 MB capture beside it shows whether
// that memory follows the file's size.
#include "simulator/traces/Replay.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bremmel;

// The board as Varnock programs it, with fast frequency channels so that the dump is
// dense: about 4 bytes of it for every 100 ns pulse.
std::string MakeCapture(std::size_t Megabytes)
{
    const std::string Path = std::string(CAPTURE_FOLDER) + "/capture-" + std::to_string(Megabytes) + "MB.vcd";
    if (std::FILE *Existing = std::fopen(Path.c_str(), "rb")) {
        std::fseek(Existing, 0, SEEK_END);
        const long Size = std::ftell(Existing);
        std::fclose(Existing);
        if (Size >= static_cast<long>(Megabytes << 20)) return Path;
    }
    scope::FeedBoard Board;
    const std::pair<unsigned, unsigned> Counts[] = {{0, 200}, {1, 150}, {2, 100}, {3, 50}, {10, 12}, {11, 60}, {12, 7}};
    std::uint64_t Time = 1;
    for (const auto &[Counter, Count] : Counts)
        Board.Calls.push_back({Time++, Counter, Counter == 0 ? 2u : Counter < 9 ? 1u : 3u, 1, Count});
    std::FILE *File = std::fopen(Path.c_str(), "wb");
    if (!File) return {};
    std::fputs("$timescale 100 ns $end\n$scope module board $end\n", File);
    for (unsigned I = 0; I < Board::CounterCount; ++I) std::fprintf(File, "$var wire 1 %c OUT%u $end\n", '!' + I, I);
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n", File);
    scope::Replay Run(Board);
    Run.RunTo(1000);
    std::uint16_t Last = Run.Outputs();
    for (unsigned I = 0; I < Board::CounterCount; ++I)
        std::fprintf(File, "%c%c\n", (Last >> I & 1u) ? '1' : '0', '!' + I);
    const std::uint64_t Start = Run.Time();
    std::uint64_t Written = 0;
    std::string Lines;
    while (Written < (Megabytes << 20)) {
        Lines.clear();
        Run.Record(Board::AllCounters, Run.Time() + 100000, [&](std::uint64_t At, std::uint16_t Outputs) {
            Lines += '#' + std::to_string(At - Start) + '\n';
            for (std::uint16_t Changed = Last ^ Outputs; Changed; Changed &= Changed - 1) {
                const int I = std::countr_zero(Changed);
                Lines += (Outputs >> I & 1u) ? '1' : '0';
                Lines += static_cast<char>('!' + I);
                Lines += '\n';
            }
            Last = Outputs;
        });
        std::fwrite(Lines.data(), 1, Lines.size(), File);
        Written += Lines.size();
    }
    std::fclose(File);
    return Path;
}

// Runs the program to its end with its output thrown away; its peak memory in KiB.
long RunToEnd(const std::vector<std::string> &Command, bool &Failed)
{
    const pid_t Child = fork();
    if (Child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char *> Arguments;
        for (const std::string &A : Command) Arguments.push_back(const_cast<char *>(A.c_str()));
        Arguments.push_back(nullptr);
        execvp(Arguments[0], Arguments.data());
        _exit(127);
    }
    int Status = 0;
    rusage Used{};
    wait4(Child, &Status, 0, &Used);
    Failed = !WIFEXITED(Status) || WEXITSTATUS(Status) != 0;
    return Used.ru_maxrss;
}

void Reads(benchmark::State &State, std::size_t Megabytes, bool Probe)
{
    const std::string Path = MakeCapture(Megabytes);
    if (Path.empty()) {
        State.SkipWithError("the capture could not be written");
        return;
    }
    const std::vector<std::string> Command =
        Probe ? std::vector<std::string>{PROBE_TOOL, "measure", Path}
              : std::vector<std::string>{"sigrok-cli", "-I", "vcd", "-i", Path, "-O", "null"};
    long Peak = 0;
    for (auto _ : State) {
        bool Failed = false;
        Peak = std::max(Peak, RunToEnd(Command, Failed));
        if (Failed) {
            State.SkipWithError("the reader failed");
            return;
        }
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(Megabytes << 20));
    State.counters["PeakMiB"] = static_cast<double>(Peak) / 1024;
}

void BM_ProbeReads100MB(benchmark::State &State)
{
    Reads(State, 100, true);
}
BENCHMARK(BM_ProbeReads100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SigrokCliReads100MB(benchmark::State &State)
{
    Reads(State, 100, false);
}
BENCHMARK(BM_SigrokCliReads100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ProbeReads10MB(benchmark::State &State)
{
    Reads(State, 10, true);
}
BENCHMARK(BM_ProbeReads10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
