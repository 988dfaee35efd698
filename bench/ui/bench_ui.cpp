// The cost of one slider move on the control window: the position set on a real
// track bar, its change notification, the device call into the simulated library,
// the label text. Beside it, in the same run, the least a Qt program can do for the
// same move: QSlider::setValue and QLabel::setText(QString::number(...)) on a slider
// and a label of the same sizes, in a row and panel laid out like the window's.
// The NoBoard variants make the same moves with nothing plugged in, so that the
// library answers every call at once: what the program itself costs per move,
// without the simulated board's work. The Feed variants make them with the board
// feed on, against the same moves with it off.
#include "bench/SliderMoves.h"
#include "bench/ui/SliderWindows.h"
#include "simulator/Simulator.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Made in main, after the application object and destroyed before it.
SliderWindows *TheWindowsInstance = nullptr;

SliderWindows &TheWindows()
{
    return *TheWindowsInstance;
}

using slider_moves::FrequencyPositions;
using slider_moves::FrequencyTag;
using slider_moves::PulsePositions;
using slider_moves::PulseTag;

void BM_PulseOutTrackChange(benchmark::State &State)
{
    TheWindows().MoveTrack(State, PulseTag, PulsePositions, u"CTR3: 100%");
}
void BM_PulseOutTrackChangeBaseline(benchmark::State &State)
{
    TheWindows().MoveBare(State, PulseTag, PulsePositions);
}
void BM_FGOChange(benchmark::State &State)
{
    TheWindows().MoveTrack(State, FrequencyTag, FrequencyPositions, u"CTR10: 1953.13 Hz");
}
void BM_FGOChangeBaseline(benchmark::State &State)
{
    TheWindows().MoveBare(State, FrequencyTag, FrequencyPositions);
}

void BM_PulseOutTrackChangeNoBoard(benchmark::State &State)
{
    TheWindows().MoveTrack(State, PulseTag, PulsePositions, u"CTR3: 100%", slider_moves::Device::NoBoard);
}
void BM_FGOChangeNoBoard(benchmark::State &State)
{
    TheWindows().MoveTrack(State, FrequencyTag, FrequencyPositions, u"CTR10: 1953.13 Hz",
                           slider_moves::Device::NoBoard);
}

// The same moves with the board feed on: every call is also published for a scope.
template <std::size_t Size>
void MoveTrackFed(benchmark::State &State, int Tag, const std::array<int, Size> &Positions, const TString &LastLabel)
{
    const std::string Name = "bench-ui-" + std::to_string(getpid());
    if (const std::string Fault = bremmel::sim::SetFeed(Name); !Fault.empty()) {
        State.SkipWithError(Fault.c_str());
        return;
    }
    TheWindows().MoveTrack(State, Tag, Positions, LastLabel);
    bremmel::sim::SetFeed(std::nullopt);
}
void BM_PulseOutTrackChangeFeed(benchmark::State &State)
{
    MoveTrackFed(State, PulseTag, PulsePositions, u"CTR3: 100%");
}
void BM_FGOChangeFeed(benchmark::State &State)
{
    MoveTrackFed(State, FrequencyTag, FrequencyPositions, u"CTR10: 1953.13 Hz");
}

BENCHMARK(BM_PulseOutTrackChange);
BENCHMARK(BM_PulseOutTrackChangeFeed);
BENCHMARK(BM_PulseOutTrackChangeBaseline);
BENCHMARK(BM_PulseOutTrackChangeNoBoard);
BENCHMARK(BM_FGOChange);
BENCHMARK(BM_FGOChangeFeed);
BENCHMARK(BM_FGOChangeBaseline);
BENCHMARK(BM_FGOChangeNoBoard);

}  // namespace

int main(int argc, char **argv)
{
    PrepareSliderEnvironment();
    QApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto Built = std::make_unique<SliderWindows>();
    TheWindowsInstance = Built.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
