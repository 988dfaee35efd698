// One output over a stretch of board time, as the replay hands it to the view model,
// the measurements and the window, and the one cursor that walks its flips: the
// flips listed, then, for a wave that repeats, its last listed period's again and
// again up to the wave's end.
#pragma once

#include "simulator/probe/Measure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bremmel::scope {

// Where an output's counter repeats its state with a period and no call changes it
// before the end, the flips of one period are repeated, not stepped; where listing
// them all would pass a limit, only those up to the end of the first repeated period
// are listed, and Repeat says how they go on.
struct OutputWave {
    probe::Signal Wave;  // the level at the start, and the board times of the flips
    std::uint64_t Start = 0, End = 0;
    // With Repeat set: the flips in (RepeatFrom, RepeatFrom + Repeat] recur every
    // Repeat pulses up to End, and none after them are listed.
    std::uint64_t RepeatFrom = 0;
    std::uint64_t Repeat = 0;

    // The level at Time; past End, as the wave's pattern goes on.
    bool LevelAt(std::uint64_t Time) const;
    // The flips in (From, To], at most Most of them.
    std::vector<std::uint64_t> FlipsIn(std::uint64_t From, std::uint64_t To, std::size_t Most) const;
    // The latest rising (or falling) flip at or before Latest.
    std::optional<std::uint64_t> LastEdge(bool Rising, std::uint64_t Latest) const;
};

// The flips of a wave in time order, from its start. Every repeated period holds an
// even number of flips (the counter comes back to the state it left, its output
// with it), so whole periods are passed over at once.
class WaveCursor {
public:
    explicit WaveCursor(const OutputWave &Of);
    // Passes every flip at or before Time, past End too, as the pattern goes on.
    void PassTo(std::uint64_t Time);
    // The next flip, or none after the wave's end. Inline: a trace's paint walks
    // every flip of a wave that does not repeat.
    std::optional<std::uint64_t> Next()
    {
        if (Listed < W.Wave.Flips.size()) {
            Now = !Now;
            return W.Wave.Flips[Listed++];
        }
        if (PeriodSize == 0) return std::nullopt;
        const std::uint64_t Flip = Coming();
        if (Flip > W.End) return std::nullopt;
        Step();
        return Flip;
    }
    // The level after the flips passed.
    bool Level() const { return Now; }
    // The latest rising (or falling) flip passed.
    std::optional<std::uint64_t> LastPassed(bool Rising) const;
    // Whether every stretch of that length from here on holds two flips or more.
    bool DenserThan(std::uint64_t Length) const
    {
        return Listed >= W.Wave.Flips.size() && PeriodSize >= 2 && W.Repeat <= Length;
    }

private:
    // The flip the cursor stands before, in the repeated part.
    std::uint64_t Coming() const { return W.Wave.Flips[PeriodFrom + Within] + Round * W.Repeat; }
    // Past that flip.
    void Step()
    {
        Now = !Now;
        if (++Within == PeriodSize) {
            Within = 0;
            ++Round;
        }
    }
    // How many flips were passed, and the flip at an index of the whole sequence.
    std::uint64_t Passed() const;
    std::uint64_t FlipAt(std::uint64_t Index) const;

    const OutputWave &W;
    // A repeated period's flips: the listed ones from PeriodFrom on, PeriodSize of
    // them (none where the wave does not repeat).
    std::size_t PeriodFrom = 0, PeriodSize = 0;
    std::size_t Listed = 0, Within = 0;
    std::uint64_t Round = 1;
    bool Now;
};

}  // namespace bremmel::scope
