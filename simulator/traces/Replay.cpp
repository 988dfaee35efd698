/*
 * Plays a feed's calls on an emulated board and lists the times at which one output flips. Replay
 * moves forward only, keeping the model, its time and the next call in step. ReplayOutput records
 * flips up to the last call that shapes the output, then looks for a period it can copy or report
 * instead of emulating the rest. ReplayCache saves work by starting from copies of earlier
 * replays.
 */
#include "Replay.h"

#include <algorithm>
#include <optional>
#include <string>

namespace bremmel::scope {

// Only a pointer to the feed is kept, so the feed must outlive the replay and its copies.
Replay::Replay(const FeedBoard &From) : Calls(&From), Now(From.PlugTime) {}

void Replay::CallsUpTo(std::uint64_t Time)
{
    for (; Next < Calls->Calls.size() && Calls->Calls[Next].Time <= Time; ++Next) {
        const feed::Call &C = Calls->Calls[Next];
        // The subtraction is unsigned, so this relies on calls in ascending time, none before the
        // plug time.
        Model.Advance(C.Time - Now);
        Now = C.Time;
        Model.Program(C.Counter, C.Mode,
                      C.HasCount ? std::optional(static_cast<std::uint16_t>(C.Count)) : std::nullopt);
    }
}

void Replay::RunTo(std::uint64_t To)
{
    // Time never runs backwards, but calls due at this very moment are still made.
    if (To <= Now) return CallsUpTo(Now);
    CallsUpTo(To);
    Model.Advance(To - Now);
    Now = To;
}

void Replay::Record(std::uint16_t Which, std::uint64_t To,
                    const std::function<void(std::uint64_t, std::uint16_t)> &Changed)
{
    // Calls due at the start are made before the first level is read, so their effect is not
    // reported as a change.
    CallsUpTo(Now);
    std::uint16_t Last = Model.Outputs(Which);
    const auto Look = [&] {
        const std::uint16_t Seen = Model.Outputs(Which);
        if (Seen != Last) Changed(Now, Seen);
        Last = Seen;
    };
    while (Now < To) {
        const std::uint64_t NextCall = Next < Calls->Calls.size() ? Calls->Calls[Next].Time : To;
        // Nothing in Which changes over a quiet stretch: jump across it.
        const std::uint64_t Step = std::min({Model.QuietTicks(Which), NextCall - Now, To - Now});
        if (Step > 0) {
            Model.Advance(Step);
            Now += Step;
        } else {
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

namespace {

bool Shapes(const feed::Call &C, unsigned Output)
{
    // Calls to counter 0 count for a gated output too, since they can change its gate.
    return C.Counter == Output || (C.Counter == 0 && Board::IsGated(Output));
}

}  // namespace

OutputWave ReplayOutput(const FeedBoard &Board, unsigned Output, std::uint64_t From, std::uint64_t To,
                        std::size_t Limit)
{
    Replay Start(Board);
    Start.RunTo(std::max(From, Board.PlugTime));
    return ReplayOutput(std::move(Start), Output, To, Limit);
}

Replay ReplayCache::At(std::uint64_t Time)
{
    Time = std::max(Time, Board.PlugTime);
    auto Latest =
        std::upper_bound(Kept.begin(), Kept.end(), Time, [](std::uint64_t T, const Replay &R) { return T < R.Time(); });
    // The constructor keeps a replay at the plug time, so one at or before Time exists. It is
    // copied, leaving the kept one where it stands.
    Replay Run = *std::prev(Latest);
    Run.RunTo(Time);
    // A frame asks for some fifty times; more are not kept.
    if (Run.Time() != std::prev(Latest)->Time() && Kept.size() < 256) Kept.insert(Latest, Run);
    return Run;
}

OutputWave ReplayOutput(Replay Run, unsigned Output, std::uint64_t To, std::size_t Limit)
{
    const FeedBoard &Board = Run.Feed();
    const std::uint64_t From = Run.Time();
    To = std::max(To, From);
    const auto Bit = static_cast<std::uint16_t>(1u << Output);
    OutputWave Result{{"OUT" + std::to_string(Output), (Run.Outputs(Bit) & Bit) != 0, {}}, From, To, 0, 0};
    std::vector<std::uint64_t> &Flips = Result.Wave.Flips;
    const auto Note = [&](std::uint64_t Time, std::uint16_t) { Flips.push_back(Time); };
    // From the last call that shapes the output on, it may settle into a period.
    std::uint64_t LastShaping = From;
    for (const feed::Call &C : Board.Calls)
        if (Shapes(C, Output) && C.Time > LastShaping) LastShaping = C.Time;
    if (LastShaping >= To) {
        Run.Record(Bit, To, Note);
        return Result;
    }
    Run.Record(Bit, LastShaping, Note);
    const bool Gated = Board::IsGated(Output);
    for (int Attempt = 0; Attempt < 4 && Run.Time() < To; ++Attempt) {
        const Counter Before = Run.Emulated().At(Output);
        const std::uint64_t Period = Run.Emulated().At(Gated ? 0 : Output).Period();
        // Without a whole period before To there is nothing to copy, and the rest is recorded
        // plainly below.
        if (Period == 0 || Run.Time() + Period > To) break;
        const std::uint64_t Begin = Run.Time();
        const std::size_t First = Flips.size();
        Run.Record(Bit, Begin + Period, Note);
        // A gated counter repeats once its own state does, over counter 0's period.
        if (Gated && !(Run.Emulated().At(Output) == Before)) continue;
        const std::size_t PerPeriod = Flips.size() - First;
        if (PerPeriod == 0) return Result;  // it holds its level to the end
        const std::uint64_t Periods = (To - Begin) / Period;
        // Dividing avoids an overflow in the product: with a Limit of 100, 10 flips listed and 4 a
        // period, 22 periods fit and 23 are given as a repeat.
        if (Flips.size() > Limit || Periods > (Limit - Flips.size()) / PerPeriod) {
            Result.RepeatFrom = Begin;
            Result.Repeat = Period;
            return Result;
        }
        // Over 1000 ticks with a period of 300, Periods is 3: the copies shifted by 300 and 600
        // fit, and the one by 900 is cut at To. Indexes are used because push_back may move the
        // list.
        for (std::uint64_t N = 1; N <= Periods; ++N)
            for (std::size_t I = First; I < First + PerPeriod; ++I)
                if (const std::uint64_t Flip = Flips[I] + N * Period; Flip <= To) Flips.push_back(Flip);
        return Result;
    }
    // Reached when no period fitted or a gated counter's state did not recur in four tries; the
    // flips recorded so far stay.
    Run.Record(Bit, To, Note);
    return Result;
}

}  // namespace bremmel::scope
