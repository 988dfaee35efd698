// The instructions of one slider move, counted rather than timed, so that the figure
// does not move with the machine's load: the same moves as bench_ui, the program's
// and the bare Qt program's, each run once to warm up and then again with
// callgrind collecting, and dumped under the move's name. The board runs on its
// manual clock, moved on by the same time at every move. Run it under
//   valgrind --tool=callgrind --collect-atstart=no count_ui
// (scripts/bench.sh does): each dump's description is "NAME MOVES", its total the
// instructions of MOVES moves. Without valgrind the moves run uncounted and their
// checks still hold. Ends with status 1 when a check fails.
#include "bench/SliderMoves.h"
#include "bench/ui/SliderWindows.h"
#include "simulator/Simulator.h"

#include <QApplication>

#include <valgrind/callgrind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t Moves = 2000;
// The board's time between two moves, in input pulses of 100 ns: about what a move
// takes when timed (bench_ui), so that the board catches up on as much time at each
// call as it does there, however slowly the moves run under callgrind.
constexpr std::uint64_t TicksPerMove = 15;

// A loop of Count moves, standing in for the benchmark's state: callgrind collects
// from the loop's start to its end, as the benchmark's timer runs, except while the
// board's clock is moved on between two moves.
class CountedRun {
public:
    CountedRun(std::size_t Count, bool Collect) : Count(Count), Collect(Collect) {}

    struct Iteration {
        std::size_t Left;
        CountedRun *Run;
        bool operator!=(const Iteration &) const
        {
            if (Left == 0) Run->Toggle();
            return Left != 0;
        }
        void operator++()
        {
            --Left;
            Run->Toggle();
            bremmel::sim::AdvanceClock(TicksPerMove);
            Run->Toggle();
        }
        // What the loop variable holds: nothing, as in the benchmark's loop.
        struct [[maybe_unused]] Value {};
        Value operator*() const { return {}; }
    };
    Iteration begin()
    {
        Toggle();
        return {Count, this};
    }
    Iteration end() { return {0, this}; }

    std::size_t iterations() const { return Count; }
    void SkipWithError(const char *Message) { Error = Message; }

    std::string Error;

private:
    void Toggle() const
    {
        if (Collect) CALLGRIND_TOGGLE_COLLECT;
    }

    std::size_t Count;
    bool Collect;
};

}  // namespace

int main(int argc, char **argv)
{
    using slider_moves::Device;
    PrepareSliderEnvironment();
    QApplication Application(argc, argv);
    SliderWindows Windows;
    bremmel::sim::UseManualClock(true);

    // Pulse and frequency positions are alike in number, so one table holds both.
    struct Counted {
        const char *Name;
        int Tag;
        const std::array<int, 4> &Positions;
        bool Bare;
        Device Calls;
        const char16_t *LastLabel;
        bool Fed;  // with the board feed on
    };
    using slider_moves::FrequencyPositions;
    using slider_moves::FrequencyTag;
    using slider_moves::PulsePositions;
    using slider_moves::PulseTag;
    const Counted Table[] = {
        {"BM_PulseOutTrackChange", PulseTag, PulsePositions, false, Device::Board, u"CTR3: 100%", false},
        {"BM_PulseOutTrackChangeBaseline", PulseTag, PulsePositions, true, Device::Board, nullptr, false},
        {"BM_PulseOutTrackChangeNoBoard", PulseTag, PulsePositions, false, Device::NoBoard, u"CTR3: 100%", false},
        {"BM_FGOChange", FrequencyTag, FrequencyPositions, false, Device::Board, u"CTR10: 1953.13 Hz", false},
        {"BM_FGOChangeBaseline", FrequencyTag, FrequencyPositions, true, Device::Board, nullptr, false},
        {"BM_FGOChangeNoBoard", FrequencyTag, FrequencyPositions, false, Device::NoBoard, u"CTR10: 1953.13 Hz", false},
        {"BM_PulseOutTrackChangeFeed", PulseTag, PulsePositions, false, Device::Board, u"CTR3: 100%", true},
        {"BM_FGOChangeFeed", FrequencyTag, FrequencyPositions, false, Device::Board, u"CTR10: 1953.13 Hz", true},
    };
    int Status = 0;
    const std::string Feed = "count-ui-" + std::to_string(getpid());
    for (const Counted &Row : Table) {
        if (Row.Fed && !bremmel::sim::SetFeed(Feed).empty()) {
            std::fprintf(stderr, "count_ui: %s: no feed\n", Row.Name);
            Status = 1;
        }
        for (const bool Collect : {false, true}) {
            CountedRun Run(Moves, Collect);
            if (Row.Bare)
                Windows.MoveBare(Run, Row.Tag, Row.Positions);
            else
                Windows.MoveTrack(Run, Row.Tag, Row.Positions, Row.LastLabel, Row.Calls);
            if (!Run.Error.empty()) {
                std::fprintf(stderr, "count_ui: %s: %s\n", Row.Name, Run.Error.c_str());
                Status = 1;
            }
        }
        if (Row.Fed) bremmel::sim::SetFeed(std::nullopt);
        const std::string Dump = std::string(Row.Name) + ' ' + std::to_string(Moves);
        CALLGRIND_DUMP_STATS_AT(Dump.c_str());
    }
    return Status;
}
