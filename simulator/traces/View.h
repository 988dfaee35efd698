// What the scope shows of one board, worked out from its feed, for the windows to
// draw: the time window that the timebase and the trigger choose, OUT0 to OUT14
// over it, and beside each trace the counter's programming, what was measured on
// it (the probe's measurement, over its last cycles up to the present) and where
// the counter's last reprogramming broke its pattern.
#pragma once

#include "FeedReader.h"
#include "Replay.h"
#include "simulator/probe/Measure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bremmel::scope {

// The traces: OUT0 to OUT14, one for each counter.
inline constexpr unsigned OutputCount = Board::CounterCount;
inline constexpr unsigned Divisions = 10;
// Input pulses (100 ns) per division: 1 µs to 10 ms in steps of 1, 2, 5.
inline constexpr std::array<std::uint64_t, 13> Timebases{10,   20,   50,    100,   200,   500,   1000,
                                                         2000, 5000, 10000, 20000, 50000, 100000};
// "1 µs/div", "200 µs/div", "10 ms/div".
std::string TimebaseText(std::size_t Timebase);
// The timebase whose ten divisions come nearest to three of counter 0's cycles, as
// programmed on Board (10 µs per division where counter 0 has no cycle).
std::size_t DefaultTimebase(const FeedBoard &Board);

enum class TriggerKind { CounterCycle, Rising, Falling, None };
struct Trigger {
    TriggerKind Kind = TriggerKind::CounterCycle;  // counter 0's cycle starts as OUT0 rises
    unsigned Output = 0;                           // for Rising and Falling
};
// "counter 0's cycle", "OUT3 rising", "OUT3 falling", "free running".
std::string TriggerText(const Trigger &On);

struct TraceView {
    OutputWave Wave;              // over the window; a fast one as a repeating period
    std::string Programming;      // "mode 2, count 200", "mode 1, no count", "not programmed"
    std::string Measured;         // the probe's measurement text, with why an output holds
    std::string Break;            // the first glitch after the last reprogramming, or empty
    std::uint64_t BreakTime = 0;  // where that glitch starts, in board time
};

// The flips a trace lists before it goes over to a repeating period: a few for
// every pixel of a wide window.
inline constexpr std::size_t FlipsListed = 4096;

struct View {
    std::uint64_t Start = 0, End = 0;  // the window, in board time
    std::uint64_t Present = 0;
    bool Triggered = false;  // a trigger point was found; else the window ends at the present
    std::uint64_t TriggerTime = 0;
    std::array<TraceView, OutputCount> Traces;
};

// The window's first division lies before the trigger point, the other nine after.
View MakeView(const FeedBoard &Board, std::uint64_t Present, std::size_t Timebase, const Trigger &On);

// A trace as the window draws it across Width pixel columns of the view's span
// (nothing where the span is empty or Width below 2): the corners of its line, column by column, each high or low;
// where several edges fall into one column, the column goes from low to high, so that a fast signal reads as a band;
// and where every column from there on holds a whole period, the column from which one band fills the row to the right
// edge.
struct TracePoint {
    int Column = 0;
    bool High = false;
};
struct TraceColumns {
    std::vector<TracePoint> Line;
    std::optional<int> BandFrom;
};
// Trace Output of Of over Width columns, into Into (its storage kept from one trace
// to the next); or any wave over the view's span, a measured one beneath it.
void MakeColumns(const View &Of, unsigned Output, int Width, TraceColumns &Into);
void MakeColumns(const View &Of, const OutputWave &Wave, int Width, TraceColumns &Into);
// The column over Width where board time Time falls, held to the view's span.
int ColumnOf(const View &Of, std::uint64_t Time, int Width);

// The texts alone, for a reader of the labels: the counter's programming, and the
// measurement over OUT Output's last cycles up to Present.
std::string ProgrammingText(const FeedBoard &Board, unsigned Counter);
// A gated output (OUT1 to OUT9) is measured up to the last fall of its GATE,
// counter 0's OUT, where counter 0 runs a cycle: the same place in that cycle at
// every look, so that a board that stands still reads the same at every moment.
probe::Measurement MeasureOutput(const FeedBoard &Board, unsigned Output, std::uint64_t Present);
// The measurement as the label reads it: where the output holds a level, why
// ("held high: mode 1 waits for a rising gate"); where a gated output's pattern is
// broken once a cycle of counter 0 by its GATE, that it is uneven.
std::string MeasuredText(const FeedBoard &Board, unsigned Output, std::uint64_t Present);

// The board of State the program programmed last (the lowest index where none was).
std::size_t ProgrammedBoard(const FeedState &State);

}  // namespace bremmel::scope
