// What was measured on a real board's outputs, for the scope to draw beneath the
// outputs it replays: each measured output's wave placed in the view's board time,
// and its verdict against the board's programming. The scope's model knows only this
// interface; measured input (simulator/measured) gives the capture behind it.
#pragma once

#include "FeedReader.h"
#include "Wave.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bremmel::scope {

class Overlay {
public:
    virtual ~Overlay() = default;
    // The capture's name ("board.sr") and the signal that is OUT Output ("D3"), empty
    // where the capture does not hold that output.
    virtual std::string Name() const = 0;
    virtual std::string SignalOf(unsigned Output) const = 0;
    // OUT Output as measured, over From to To of board time: placed so that a rising
    // edge of the capture's OUT0 falls on Anchor (a rising edge of the replayed OUT0),
    // or, without one, so that the capture ends at To. Nothing where the capture does
    // not hold the output or does not reach into the stretch. Within each Resolution
    // pulses from From, three flips at most are kept, so many as keep the level after
    // them: what a picture of that resolution shows of them.
    virtual std::optional<OutputWave> Placed(unsigned Output, std::optional<std::uint64_t> Anchor, std::uint64_t From,
                                             std::uint64_t To, std::uint64_t Resolution = 1) const = 0;
    // The verdict on OUT Output against Board's programming: "matches", "differs:
    // measured 24.60 % high, expected 25.00 %", ...
    virtual std::string Verdict(const FeedBoard &Board, unsigned Output) const = 0;
};

}  // namespace bremmel::scope
