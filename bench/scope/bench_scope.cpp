// One frame's worth of the scope's work, without the paint: the feed polled, the
// window chosen by the trigger, OUT0..OUT14 replayed over it, and every trace's
// measurement and break mark. The board runs as the control window starts it, with
// every counter busy, four of them at 5 MHz; the board time moves on by a cycle and
// a bit between frames, as it would between two of the scope's timer ticks.
#include "device/Bremmel.h"
#include "simulator/Simulator.h"
#include "simulator/traces/FeedReader.h"
#include "simulator/traces/View.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>

namespace {

using namespace bremmel;

scope::FeedReader &Reader()
{
    static scope::FeedReader Instance;
    return Instance;
}

void Frames(benchmark::State &State, std::size_t Timebase)
{
    double Longest = 0;
    std::string Fault;
    for (auto _ : State) {
        State.PauseTiming();
        sim::AdvanceClock(16'667);  // a 60 Hz frame of board time
        State.ResumeTiming();
        const auto Start = std::chrono::steady_clock::now();
        Reader().Poll(Fault);
        const scope::FeedBoard &Board = Reader().State().Boards.front();
        const scope::View V = scope::MakeView(Board, Reader().State().Present, Timebase, {});
        benchmark::DoNotOptimize(V.Traces[14].Measured.data());
        Longest = std::max(Longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    }
    if (!Fault.empty()) State.SkipWithError(Fault.c_str());
    State.counters["MaxSeconds"] = Longest;
}

void BM_ScopeFrameDefault(benchmark::State &State)
{
    std::string Fault;
    Reader().Poll(Fault);
    Frames(State, scope::DefaultTimebase(Reader().State().Boards.front()));
}
void BM_ScopeFrameWidest(benchmark::State &State)
{
    Frames(State, scope::Timebases.size() - 1);
}

// After a storm of slider moves that the scope kept up with, frame by frame: four
// thousand calls in the last 200 ms, which the replay must make again.
void BM_ScopeFrameAfterStorm(benchmark::State &State)
{
    std::string Fault;
    for (unsigned I = 0; I < 4000; ++I) {
        CTR_8254ModeLoad(0, 0, 1 + I % 8, 1, static_cast<std::uint16_t>(1 + I % 199));
        sim::AdvanceClock(500);
        if (I % 100 == 0) Reader().Poll(Fault);
    }
    Reader().Poll(Fault);
    Frames(State, scope::DefaultTimebase(Reader().State().Boards.front()));
}

BENCHMARK(BM_ScopeFrameDefault)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ScopeFrameWidest)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ScopeFrameAfterStorm)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char **argv)
{
    for (const char *Name : {"BREMMEL_BOARDS", "BREMMEL_JOURNAL", "BREMMEL_CAPTURE", "BREMMEL_FEED"}) unsetenv(Name);
    sim::UseManualClock(true);
    const std::string Name = "bench-scope-" + std::to_string(getpid());
    if (const std::string Fault = sim::SetFeed(Name); !Fault.empty()) {
        std::fprintf(stderr, "bench_scope: %s\n", Fault.c_str());
        return 1;
    }
    CTR_8254ModeLoad(0, 0, 0, 2, 200);
    for (unsigned I = 1; I <= 8; ++I) CTR_8254ModeLoad(0, 0, I, 1, static_cast<std::uint16_t>(25 * I));
    for (unsigned I = 9; I <= 12; ++I) CTR_8254ModeLoad(0, 0, I, 3, 2);
    CTR_8254ModeLoad(0, 0, 13, 3, 5);
    CTR_8254ModeLoad(0, 0, 14, 3, 1000);
    sim::AdvanceClock(2'000'000);
    std::string Fault;
    if (scope::FeedReader::Opened::Yes != Reader().Open(Name, Fault)) {
        std::fprintf(stderr, "bench_scope: %s\n", Fault.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim::SetFeed(std::nullopt);
    return 0;
}
