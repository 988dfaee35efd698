#include "Wave.h"

#include <algorithm>

namespace bremmel::scope {

WaveCursor::WaveCursor(const OutputWave &Of) : W(Of), Now(Of.Wave.Initial)
{
    if (!W.Repeat) return;
    const std::vector<std::uint64_t> &Flips = W.Wave.Flips;
    PeriodFrom = static_cast<std::size_t>(std::upper_bound(Flips.begin(), Flips.end(), W.RepeatFrom) - Flips.begin());
    PeriodSize = Flips.size() - PeriodFrom;
}

std::uint64_t WaveCursor::Coming() const
{
    if (Listed < W.Wave.Flips.size()) return W.Wave.Flips[Listed];
    return W.Wave.Flips[PeriodFrom + Within] + Round * W.Repeat;
}

void WaveCursor::Pass(std::uint64_t Flip)
{
    Now = !Now;
    Last[Now ? 1 : 0] = Flip;
    if (Listed < W.Wave.Flips.size()) {
        ++Listed;
    } else if (++Within == PeriodSize) {
        Within = 0;
        ++Round;
    }
}

void WaveCursor::PassTo(std::uint64_t Time)
{
    // The listed flips up to Time: all but the last two skipped, the level by how many
    // there were; the last two are the latest of each edge.
    const std::vector<std::uint64_t> &Flips = W.Wave.Flips;
    if (Listed < Flips.size() && Flips[Listed] <= Time) {
        const auto Upto = static_cast<std::size_t>(
            std::upper_bound(Flips.begin() + static_cast<std::ptrdiff_t>(Listed), Flips.end(), Time) - Flips.begin());
        if (Upto - Listed > 2) {
            if ((Upto - 2 - Listed) % 2) Now = !Now;
            Listed = Upto - 2;
        }
        while (Listed < Upto) Pass(Flips[Listed]);
    }
    if (Listed < W.Wave.Flips.size() || PeriodSize == 0) return;
    while (Within != 0 && Coming() <= Time) Pass(Coming());
    // Whole periods before the one that holds Time: the level comes back at the end
    // of each, and the last edges are those of the last one passed.
    if (Within == 0 && Time > W.RepeatFrom) {
        const std::uint64_t Holding = (Time - W.RepeatFrom - 1) / W.Repeat;
        if (Holding > Round) {
            Round = Holding - 1;
            for (std::size_t I = 0; I < PeriodSize; ++I) Pass(Coming());
        }
    }
    while (Coming() <= Time) Pass(Coming());
}

std::optional<std::uint64_t> WaveCursor::Next()
{
    if (Listed == W.Wave.Flips.size() && PeriodSize == 0) return std::nullopt;
    const std::uint64_t Flip = Coming();
    if (Listed == W.Wave.Flips.size() && Flip > W.End) return std::nullopt;
    Pass(Flip);
    return Flip;
}

bool WaveCursor::DenserThan(std::uint64_t Length) const
{
    return Listed >= W.Wave.Flips.size() && PeriodSize >= 2 && W.Repeat <= Length;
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
    At.PassTo(std::min(Latest, End));
    return At.LastPassed(Rising);
}

}  // namespace bremmel::scope
