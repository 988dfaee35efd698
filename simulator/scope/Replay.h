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

namespace bremmel::scope {

inline constexpr std::uint16_t AllOutputs = (1u << Board::CounterCount) - 1;

class Replay {
public:
    // The board at its plug time, before any of its calls.
    explicit Replay(const FeedBoard &From);

    std::uint64_t Time() const { return Now; }
    // Moves on to board time To (no earlier than Time()), making every call up to
    // and at To on the way.
    void RunTo(std::uint64_t To);
    // The outputs in Which (bit i for OUT i) at Time().
    std::uint16_t Outputs(std::uint16_t Which = AllOutputs) const { return Model.Outputs(Which); }
    // Runs to To like RunTo, telling Changed every board time at which an output in
    // Which changed, with the outputs in Which after it.
    void Record(std::uint16_t Which, std::uint64_t To, const std::function<void(std::uint64_t, std::uint16_t)> &Changed);

private:
    void CallsUpTo(std::uint64_t Time);

    const FeedBoard &Calls;
    Board Model;
    std::uint64_t Now;
    std::size_t Next = 0;
};

// OUT Output from From to To, as a capture's signal: its level at From and the
// board times at which it flips.
probe::Signal ReplaySignal(const FeedBoard &Board, unsigned Output, std::uint64_t From, std::uint64_t To);
// Every output from From to To at once, one signal each, OUT0 first.
std::vector<probe::Signal> ReplaySignals(const FeedBoard &Board, std::uint64_t From, std::uint64_t To);

}  // namespace bremmel::scope
