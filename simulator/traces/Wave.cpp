/*
 * Walks the level changes of an output wave and answers questions about its level and edges from
 * that walk. A cursor passes the listed flips first, then works out the later ones by shifting the
 * last listed period. The wave's own queries each build a fresh cursor, move it to a time and read
 * the result. A cursor moves only forward and holds a reference, so the wave must outlive it.
 */
#include "Wave.h"

#include <algorithm>

namespace bremmel::scope {

WaveCursor::WaveCursor(const OutputWave &Of) : W(Of), Now(Of.Wave.Initial)
{
    if (!W.Repeat) return;
    const std::vector<std::uint64_t> &Flips = W.Wave.Flips;
    // A flip exactly at RepeatFrom lies outside the half-open period, so the search starts after
    // it.
    PeriodFrom = static_cast<std::size_t>(std::upper_bound(Flips.begin(), Flips.end(), W.RepeatFrom) - Flips.begin());
    PeriodSize = Flips.size() - PeriodFrom;
}

std::uint64_t WaveCursor::Passed() const
{
    if (Listed < W.Wave.Flips.size()) return Listed;
    // Round starts at 1 because the listed flips already hold the period's first run.
    return Listed + (Round - 1) * PeriodSize + Within;
}

std::uint64_t WaveCursor::FlipAt(std::uint64_t Index) const
{
    const std::vector<std::uint64_t> &Flips = W.Wave.Flips;
    if (Index < Flips.size()) return Flips[static_cast<std::size_t>(Index)];
    const std::uint64_t Into = Index - Flips.size();
    // With flips 5, 10, 20, RepeatFrom 5 and Repeat 20, index 5 gives Into 2: 10 + 2 * 20 = 50.
    return Flips[PeriodFrom + static_cast<std::size_t>(Into % PeriodSize)] + (1 + Into / PeriodSize) * W.Repeat;
}

void WaveCursor::PassTo(std::uint64_t Time)
{
    // The listed flips up to Time, found by search: the level by how many there were.
    const std::vector<std::uint64_t> &Flips = W.Wave.Flips;
    if (Listed < Flips.size()) {
        const auto Upto = static_cast<std::size_t>(
            std::upper_bound(Flips.begin() + static_cast<std::ptrdiff_t>(Listed), Flips.end(), Time) - Flips.begin());
        if ((Upto - Listed) % 2) Now = !Now;
        Listed = Upto;
    }
    if (Listed < Flips.size() || PeriodSize == 0) return;
    while (Within != 0 && Coming() <= Time) Step();
    // Whole periods before the one that holds Time: the level comes back at the end
    // of each.
    if (Within == 0 && Time > W.RepeatFrom) Round = std::max(Round, (Time - W.RepeatFrom - 1) / W.Repeat);
    while (Coming() <= Time) Step();
}

std::optional<std::uint64_t> WaveCursor::LastPassed(bool Rising) const
{
    // The flips alternate: the last one passed leaves the level as it is now.
    const std::uint64_t Count = Passed();
    if (Count == 0) return std::nullopt;
    if (Now == Rising) return FlipAt(Count - 1);
    // The only flip passed went the other way.
    if (Count == 1) return std::nullopt;
    return FlipAt(Count - 2);
}

bool OutputWave::LevelAt(std::uint64_t Time) const
{
    WaveCursor At(*this);
    At.PassTo(Time);
    return At.Level();
}

std::vector<std::uint64_t> OutputWave::FlipsIn(std::uint64_t From, std::uint64_t To, std::size_t Most) const
{
    std::vector<std::uint64_t> Found;
    To = std::min(To, End);
    WaveCursor Walk(*this);
    Walk.PassTo(From);
    for (std::optional<std::uint64_t> Flip; Found.size() < Most && (Flip = Walk.Next()) && *Flip <= To;)
        Found.push_back(*Flip);
    return Found;
}

std::optional<std::uint64_t> OutputWave::LastEdge(bool Rising, std::uint64_t Latest) const
{
    WaveCursor At(*this);
    // PassTo itself would run on past End.
    At.PassTo(std::min(Latest, End));
    return At.LastPassed(Rising);
}

}  // namespace bremmel::scope
