#include "View.h"

#include "Replay.h"
#include "simulator/Capture.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace bremmel::scope {
namespace {

constexpr double SecondsPerPulse = 1.0 / Board::TicksPerSecond;
constexpr std::uint64_t LongestPeriod = 65536;
constexpr std::size_t TenMicroseconds = 3;

std::optional<feed::Call> LastCall(const FeedBoard &Board, unsigned Counter)
{
    for (auto I = Board.Calls.rbegin(); I != Board.Calls.rend(); ++I)
        if (I->Counter == Counter) return *I;
    return std::nullopt;
}

std::uint64_t CountValue(const feed::Call &C)
{
    return C.Count == 0 ? 65536 : C.Count;
}

// Counter 0's cycle, in pulses, where it runs as a rate or square wave generator.
std::optional<std::uint64_t> ClockCycle(const FeedBoard &Board)
{
    const auto Clock = LastCall(Board, 0);
    if (!Clock || !Clock->HasCount || (Clock->Mode != 2 && Clock->Mode != 3)) return std::nullopt;
    return CountValue(*Clock);
}

// How long OUT Output takes to repeat, at most, as its counter is programmed: what
// its measurement must span to see a few cycles.
std::uint64_t PeriodBound(const FeedBoard &Board, unsigned Output)
{
    const auto Own = LastCall(Board, Output);
    if (!Own) return 1;
    const std::uint64_t Count = Own->HasCount ? CountValue(*Own) : 1;
    if (!Board::IsGated(Output)) return Count;
    return std::max(Count, ClockCycle(Board).value_or(LongestPeriod));
}

probe::Capture Over(std::uint64_t Start, std::uint64_t End)
{
    return {SecondsPerPulse, Start, End, {}};
}

// The capture around the last call that shaped OUT Output (its own counter's, or for
// a gated one counter 0's, whichever came later): where it starts and ends, or
// nothing where no such call lies in the exact part of the replay.
std::optional<std::pair<std::uint64_t, std::uint64_t>> BreakCapture(const FeedBoard &Board, unsigned Output,
                                                                    std::uint64_t Present)
{
    std::optional<feed::Call> Shaping = LastCall(Board, Output);
    if (Board::IsGated(Output))
        if (const auto Clock = LastCall(Board, 0); Clock && (!Shaping || Clock->Time > Shaping->Time)) Shaping = Clock;
    if (!Shaping || Shaping->Time < Board.ExactFrom) return std::nullopt;
    const std::uint64_t Start = std::max(Board.PlugTime, Shaping->Time - std::min(Shaping->Time, CaptureTicksBefore));
    const std::optional<std::uint16_t> Count =
        Shaping->HasCount ? std::optional(static_cast<std::uint16_t>(Shaping->Count)) : std::nullopt;
    const std::uint64_t End = std::min(Present, Shaping->Time + CaptureTicksAfter(Shaping->Mode, Count));
    if (End <= Start) return std::nullopt;
    return std::pair{Start, End};
}

// The measurement's stretch: four of the output's longest periods, and two pulses
// more, hold the two full cycles the probe needs to see a pattern.
std::uint64_t MeasureFrom(const FeedBoard &Board, unsigned Output, std::uint64_t End)
{
    const std::uint64_t Span = std::min(End - Board.PlugTime, 4 * PeriodBound(Board, Output) + 2);
    return std::max(End - Span, Board.PlugTime);
}

// Where a measurement of OUT Output ends. A gated output restarts at every rising
// edge of its GATE, counter 0's OUT: its last cycles up to the present would take in
// that restart at one look and not at the next. Its stretch ends instead where
// OUT0 last fell, the end of the GATE's high part, so every look sees the same
// place in counter 0's cycle.
std::uint64_t MeasureEnd(ReplayCache &Replays, const FeedBoard &Board, unsigned Output, std::uint64_t Present)
{
    const auto Cycle = ClockCycle(Board);
    if (!Board::IsGated(Output) || !Cycle) return Present;
    const std::uint64_t From = Present - std::min(Present - Board.PlugTime, 2 * *Cycle + 2);
    // The GATE's fall forces a square wave high at once: the stretch ends a pulse before.
    const auto Fell = ReplayOutput(Replays.At(From), 0, Present).LastEdge(false, Present);
    return Fell && *Fell > From + 1 ? *Fell - 1 : Present;
}

probe::Measurement Measured(ReplayCache &Replays, unsigned Output, std::uint64_t From, std::uint64_t To)
{
    return probe::Measure(ReplayOutput(Replays.At(From), Output, To).Wave, Over(From, To));
}

// Whether a gated output's pattern, Period pulses long, repeats unbroken across one
// of counter 0's cycles up to End: false where the GATE's restart breaks it.
bool SteadyOverCycle(ReplayCache &Replays, const FeedBoard &Board, unsigned Output, std::uint64_t End,
                     std::uint64_t Period)
{
    const auto Cycle = ClockCycle(Board);
    if (!Board::IsGated(Output) || !Cycle || Period >= *Cycle) return true;
    if (*Cycle % Period != 0 || End - Board.PlugTime < *Cycle + Period) return false;
    const std::uint64_t From = End - *Cycle - Period;
    const std::vector<std::uint64_t> Flips = ReplayOutput(Replays.At(From), Output, End).Wave.Flips;
    for (std::uint64_t Flip : Flips)
        if (Flip + Period <= End && !std::binary_search(Flips.begin(), Flips.end(), Flip + Period)) return false;
    return true;
}

// Why an output keeps its level, in a few words: what its counter waits for.
std::string HoldReason(ReplayCache &Replays, const FeedBoard &Board, unsigned Output, std::uint64_t Present)
{
    const auto Own = LastCall(Board, Output);
    if (!Own) return "not programmed";
    const std::string Mode = "mode " + std::to_string(Own->Mode);
    if (!Own->HasCount) return Mode + " waits for a count";
    const bool Gated = Board::IsGated(Output);
    const std::string Gate = Gated ? "its gate, OUT0," : "GATE" + std::to_string(Output);
    bool GateMoves = false, GateHigh = !Gated;
    if (Gated) {
        const std::uint64_t Look = std::min(Present - Board.PlugTime, 2 * LongestPeriod);
        const OutputWave Clock = ReplayOutput(Replays.At(Present - Look), 0, Present, FlipsListed);
        GateMoves = Clock.Repeat != 0 || !Clock.Wave.Flips.empty();
        GateHigh = Clock.LevelAt(Present);
    }
    switch (Own->Mode) {
    case 1:
    case 5:
        if (!GateMoves) return Mode + " waits for a rising gate";
        return Mode + " is retriggered before its count ends";
    case 2:
    case 3:
        if (CountValue(*Own) == 1) return Mode + " does not divide by 1";
        if (!GateHigh && !GateMoves) return Mode + " counts only while " + Gate + " is high";
        return Mode + "'s cycle of " + std::to_string(CountValue(*Own)) + " has not run twice yet";
    case 0:
        return "mode 0 counts once, and has counted out";
    case 4:
        return "mode 4 strobes once, at the end of its count";
    default:
        return {};
    }
}

// Where the last call that shaped OUT Output broke its pattern, as the probe finds it
// in a capture around that call.
void FindBreak(ReplayCache &Replays, const FeedBoard &Board, unsigned Output, std::uint64_t Present, TraceView &Into)
{
    const auto Around = BreakCapture(Board, Output, Present);
    if (!Around) return;
    const probe::Measurement M = Measured(Replays, Output, Around->first, Around->second);
    if (M.Glitches.empty()) return;
    Into.Break = probe::GlitchText(M.Glitches.front());
    Into.BreakTime = Around->first + M.Glitches.front().Start;
}

std::string MeasuredText(ReplayCache &Replays, const FeedBoard &Board, unsigned Output, std::uint64_t Present,
                         std::uint64_t End)
{
    const probe::Measurement M = Measured(Replays, Output, MeasureFrom(Board, Output, End), End);
    std::string Text = probe::MeasurementText(M);
    if (!M.Periodic) {
        if (const std::string Why = HoldReason(Replays, Board, Output, Present); !Why.empty()) Text += ": " + Why;
    } else if (!SteadyOverCycle(Replays, Board, Output, End, M.PeriodUnits)) {
        Text += "; uneven within counter 0's cycle";
    }
    return Text;
}

}  // namespace

std::string TimebaseText(std::size_t Timebase)
{
    const std::uint64_t Nanoseconds = Timebases.at(Timebase) * Board::TickNanoseconds;
    if (Nanoseconds >= 1'000'000) return std::to_string(Nanoseconds / 1'000'000) + " ms/div";
    return std::to_string(Nanoseconds / 1000) + " µs/div";
}

std::size_t DefaultTimebase(const FeedBoard &Board)
{
    const auto Cycle = ClockCycle(Board);
    if (!Cycle) return TenMicroseconds;
    const double Wanted = 3.0 * static_cast<double>(*Cycle);
    std::size_t Best = 0;
    for (std::size_t I = 1; I < Timebases.size(); ++I) {
        const auto Off = [&](std::size_t J) {
            return std::abs(std::log(static_cast<double>(Divisions * Timebases[J]) / Wanted));
        };
        if (Off(I) < Off(Best)) Best = I;
    }
    return Best;
}

std::string TriggerText(const Trigger &On)
{
    switch (On.Kind) {
    case TriggerKind::CounterCycle:
        return "counter 0's cycle";
    case TriggerKind::Rising:
        return "OUT" + std::to_string(On.Output) + " rising";
    case TriggerKind::Falling:
        return "OUT" + std::to_string(On.Output) + " falling";
    default:
        return "free running";
    }
}

std::string ProgrammingText(const FeedBoard &Board, unsigned Counter)
{
    const auto Last = LastCall(Board, Counter);
    if (!Last) return "not programmed";
    std::string Text = "mode " + std::to_string(Last->Mode);
    return Text + (Last->HasCount ? ", count " + std::to_string(Last->Count) : ", no count");
}

probe::Measurement MeasureOutput(const FeedBoard &Board, unsigned Output, std::uint64_t Present)
{
    ReplayCache Replays(Board);
    const std::uint64_t End = MeasureEnd(Replays, Board, Output, Present);
    return Measured(Replays, Output, MeasureFrom(Board, Output, End), End);
}

std::string MeasuredText(const FeedBoard &Board, unsigned Output, std::uint64_t Present)
{
    ReplayCache Replays(Board);
    return MeasuredText(Replays, Board, Output, Present, MeasureEnd(Replays, Board, Output, Present));
}

std::size_t ProgrammedBoard(const FeedState &State)
{
    std::size_t Found = 0;
    std::optional<std::uint64_t> Latest;
    for (std::size_t I = 0; I < State.Boards.size(); ++I)
        if (const auto &Calls = State.Boards[I].Calls; !Calls.empty() && (!Latest || Calls.back().Time > *Latest)) {
            Latest = Calls.back().Time;
            Found = I;
        }
    return Found;
}

View MakeView(const FeedBoard &Board, std::uint64_t Present, std::size_t Timebase, const Trigger &On)
{
    View Result;
    Present = std::max(Present, Board.PlugTime);
    Result.Present = Present;
    const std::uint64_t Division = Timebases.at(std::min(Timebase, Timebases.size() - 1));
    const std::uint64_t Width = Divisions * Division;
    const std::uint64_t Earliest = Board.PlugTime;
    ReplayCache Replays(Board);
    Result.End = Present;
    Result.Start = Present - std::min(Width, Present - Earliest);

    if (On.Kind != TriggerKind::None && Present - Earliest >= Width) {
        const unsigned Output = On.Kind == TriggerKind::CounterCycle ? 0 : std::min(On.Output, OutputCount - 1);
        const bool Rising = On.Kind != TriggerKind::Falling;
        // The trigger point may lie up to nine divisions before the present; look
        // further back, a stretch at a time, for signals slower than the window.
        const std::uint64_t Latest = Present - (Width - Division);
        for (std::uint64_t Back = Width; !Result.Triggered; Back *= 4) {
            const std::uint64_t From = Present - std::min(Present - Earliest, Width + Back);
            const OutputWave Wave = ReplayOutput(Replays.At(From), Output, Present, FlipsListed);
            if (const auto Edge = Wave.LastEdge(Rising, Latest); Edge && *Edge - From >= Division) {
                Result.Triggered = true;
                Result.TriggerTime = *Edge;
                Result.Start = *Edge - Division;
                Result.End = Result.Start + Width;
            }
            if (From == Earliest || Back > 4 * LongestPeriod) break;
        }
    }

    // Every replay the traces need, made from the earliest on, each from the last.
    std::vector<std::uint64_t> Starts{Result.Start};
    std::array<std::uint64_t, OutputCount> Ends{};
    const std::uint64_t GatedEnd = MeasureEnd(Replays, Board, Board::FirstGated, Present);
    for (unsigned I = 0; I < Result.Traces.size(); ++I) {
        Ends[I] = Board::IsGated(I) ? GatedEnd : Present;
        Starts.push_back(MeasureFrom(Board, I, Ends[I]));
        if (const auto Around = BreakCapture(Board, I, Present)) Starts.push_back(Around->first);
    }
    std::sort(Starts.begin(), Starts.end());
    for (std::uint64_t Start : Starts) Replays.At(Start);
    for (unsigned I = 0; I < Result.Traces.size(); ++I) {
        TraceView &T = Result.Traces[I];
        T.Wave = ReplayOutput(Replays.At(Result.Start), I, Result.End, FlipsListed);
        T.Programming = ProgrammingText(Board, I);
        T.Measured = MeasuredText(Replays, Board, I, Present, Ends[I]);
        FindBreak(Replays, Board, I, Present, T);
    }
    return Result;
}

int ColumnOf(const View &Of, std::uint64_t Time, int Width)
{
    if (Of.End <= Of.Start || Width < 2) return 0;
    const auto Columns = static_cast<std::uint64_t>(Width - 1);
    return static_cast<int>((std::clamp(Time, Of.Start, Of.End) - Of.Start) * Columns / (Of.End - Of.Start));
}

void MakeColumns(const View &Of, unsigned Output, int Width, TraceColumns &Into)
{
    MakeColumns(Of, Of.Traces.at(Output).Wave, Width, Into);
}

void MakeColumns(const View &Of, const OutputWave &Wave, int Width, TraceColumns &Into)
{
    const std::uint64_t Span = Of.End - Of.Start;
    const auto Columns = static_cast<std::uint64_t>(Width - 1);
    // Column X shows the board times from Bound(X) up to Bound(X + 1).
    const auto Bound = [&](std::uint64_t X) { return Of.Start + (X * Span + Columns - 1) / Columns; };
    Into.Line.clear();
    Into.BandFrom.reset();
    if (Of.End <= Of.Start || Width < 2) return;
    WaveCursor Walk(Wave);
    // A flip at the window's start is in its first level already.
    Walk.PassTo(Of.Start);
    bool Level = Walk.Level();
    Into.Line.push_back({0, Level});
    std::optional<std::uint64_t> Flip = Walk.Next();
    for (std::uint64_t X = 0; X <= Columns && Flip; ++X) {
        const std::uint64_t To = X == Columns ? Of.End + 1 : Bound(X + 1);
        if (*Flip >= To) continue;
        const int At = static_cast<int>(X);
        if (Walk.DenserThan(Span / Columns)) {
            // Every column from here on holds a whole period: one band to the end.
            Into.Line.push_back({At, Level});
            Into.BandFrom = At;
            Level = Wave.LevelAt(Of.End);
            Into.Line.push_back({Width - 1, Level});
            break;
        }
        std::size_t Count = 0;
        for (; Flip && *Flip < To; Flip = Walk.Next()) ++Count;
        const bool Before = Level;
        if (Count % 2) Level = !Level;
        Into.Line.push_back({At, Before});
        if (Count > 1) Into.Line.push_back({At, !Before});
        Into.Line.push_back({At, Level});
    }
    Into.Line.push_back({Width - 1, Level});
}

}  // namespace bremmel::scope
