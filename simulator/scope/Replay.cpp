/*
 * Steps the board model through a feed's calls and turns its outputs into levels and flip times.
 * CallsUpTo makes the calls that are due, RunTo moves to a time without looking, and Record moves
 * while reporting changes. Next and Now go together: the calls before Next have been made and the
 * model stands at Now, which relies on calls in ascending time order. The signal functions run to
 * the start first, then record from there.
 */
#include "Replay.h"

#include <algorithm>
#include <bit>
#include <string>

namespace bremmel::scope {

Replay::Replay(const FeedBoard &From) : Calls(From), Now(From.PlugTime) {}

void Replay::CallsUpTo(std::uint64_t Time)
{
    for (; Next < Calls.Calls.size() && Calls.Calls[Next].Time <= Time; ++Next) {
        const feed::Call &C = Calls.Calls[Next];
        Model.Advance(C.Time - Now);
        Now = C.Time;
        Model.Program(C.Counter, C.Mode,
                      C.HasCount ? std::optional(static_cast<std::uint16_t>(C.Count)) : std::nullopt);
    }
}

void Replay::RunTo(std::uint64_t To)
{
    if (To <= Now) return CallsUpTo(Now);
    CallsUpTo(To);
    Model.Advance(To - Now);
    Now = To;
}

void Replay::Record(std::uint16_t Which, std::uint64_t To,
                    const std::function<void(std::uint64_t, std::uint16_t)> &Changed)
{
    // Calls due at Now belong to the starting level, so they are made before Last is taken.
    CallsUpTo(Now);
    std::uint16_t Last = Model.Outputs(Which);
    const auto Look = [&] {
        const std::uint16_t Seen = Model.Outputs(Which);
        if (Seen != Last) Changed(Now, Seen);
        Last = Seen;
    };
    while (Now < To) {
        const std::uint64_t NextCall = Next < Calls.Calls.size() ? Calls.Calls[Next].Time : To;
        // Nothing in Which changes over a quiet stretch: jump across it.
        const std::uint64_t Step = std::min({Model.QuietTicks(Which), NextCall - Now, To - Now});
        if (Step > 0) {
            Model.Advance(Step);
            Now += Step;
        } else {
            // With no quiet tick left, one pulse is stepped, and calls at the new time are made
            // before looking: a pulse and a call together give at most one report.
            Model.Advance(1);
            ++Now;
            CallsUpTo(Now);
            Look();
            continue;
        }
        if (Now == NextCall) {
            CallsUpTo(Now);
            Look();
        }
    }
}

probe::Signal ReplaySignal(const FeedBoard &Board, unsigned Output, std::uint64_t From, std::uint64_t To)
{
    Replay Run(Board);
    Run.RunTo(std::max(From, Board.PlugTime));
    const auto Bit = static_cast<std::uint16_t>(1u << Output);
    probe::Signal Wave{"OUT" + std::to_string(Output), (Run.Outputs(Bit) & Bit) != 0, {}};
    Run.Record(Bit, To, [&](std::uint64_t Time, std::uint16_t) { Wave.Flips.push_back(Time); });
    return Wave;
}

std::vector<probe::Signal> ReplaySignals(const FeedBoard &Board, std::uint64_t From, std::uint64_t To)
{
    Replay Run(Board);
    Run.RunTo(std::max(From, Board.PlugTime));
    std::vector<probe::Signal> Waves;
    std::uint16_t Last = Run.Outputs();
    for (unsigned I = 0; I < Board::CounterCount; ++I) Waves.push_back({"OUT" + std::to_string(I), (Last >> I & 1u) != 0, {}});
    Run.Record(AllOutputs, To, [&](std::uint64_t Time, std::uint16_t Outputs) {
        // Each pass clears the lowest set bit: Last 0101 and Outputs 0110 give 0011, so OUT0 and
        // then OUT1 get a flip.
        for (std::uint16_t Flipped = Outputs ^ Last; Flipped != 0; Flipped &= Flipped - 1)
            Waves[static_cast<unsigned>(std::countr_zero(Flipped))].Flips.push_back(Time);
        Last = Outputs;
    });
    return Waves;
}

}  // namespace bremmel::scope
