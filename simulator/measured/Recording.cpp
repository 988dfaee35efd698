/*
 * Turns timed level changes into a bounded history for each signal, then into duty, period and
 * frequency. Changes enter a Track through Begin, Set and Finish; EdgesOf copies the measured
 * stretch, and Average works on that copy, taking cycles from RisingOf where no reference is
 * given. Times must not go back, because Average searches the flips as a sorted list. An unknown
 * level discards the kept flips, so a measured stretch has no gap in it.
 */
#include "Recording.h"

#include <algorithm>
#include <limits>

namespace bremmel::measured {

void Track::Begin(std::uint64_t Start)
{
    if (Started) return;
    Started = true;
    UnknownSince = Start;
}

void Track::Set(std::uint64_t Time, Level To)
{
    Begin(Time);
    if (To == Current) return;
    if (To == Level::Unknown) {
        Kept_.clear();
        KnownFrom.reset();
        UnknownSince = Time;
        Current = To;
        return;
    }
    if (Current == Level::Unknown) {
        // A level that comes at the very time the unknown stretch began leaves no stretch to
        // count.
        if (Time > UnknownSince) {
            UnknownLength += Time - UnknownSince;
            ++Unknowns;
        }
        KnownFrom = Time;
        FromHigh = To == Level::High;
        Kept_.clear();
        Current = To;
        return;
    }
    Current = To;
    if (!Kept_.empty() && Kept_.back() == Time) {
        // Two changes at one time: the second undoes the first.
        Kept_.pop_back();
        --AllFlips;
        return;
    }
    ++AllFlips;
    if (!Kept) return;
    // A change at the stretch's own start only alters the starting level, so the kept flips stay
    // strictly later than KnownFrom.
    if (Time == *KnownFrom) {
        FromHigh = To == Level::High;
        return;
    }
    Kept_.push_back(Time);
    // With 65536 flips kept, the next one drops the oldest: the stretch then starts at that flip,
    // at the level it led to, so FromHigh turns over.
    if (Kept_.size() > KeptFlips) {
        KnownFrom = Kept_.front();
        FromHigh = !FromHigh;
        Kept_.pop_front();
    }
}

void Track::Finish(std::uint64_t End)
{
    if (Current != Level::Unknown || !Started) return;
    if (End > UnknownSince) {
        UnknownLength += End - UnknownSince;
        ++Unknowns;
    }
    UnknownSince = End;
}

const Track *Recording::Find(std::string_view Name) const
{
    for (const Track &T : Tracks)
        if (T.Name == Name) return &T;
    return nullptr;
}

Edges EdgesOf(const Track &Signal, std::uint64_t End)
{
    Edges Wave;
    if (!Signal.Known()) return Wave;
    Wave.From = Signal.From();
    Wave.End = End;
    Wave.LevelFrom = Signal.LevelFrom();
    Wave.Flips.assign(Signal.Flips().begin(), Signal.Flips().end());
    return Wave;
}

std::vector<std::uint64_t> RisingOf(const Edges &Wave)
{
    std::vector<std::uint64_t> Rising;
    bool High = Wave.LevelFrom;
    for (std::uint64_t Flip : Wave.Flips) {
        High = !High;
        if (High) Rising.push_back(Flip);
    }
    return Rising;
}

Figures Average(const Edges &Wave, std::span<const std::uint64_t> Reference, double SecondsPerUnit, std::size_t Most)
{
    Figures Result;
    const std::vector<std::uint64_t> Own = RisingOf(Wave);
    if (Reference.empty()) Reference = Own;
    const auto &Flips = Wave.Flips;
    const auto LevelAfter = [&](std::uint64_t Time) {
        // Counts the flips up to and including Time; an odd count inverts the starting level. From
        // low with flips at 10 and 20, the level is high at 10 and low at 20.
        const auto Passed = std::upper_bound(Flips.begin(), Flips.end(), Time) - Flips.begin();
        return Wave.LevelFrom != (Passed % 2 == 1);
    };
    // The reference's cycles inside the wave's known stretch.
    const auto First = std::upper_bound(Reference.begin(), Reference.end(), Wave.From);
    const auto Last = std::upper_bound(First, Reference.end(), Wave.End);
    const auto Held = [&](std::uint64_t Upto) {
        Result.Periodic = false;
        Result.Level = LevelAfter(Upto);
        const auto Before = std::upper_bound(Flips.begin(), Flips.end(), Upto);
        const std::uint64_t Since = Before == Flips.begin() ? Wave.From : *std::prev(Before);
        Result.SpanSeconds = static_cast<double>(Upto - Since) * SecondsPerUnit;
        Result.HighPercent = Result.Level ? 100 : 0;
        return Result;
    };
    if (Last - First < 2 || Flips.empty()) return Held(Wave.End);
    const std::size_t Count = static_cast<std::size_t>(Last - First);
    const std::uint64_t B = *(Last - 1);
    // N edges bound N - 1 cycles. With 101 edges and Most at 64, A is edge 36 and B edge 100,
    // counted from 0, so the latest 64 cycles are used.
    const std::uint64_t A = *(Last - 1 - static_cast<std::ptrdiff_t>(std::min(Count - 1, Most)));
    Result.Cycles = std::min<std::uint64_t>(Count - 1, Most);

    bool High = LevelAfter(A);
    std::uint64_t HighUnits = 0, Rises = 0, At = A;
    std::uint64_t Shortest = std::numeric_limits<std::uint64_t>::max();
    bool Interior = false;
    // With rises at 10, 20 and 30 and falls at 14 and 24, A is 10 and B 30: 8 of 20 units are
    // high, giving 40 percent, and two rises give a period of 10.
    for (auto Flip = std::upper_bound(Flips.begin(), Flips.end(), A); Flip != Flips.end() && *Flip <= B; ++Flip) {
        if (High) HighUnits += *Flip - At;
        // The run that A falls in may have begun earlier, so its length up to the first flip does
        // not count as a shortest run.
        if (Interior) Shortest = std::min(Shortest, *Flip - At);
        Interior = true;
        At = *Flip;
        High = !High;
        if (High) ++Rises;
    }
    if (Rises == 0) return Held(B);
    if (High) HighUnits += B - At;
    const double Span = static_cast<double>(B - A);
    Result.Periodic = true;
    Result.HighPercent = 100.0 * static_cast<double>(HighUnits) / Span;
    Result.SpanSeconds = Span * SecondsPerUnit;
    Result.PeriodSeconds = Result.SpanSeconds / static_cast<double>(Rises);
    Result.FrequencyHz = 1.0 / Result.PeriodSeconds;
    Result.ShortestRunSeconds = Shortest == std::numeric_limits<std::uint64_t>::max()
                                    ? Result.PeriodSeconds
                                    : static_cast<double>(Shortest) * SecondsPerUnit;
    return Result;
}

}  // namespace bremmel::measured
