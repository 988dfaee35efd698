/*
 * Predicts what an output does and judges a measured one against it. Expect replays the board's
 * calls until they have settled, lists the output's edges over a window and averages them into
 * Figures. JudgeCaptured averages a captured track in the same way, and Judge compares the two
 * sets of Figures and words the verdict with the text helpers. Replay times are in input pulses
 * and become seconds through SecondsPerPulse.
 */
#include "Compare.h"

#include "simulator/traces/Replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bremmel::measured {
namespace {

// A pulse lasts 100 ns, so a count of 200 makes a period of 20 µs, or 50 kHz.
constexpr double SecondsPerPulse = 1e-7;
constexpr std::uint64_t LongestPeriod = 65536;

// Searches from the end, so the latest call to a counter wins; a counter without a call gives
// nothing.
std::optional<feed::Call> LastCall(const scope::FeedBoard &Board, unsigned Counter)
{
    for (auto I = Board.Calls.rbegin(); I != Board.Calls.rend(); ++I)
        if (I->Counter == Counter) return *I;
    return std::nullopt;
}

// A count of 0 means the full 65536, as in an 8254 counting in binary.
std::uint64_t CountValue(const feed::Call &C)
{
    return C.Count == 0 ? 65536 : C.Count;
}

std::string Printed(const char *Format, double Value)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, Format, Value);
    return Text;
}

std::string Hz(double Value)
{
    return Printed("%.2f Hz", std::round(Value * 100) / 100);
}

// Beyond, by more than a rounding of the arithmetic.
bool Beyond(double Value, double Limit)
{
    return Value > Limit + 1e-9 * std::abs(Limit) + 1e-12;
}

std::string Share(double Percent)
{
    return Printed("%.2f %%", Percent);
}

}  // namespace

std::optional<std::uint64_t> ClockCycle(const scope::FeedBoard &Board)
{
    const auto Clock = LastCall(Board, 0);
    // Only modes 2 and 3 reload their count and so repeat; without a loaded count the cycle's
    // length is unknown.
    if (!Clock || !Clock->HasCount || (Clock->Mode != 2 && Clock->Mode != 3)) return std::nullopt;
    return CountValue(*Clock);
}

Expectation Expect(const scope::FeedBoard &Board, unsigned Output, bool ByCycle)
{
    Expectation Result;
    const auto Own = LastCall(Board, Output);
    if (Own) Result.Mode = Own->Mode;
    const auto Cycle = ClockCycle(Board);
    const bool OnCycle = ByCycle && Board::IsGated(Output) && Cycle;
    // Bound is the period the window is sized by. An own count of 1000 under a counter 0 cycle of
    // 5000 gives 5000 for a gated output; where the figures are taken by cycle, the cycle replaces
    // the own count even if it is shorter.
    std::uint64_t Bound = Own && Own->HasCount && (Own->Mode == 2 || Own->Mode == 3) ? CountValue(*Own) : LongestPeriod;
    if (Board::IsGated(Output) && Cycle) Bound = std::max(Bound, *Cycle);
    if (OnCycle) Bound = *Cycle;
    // Every call's effect has run its course after four of the longest periods.
    const std::uint64_t Settled = (Board.Calls.empty() ? 0 : Board.Calls.back().Time) + 4 * LongestPeriod + 2;
    const std::uint64_t Until = Settled + (MostCycles + 2) * Bound;
    scope::Replay Start(Board);
    Start.RunTo(Settled);
    // The output and counter 0 are both listed from the settled replay over one window, so their
    // times can be set against each other.
    const auto ListOf = [&](unsigned Which) {
        const scope::OutputWave Wave = scope::ReplayOutput(Start, Which, Until);
        return Edges{Settled, Until, Wave.LevelAt(Settled), Wave.FlipsIn(Settled, Until, ~std::size_t{0})};
    };
    const Edges Wave = ListOf(Output);
    std::vector<std::uint64_t> Reference;
    if (OnCycle) Reference = RisingOf(ListOf(0));
    Result.Expected = Average(Wave, Reference, SecondsPerPulse);
    // An output that stays at one level has no period of its own, which leaves 0 here.
    Result.ReferencePeriodSeconds = OnCycle ? static_cast<double>(*Cycle) * SecondsPerPulse
                                            : (Result.Expected.Periodic ? Result.Expected.PeriodSeconds : 0);
    return Result;
}

// Scales first and then keeps three significant digits: 41666.7 becomes 41.6667 and prints as
// "41.7 kHz".
std::string RateText(double Value)
{
    const char *Unit = "Hz";
    if (Value >= 1e9) {
        Value /= 1e9;
        Unit = "GHz";
    } else if (Value >= 1e6) {
        Value /= 1e6;
        Unit = "MHz";
    } else if (Value >= 1e3) {
        Value /= 1e3;
        Unit = "kHz";
    }
    return Printed("%.3g", Value) + " " + Unit;
}

std::string DurationText(double Seconds)
{
    if (Seconds >= 1) return Printed("%.3g s", Seconds);
    if (Seconds >= 1e-3) return Printed("%.3g ms", Seconds * 1e3);
    if (Seconds >= 1e-6) return Printed("%.3g µs", Seconds * 1e6);
    return Printed("%.3g ns", Seconds * 1e9);
}

std::string PercentText(double Percent)
{
    // What the arithmetic leaves of a difference of none is none.
    if (std::abs(Percent) < 5e-4) return "0 %";
    return Printed("%.2g", Percent) + " %";
}

std::string FiguresText(const Figures &Of)
{
    if (!Of.Periodic) return Of.Level ? "held high" : "held low";
    return Share(Of.HighPercent) + " high, " + Hz(Of.FrequencyHz);
}

Judgement Judge(const Figures &Measured, const Figures &Expected, const Judging &How)
{
    const double S = How.SampleSeconds, T = How.TolerancePercent;
    // A steady output has no period to measure a tolerance by, so only the same steady level
    // matches.
    if (!Expected.Periodic) {
        if (!Measured.Periodic && Measured.Level == Expected.Level) return {Verdict::Matches, "matches"};
        return {Verdict::Differs, "differs: measured " + FiguresText(Measured) + ", expected " + FiguresText(Expected)};
    }
    // One sample at each edge: so much of a period a capture cannot place.
    const double Resolution = 100 * S / Expected.PeriodSeconds;
    const auto CannotTell = [&](double Difference) {
        return Judgement{Verdict::CannotTell, "cannot tell: a " + RateText(1 / S) + " capture resolves " +
                                                  PercentText(Resolution) + " of a " + RateText(Expected.FrequencyHz) +
                                                  " period, the difference is " + PercentText(Difference)};
    };
    const double ShareOff = std::abs(Measured.HighPercent - Expected.HighPercent);
    // A run shorter than a sample may fall between two samples and never be seen.
    if (Beyond(S, Expected.ShortestRunSeconds)) return CannotTell(ShareOff);
    // This has to follow the test for short runs: a pulse that fell between samples also looks
    // like a held level, and that would be no proof of a difference.
    if (!Measured.Periodic) {
        const std::string Level = Measured.Level ? "high" : "low";
        if (How.SquareWave)
            return {Verdict::Differs, "no edge in " + DurationText(Measured.SpanSeconds) + " (expected " +
                                          Hz(Expected.FrequencyHz) + ")"};
        return {Verdict::Differs, "held " + Level + ", expected " + Share(Expected.HighPercent)};
    }
    const double PeriodOff = 100 * std::abs(Measured.PeriodSeconds - Expected.PeriodSeconds) / Expected.PeriodSeconds;
    // The period is taken over the whole span: a sample at each of its ends.
    const double PeriodResolution = 100 * S / Measured.SpanSeconds;
    if (Beyond(PeriodOff, PeriodResolution + T))
        return {Verdict::Differs,
                "differs: measured " + Hz(Measured.FrequencyHz) + ", expected " + Hz(Expected.FrequencyHz)};
    if (Beyond(ShareOff, Resolution + T))
        return {Verdict::Differs,
                "differs: measured " + Share(Measured.HighPercent) + " high, expected " + Share(Expected.HighPercent)};
    // Differences too large for the resolution have been reported by now. What is left agrees, but
    // with a resolution of 5 % and a tolerance of 0.5 % that agreement proves nothing, even where
    // the difference is zero.
    if (Beyond(Resolution, T)) return CannotTell(std::max(ShareOff, PeriodOff));
    return {Verdict::Matches, "matches"};
}

Judgement JudgeCaptured(const Recording &Capture, const Track &Signal, const Expectation &E,
                        std::span<const std::uint64_t> Cycle, double TolerancePercent)
{
    if (!Signal.Known()) return {Verdict::CannotTell, "cannot tell: the capture holds only x or z for it"};
    const Figures Measured = Average(EdgesOf(Signal, Capture.End), Cycle, Capture.SecondsPerUnit);
    // Mode is optional, and an empty one compares unequal to 3, so a counter that was not
    // programmed is not judged as a square wave.
    return Judge(Measured, E.Expected, {Capture.SampleSeconds, TolerancePercent, E.Mode == 3u});
}

}  // namespace bremmel::measured
