// A slider move's device call passed to the maker's library (BREMMEL_FORWARD) against
// the same call on the simulated board, both with the journal and the feed on, and
// the stand-in maker's library's own call alone: the library's own work on a
// forwarded call is the first less the last (scripts/bench-table.py).
#include "bench/forward/ForwardedCalls.h"

#include <benchmark/benchmark.h>

namespace {

using namespace forwarded_calls;

void Calls(benchmark::State &State, Kind What)
{
    if (!Prepare(What)) {
        State.SkipWithError("the library could not be set up");
        return;
    }
    unsigned Step = 0;
    for (auto _ : State) benchmark::DoNotOptimize(Move(Step++));
    Finish();
}

void BM_ForwardedCall(benchmark::State &State)
{
    Calls(State, Kind::Forwarded);
}
BENCHMARK(BM_ForwardedCall);

void BM_SimulatedCall(benchmark::State &State)
{
    Calls(State, Kind::Simulated);
}
BENCHMARK(BM_SimulatedCall);

void BM_MakersCall(benchmark::State &State)
{
    const ModeLoad Call = MakersModeLoad();
    if (!Call) {
        State.SkipWithError("the stand-in does not load");
        return;
    }
    unsigned Step = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(Call(DefaultDeviceIndex, 0, 3, 1, static_cast<std::uint16_t>(50 + Step++ % 100)));
}
BENCHMARK(BM_MakersCall);

}  // namespace

BENCHMARK_MAIN();
