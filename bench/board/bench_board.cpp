// The simulated board's speed: the pulse-by-pulse reference, the jump across idle
// time, and the device calls with and without a capture.
#include "device/Bremmel.h"
#include "simulator/Board.h"
#include "simulator/Simulator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

using bremmel::Board;

namespace {

// Varnock's start-up programming, with the pulse channels spread over the cycle,
// and every counter running: the spare counters, whose one-shots would never fire,
// run square waves instead.
Board StartUpBoard()
{
    Board B;
    B.Program(0, 2, 200);
    for (unsigned I = 1; I <= 8; ++I) B.Program(I, 1, static_cast<std::uint16_t>(25 * I));
    for (unsigned I = 9; I <= 12; ++I) B.Program(I, 3, 2);
    B.Program(13, 3, 5);
    B.Program(14, 3, 1000);
    B.Advance(1000);
    B.Outputs();
    return B;
}

void ReferenceTicks(benchmark::State &State)
{
    Board B = StartUpBoard();
    for (auto _ : State) {
        B.Tick();
        benchmark::DoNotOptimize(B);
    }
    State.counters["board ticks/s"] =
        benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReferenceTicks);

void IdleHour(benchmark::State &State)
{
    const Board Start = StartUpBoard();
    constexpr std::uint64_t Hour = 36'000'000'000;
    for (auto _ : State) {
        Board B = Start;
        B.Advance(Hour + 77);
        // Advance() only moves the present; reading the outputs brings every counter there.
        benchmark::DoNotOptimize(B.Outputs());
    }
}
BENCHMARK(IdleHour)->Unit(benchmark::kMicrosecond);

void ProgramStartUp()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    for (std::uint32_t I = 1; I <= 8; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 1, 200);
    for (std::uint32_t I = 9; I <= 12; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 3, 2);
}

// One slider notification's call, some board time after the last: 3 µs as in a
// burst of notifications, 100 µs and 10 ms as a hand drags a slider.
void CallWithoutCapture(benchmark::State &State)
{
    bremmel::sim::SetCapture(std::nullopt);
    bremmel::sim::UseManualClock(true);
    ProgramStartUp();
    const auto Gap = static_cast<std::uint64_t>(State.range(0));
    std::uint16_t Count = 1;
    for (auto _ : State) {
        bremmel::sim::AdvanceClock(Gap);
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, Count);
        Count = static_cast<std::uint16_t>(Count % 200 + 1);
    }
}
BENCHMARK(CallWithoutCapture)->Arg(30)->Arg(1000)->Arg(100'000);

// The same call with a capture: the board's outputs around it written to a file.
void CallWithCapture(benchmark::State &State)
{
    const std::string Path = (std::filesystem::temp_directory_path() / "bench_board.vcd").string();
    bremmel::sim::UseManualClock(true);
    ProgramStartUp();
    bremmel::sim::SetCapture(Path);
    std::uint16_t Count = 1;
    for (auto _ : State) {
        bremmel::sim::AdvanceClock(1000);
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, Count);
        Count = static_cast<std::uint16_t>(Count % 200 + 1);
    }
    bremmel::sim::SetCapture(std::nullopt);
    std::remove(Path.c_str());
}
BENCHMARK(CallWithCapture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
