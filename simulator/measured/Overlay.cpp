/*
 * Lays a capture under the scope's traces: for an output and a stretch of board time it finds the
 * part of the recording to show there, and it judges the recording against the replayed
 * programming. Load and Live differ only in how they fill the recording; both go through Made,
 * which ends with the output-to-track table and the rises of OUT0. Placed and Verdict work from
 * these and keep their last results in mutable members without a lock, so calls on one object must
 * not overlap. Recorded times stay in the capture's own units until Place turns them into board
 * pulses.
 */
#include "Overlay.h"

#include "Compare.h"
#include "ProbeTool.h"

#include <algorithm>
#include <cmath>

namespace bremmel::measured {
namespace {

// A board pulse is 100 ns, so a capture counted in units of 1 ns has 100 units to the pulse.
constexpr double SecondsPerPulse = 1e-7;

}  // namespace

// The name shown is what follows the last slash or backslash: "runs/a.vcd" gives "a.vcd". Without
// a separator, npos + 1 wraps to 0 and the whole path is the name.
std::unique_ptr<MeasuredOverlay> MeasuredOverlay::Load(const std::string &Path, const std::string &MapText,
                                                       std::string &Fault)
{
    return Made(Path.substr(Path.find_last_of("/\\") + 1), MapText, Fault,
                [&Path](Recording &Into, const std::function<void(Recording &)> &Keep) {
                    return ReadCapture(Path, std::nullopt, Into, Keep);
                });
}

std::unique_ptr<MeasuredOverlay> MeasuredOverlay::Live(const AnalyserRequest &Request, const std::string &MapText,
                                                       std::string &Fault)
{
    return Made("the " + Request.Driver.substr(0, Request.Driver.find(':')) + " analyser", MapText, Fault,
                [&Request](Recording &Into, const std::function<void(Recording &)> &Keep) {
                    return CaptureLive(Request, Into, Keep);
                });
}

std::unique_ptr<MeasuredOverlay>
MeasuredOverlay::Made(std::string Name, const std::string &MapText, std::string &Fault,
                      const std::function<std::string(Recording &, const std::function<void(Recording &)> &)> &Take)
{
    std::vector<MapEntry> Given;
    if (Fault = ReadMap(MapText, Given); !Fault.empty()) return nullptr;
    auto Made = std::unique_ptr<MeasuredOverlay>(new MeasuredOverlay);
    Made->File = std::move(Name);
    // The filter cannot return a fault. Where the mapping fails it leaves the marks as they are,
    // and the same MapSignals call after the capture is read reports the reason.
    const auto Keep = [&Given](Recording &R) {
        Mapping Found;
        if (!MapSignals(R, Given, Found).empty()) return;
        for (Track &T : R.Tracks) T.Kept = false;
        for (const Mapped &M : Found.Outputs) R.Tracks[M.Track].Kept = true;
    };
    if (Fault = Take(Made->Capture, Keep); !Fault.empty()) return nullptr;
    Mapping Found;
    if (Fault = MapSignals(Made->Capture, Given, Found); !Fault.empty()) return nullptr;
    if (Found.Outputs.empty()) {
        Fault = "no signal is an output: name them " + OutputNames() + ", or map them with --map D0=OUT0,...";
        return nullptr;
    }
    for (const Mapped &M : Found.Outputs) Made->TrackOf[M.Output] = M.Track;
    // Without OUT0 the list stays empty: Place then lines up the ends of capture and view, and
    // Verdict judges every output without a clock cycle.
    if (Made->TrackOf[0])
        Made->ClockRises = RisingOf(EdgesOf(Made->Capture.Tracks[*Made->TrackOf[0]], Made->Capture.End));
    return Made;
}

std::string MeasuredOverlay::SignalOf(unsigned Output) const
{
    if (Output >= TrackOf.size() || !TrackOf[Output]) return {};
    return Capture.Tracks[*TrackOf[Output]].Name;
}

// The key holds only distances, so a view moved along with its anchor reuses the wave. From 1000,
// To 5000 and Anchor 2000 give Before 1000 and Span 4000; From 9000, To 13000 and Anchor 10000
// give the same, and only the shift by From differs. A stretch with nothing to show is remembered
// too.
std::optional<scope::OutputWave> MeasuredOverlay::Placed(unsigned Output, std::optional<std::uint64_t> Anchor,
                                                         std::uint64_t From, std::uint64_t To,
                                                         std::uint64_t Resolution) const
{
    if (Output >= TrackOf.size() || To <= From) return std::nullopt;
    if (Anchor && (*Anchor < From || *Anchor > To)) Anchor.reset();
    const std::optional<std::uint64_t> Before = Anchor ? std::optional(*Anchor - From) : std::nullopt;
    std::optional<Placing> &Last = LastPlaced[Output];
    if (!Last || Last->Before != Before || Last->Span != To - From || Last->Resolution != Resolution) {
        // Placed once from 0, then moved to where it is asked for.
        Last = Placing{Before, To - From, Resolution, Place(Output, Before, 0, To - From, Resolution)};
    }
    if (!Last->Wave) return std::nullopt;
    scope::OutputWave Moved = *Last->Wave;
    Moved.Start += From;
    Moved.End += From;
    for (std::uint64_t &Flip : Moved.Wave.Flips) Flip += From;
    return Moved;
}

std::optional<scope::OutputWave> MeasuredOverlay::Place(unsigned Output, std::optional<std::uint64_t> Anchor,
                                                        std::uint64_t From, std::uint64_t To,
                                                        std::uint64_t Resolution) const
{
    if (Output >= TrackOf.size() || !TrackOf[Output] || To <= From) return std::nullopt;
    const Track &Signal = Capture.Tracks[*TrackOf[Output]];
    if (!Signal.Known()) return std::nullopt;
    // Capture units to the pulse, and the two times that are made to meet.
    const double PerPulse = SecondsPerPulse / Capture.SecondsPerUnit;
    // With no usable anchor, the end of the capture is put at the end of the view.
    double CaptureAt = static_cast<double>(Capture.End);
    double BoardAt = static_cast<double>(To);
    if (Anchor && *Anchor >= From && *Anchor <= To && !ClockRises.empty()) {
        // The latest of the capture's OUT0 rises with the whole stretch captured
        // around it, or the latest with its start captured.
        const double Before = static_cast<double>(*Anchor - From) * PerPulse;
        const double After = static_cast<double>(To - *Anchor) * PerPulse;
        std::optional<std::uint64_t> Chosen;
        // Going back from the latest rise, the first with its start captured is held as a
        // fallback, and the first that also has its end captured wins. With Before 300, After 500,
        // a capture from 0 to 2000 and rises at 1400 and 1900, 1900 would need 2400, so 1400 is
        // chosen. Once a start falls before the known signal, earlier rises would too, so the
        // search stops.
        for (auto Rise = ClockRises.rbegin(); Rise != ClockRises.rend(); ++Rise) {
            const double At = static_cast<double>(*Rise);
            if (At - Before < static_cast<double>(Signal.From())) break;
            if (!Chosen) Chosen = *Rise;
            if (At + After <= static_cast<double>(Capture.End)) {
                Chosen = *Rise;
                break;
            }
        }
        if (Chosen) {
            CaptureAt = static_cast<double>(*Chosen);
            BoardAt = static_cast<double>(*Anchor);
        }
    }
    const auto ToBoard = [&](std::uint64_t Time) {
        return std::llround(BoardAt + (static_cast<double>(Time) - CaptureAt) / PerPulse);
    };
    const double First =
        std::max(CaptureAt - (BoardAt - static_cast<double>(From)) * PerPulse, static_cast<double>(Signal.From()));
    const double Last =
        std::min(CaptureAt + (static_cast<double>(To) - BoardAt) * PerPulse, static_cast<double>(Capture.End));
    if (Last <= First) return std::nullopt;
    const auto Start = static_cast<std::uint64_t>(std::ceil(First)), End = static_cast<std::uint64_t>(Last);
    const auto &Flips = Signal.Flips();
    // Flips up to and including Start are already part of the opening level: an odd number of them
    // inverts LevelFrom, an even number leaves it.
    const auto Begin = std::upper_bound(Flips.begin(), Flips.end(), Start);
    const bool Initial = Signal.LevelFrom() != ((Begin - Flips.begin()) % 2 == 1);
    scope::OutputWave Wave;
    Wave.Wave.Name = "OUT" + std::to_string(Output);
    Wave.Wave.Initial = Initial;
    // Rounding to whole pulses can step just outside the view, so both ends are clamped. Start
    // never falls below From, which keeps the unsigned At - From further down from wrapping.
    Wave.Start = static_cast<std::uint64_t>(std::max<long long>(ToBoard(Start), static_cast<long long>(From)));
    Wave.End = static_cast<std::uint64_t>(
        std::clamp<long long>(ToBoard(End), static_cast<long long>(Wave.Start), static_cast<long long>(To)));
    // The flips of one stretch of Resolution pulses: the first three, and how many.
    Resolution = std::max<std::uint64_t>(Resolution, 1);
    std::vector<std::uint64_t> &Kept = Wave.Wave.Flips;
    std::uint64_t Bucket = 0, InBucket = 0;
    std::size_t BucketFrom = 0;
    // Dropping flips must not change the level after the stretch, so the number kept has the
    // parity of the number seen: 7 flips leave 3, and 8 leave 2.
    const auto Close = [&] {
        if (InBucket > 3) Kept.resize(BucketFrom + (InBucket % 2 ? 3 : 2));
        InBucket = 0;
    };
    for (auto Flip = Begin; Flip != Flips.end() && *Flip <= End; ++Flip) {
        const auto At = static_cast<std::uint64_t>(std::clamp<long long>(
            ToBoard(*Flip), static_cast<long long>(Wave.Start), static_cast<long long>(Wave.End)));
        // A flip that rounds onto the first pulse has no room before it to show the old level, so
        // it becomes part of the opening level.
        if (At == Wave.Start && Kept.empty()) {
            Wave.Wave.Initial = !Wave.Wave.Initial;
            continue;
        }
        // Two flips within one pulse of the board are none.
        if (!Kept.empty() && Kept.back() == At && InBucket > 0 && InBucket <= 3) {
            Kept.pop_back();
            --InBucket;
            continue;
        }
        if (const std::uint64_t Into = (At - From) / Resolution; InBucket == 0 || Into != Bucket) {
            Close();
            Bucket = Into;
            BucketFrom = Kept.size();
        }
        if (++InBucket <= 3) Kept.push_back(At);
    }
    Close();
    return Wave;
}

std::string MeasuredOverlay::Verdict(const scope::FeedBoard &Board, unsigned Output) const
{
    if (Output >= TrackOf.size() || !TrackOf[Output]) return {};
    // All outputs are judged together and kept until the board or its list of calls changes, so
    // asking for one output after another costs a single judgement.
    if (!JudgedFor || JudgedFor->first != Board.Index || JudgedFor->second != Board.Calls) {
        // A whole cycle needs two rises to bound it. Only gated outputs are then handed the rises;
        // the others get an empty span.
        const bool ByCycle = ClockRises.size() >= 2 && ClockCycle(Board);
        for (unsigned I = 0; I < TrackOf.size(); ++I) {
            Verdicts[I].clear();
            if (!TrackOf[I]) continue;
            const Expectation E = Expect(Board, I, ByCycle);
            const bool OnCycle = ByCycle && Board::IsGated(I);
            const Judgement V = JudgeCaptured(
                Capture, Capture.Tracks[*TrackOf[I]], E,
                OnCycle ? std::span<const std::uint64_t>(ClockRises) : std::span<const std::uint64_t>(), 0.5);
            Verdicts[I] = V.Text;
        }
        JudgedFor.emplace(Board.Index, Board.Calls);
    }
    return Verdicts[Output];
}

}  // namespace bremmel::measured
