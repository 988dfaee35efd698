// A board's outputs replayed from its feed: its calls made, at their own board
// times, on the simulator's own board (simulator/Board), so that what the scope
// shows is what the library's board does.
#pragma once

#include "FeedReader.h"
#include "Wave.h"
#include "simulator/Board.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// OUT Output from From to To (see OutputWave), its flips listed up to Limit.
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

}  // namespace bremmel::scope
