// A board's outputs replayed from its feed: its calls made, at their own board
// times, on the simulator's own board (simulator/Board), so that what the scope
// shows is what the library's board does.
#pragma once

#include "FeedReader.h"
#include "simulator/Board.h"
#include "simulator/probe/Measure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bremmel::scope {

class Replay {
public:
    // The board at its plug time, before any of its calls.
    explicit Replay(const FeedBoard &From);

    std::uint64_t Time() const { return Now; }
    const FeedBoard &Feed() const { return *Calls; }
    // Moves on to board time To (no earlier than Time()), making every call up to
    // and at To on the way.
    void RunTo(std::uint64_t To);
    // The outputs in Which (bit i for OUT i) at Time().
    std::uint16_t Outputs(std::uint16_t Which = Board::AllCounters) const { return Model.Outputs(Which); }
    // The board as it stands at Time().
    const Board &Emulated() const { return Model; }
    // Runs to To like RunTo, telling Changed every board time at which an output in
    // Which changed, with the outputs in Which after it.
    void Record(std::uint16_t Which, std::uint64_t To,
                const std::function<void(std::uint64_t, std::uint16_t)> &Changed);

private:
    void CallsUpTo(std::uint64_t Time);

    const FeedBoard *Calls;
    Board Model;
    std::uint64_t Now;
    std::size_t Next = 0;
};

// One output over a stretch of board time. Where its counter repeats its state with
// a period and no call changes it before the end, the flips of one period are
// repeated, not stepped; where listing them all would pass a limit, only those up to
// the end of the first repeated period are listed, and Repeat says how they go on.
struct OutputWave {
    probe::Signal Wave;  // the level at the start, and the board times of the flips
    std::uint64_t Start = 0, End = 0;
    // With Repeat set: the flips in (RepeatFrom, RepeatFrom + Repeat] recur every
    // Repeat pulses up to End, and none after them are listed.
    std::uint64_t RepeatFrom = 0;
    std::uint64_t Repeat = 0;

    bool LevelAt(std::uint64_t Time) const;
    // The flips in (From, To], at most Most of them.
    std::vector<std::uint64_t> FlipsIn(std::uint64_t From, std::uint64_t To, std::size_t Most) const;
    // The latest rising (or falling) flip at or before Latest.
    std::optional<std::uint64_t> LastEdge(bool Rising, std::uint64_t Latest) const;
};
OutputWave ReplayOutput(const FeedBoard &Board, unsigned Output, std::uint64_t From, std::uint64_t To,
                        std::size_t Limit = ~std::size_t{0});
// The same from a replay that stands at the stretch's start.
OutputWave ReplayOutput(Replay Start, unsigned Output, std::uint64_t To, std::size_t Limit = ~std::size_t{0});

// Replays of one board standing at the board times asked for, each made from the
// latest one kept before it, so that a frame's many replays make each call once
// rather than once a trace. Asked for in ascending order, that holds exactly.
class ReplayCache {
public:
    explicit ReplayCache(const FeedBoard &Board) : Board(Board) { Kept.emplace_back(Board); }
    // A replay at Time, or at the board's plug time where Time is before it.
    Replay At(std::uint64_t Time);

private:
    const FeedBoard &Board;
    std::vector<Replay> Kept;  // by ascending time
};
// OUT Output from From to To, as a capture's signal: its level at From and the
// board times of all its flips.
probe::Signal ReplaySignal(const FeedBoard &Board, unsigned Output, std::uint64_t From, std::uint64_t To);
}  // namespace bremmel::scope
