// The capture: the board's OUT0 to OUT14 over a stretch of board time, and its
// text as a Value Change Dump (IEEE 1364, clause 18) with one time unit per input
// pulse, which GTKWave and PulseView open.
#pragma once

#include "Board.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bremmel {

inline constexpr std::uint64_t TicksPerCaptureCycle = 200;  // one 50 kHz cycle
inline constexpr std::uint64_t CaptureTicksBefore = TicksPerCaptureCycle;
inline constexpr std::uint64_t CaptureCyclesAfter = 10;

// The outputs from Start to End, in board pulses: Initial at Start, then each change
// at the pulse after which it shows.
struct Trace {
    std::uint64_t Start = 0;
    std::uint16_t Initial = 0;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> Changes;  // times rising, all after Start
    std::uint64_t End = 0;

    std::uint16_t Last() const { return Changes.empty() ? Initial : Changes.back().second; }
    // The outputs from Time on; a second record at the same time replaces the first.
    void Record(std::uint64_t Time, std::uint16_t Outputs);
    // Forgets what came before Time.
    void DropBefore(std::uint64_t Time);
};

// Steps the board one pulse at a time from board time Now, recording each change.
void RecordTicks(Board &Model, std::uint64_t Now, std::uint64_t Ticks, Trace &Into);

// How long a capture runs on after a call that programs a counter: ten cycles, or
// longer where the counter's own period is long, so that its signal shows two full
// periods.
std::uint64_t CaptureTicksAfter(unsigned Mode, std::optional<std::uint16_t> Count);

// Times in the text count from the trace's Start; Comment goes into $comment.
std::string FormatVcd(const Trace &Outputs, const std::string &Comment);

}  // namespace bremmel
