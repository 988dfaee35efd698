#include "Board.h"

#include <algorithm>
#include <bit>

namespace bremmel {
namespace {

// A counter whose GATE holds its level: skip the quiet stretches, drop whole
// periods where its state repeats.
void AdvanceAlone(Counter &C, std::uint64_t Ticks)
{
    while (Ticks > 0) {
        // Most calls bring a counter across less than a period: no division then.
        if (const std::uint64_t Period = C.Period(); Period != 0 && Ticks >= Period) {
            Ticks %= Period;
            if (Ticks == 0) return;
        }
        const std::uint64_t Quiet = C.QuietTicks();
        if (Quiet >= Ticks) {
            C.Skip(Ticks);
            return;
        }
        C.Skip(Quiet);
        Ticks -= Quiet;
        C.Tick();
        --Ticks;
    }
}

// One pulse of counter 0 and a gated counter; OUT0 reaches the GATE after the
// falling edge that both have just seen.
void TickPair(Counter &Clock, Counter &C)
{
    const bool Before = Clock.Out();
    Clock.Tick();
    C.Tick();
    if (Clock.Out() != Before) C.SetGate(Clock.Out());
}

// A gated counter together with a copy of counter 0, whose OUT drives its GATE.
// While counter 0 is quiet its OUT, and so the GATE, holds its level, and the gated
// counter goes its own way meanwhile.
void AdvancePair(Counter &Clock, Counter &C, std::uint64_t Ticks)
{
    while (Ticks > 0) {
        const std::uint64_t Quiet = std::min(Clock.QuietTicks(), Ticks);
        if (Quiet > 0) {
            Clock.Skip(Quiet);
            AdvanceAlone(C, Quiet);
            Ticks -= Quiet;
            continue;
        }
        TickPair(Clock, C);
        --Ticks;
    }
}

// A gated counter while counter 0 repeats every Period pulses: once the counter's
// state at the start of a period repeats, whole periods are dropped. In modes 0 and
// 4, which count while GATE is high and reload on no edge, the counting element may
// instead lose the same amount every period; once two periods in a row agree,
// whole periods are taken from it at once, as long as terminal count cannot fall
// inside them.
void AdvanceGated(Counter &Clock, std::uint64_t Period, Counter &C, std::uint64_t Ticks)
{
    std::uint32_t LastDrop = 0;
    while (Ticks >= Period) {
        const Counter Before = C;
        AdvancePair(Clock, C, Period);
        Ticks -= Period;
        if (C == Before) {
            Ticks %= Period;
            break;
        }
        const std::uint32_t Drop = static_cast<std::uint16_t>(Before.Element16() - C.Element16());
        const bool Steady = C.CountsGateLevel() && C.DiffersOnlyInElement(Before) && Drop == LastDrop;
        LastDrop = Drop;
        if (!Steady) continue;
        std::uint64_t Periods = Ticks / Period;
        if (!C.PastTerminalCount()) {
            const std::uint64_t Safe = (C.ElementValue() - 1) / Drop;
            Periods = std::min(Periods, Safe > 0 ? Safe - 1 : 0);
        }
        C.TakeFromElement(Drop * (Periods & 0xFFFFu));
        Ticks -= Periods * Period;
    }
    AdvancePair(Clock, C, Ticks);
}

// A gated counter along with counter 0 (or a copy of it) standing where the counter
// does, both moved on by Ticks. While counter 0 is on its way to repeating or to
// having nothing left to do, the two move together; after that the counter goes as
// counter 0's period says. A period of 1 means OUT0 holds its level.
void AdvanceWithClock(Counter &Clock, Counter &C, std::uint64_t Ticks)
{
    while (Ticks > 0 && Clock.Period() == 0) {
        const std::uint64_t Quiet = Clock.QuietTicks();
        if (Quiet == Counter::NoEvent) break;
        if (Quiet > 0) {
            const std::uint64_t Span = std::min(Quiet, Ticks);
            Clock.Skip(Span);
            AdvanceAlone(C, Span);
            Ticks -= Span;
            continue;
        }
        TickPair(Clock, C);
        --Ticks;
    }
    if (Ticks == 0) return;
    // Whole periods that AdvanceGated() drops leave counter 0 as it was, so the copy
    // ends at the same time as the counter. Otherwise OUT0 holds its level.
    if (const std::uint64_t Period = Clock.Period(); Period > 1) {
        AdvanceGated(Clock, Period, C, Ticks);
    } else {
        AdvanceAlone(Clock, Ticks);
        AdvanceAlone(C, Ticks);
    }
}

}  // namespace

Board::Board()
{
    DriveGates();
    ClockOrigin = Counters[0];
}

void Board::Program(unsigned Index, unsigned Mode, std::optional<std::uint16_t> Count)
{
    if (Index != 0) {
        // Only this counter has to be at the present; a gated one meets OUT0 at its
        // own time, and counter 0 is not touched.
        Settle(static_cast<std::uint16_t>(1u << Index));
        Counters[Index].WriteControl(Mode);
        if (Count) Counters[Index].WriteCount(*Count);
        return;
    }
    // A new start for counter 0: the gated counters must have seen all of its old
    // course, and its new one starts here.
    Settle(GatedAndClock);
    const bool Before = Counters[0].Out();
    Counters[0].WriteControl(Mode);
    if (Count) Counters[0].WriteCount(*Count);
    if (Counters[0].Out() != Before) DriveGates();
    ClockOrigin = Counters[0];
    ClockOriginTime = Present;
}

void Board::DriveGates()
{
    const bool Level = Counters[0].Out();
    for (unsigned I = FirstGated; I <= LastGated; ++I) Counters[I].SetGate(Level);
}

void Board::TickAll()
{
    const bool Before = Counters[0].Out();
    // Unrolled, each counter's step is straight-line code with its own branches.
#pragma GCC unroll 15
    for (Counter &C : Counters) C.Tick();
    // OUT0 changes after the falling edge that every counter has just seen.
    if (Counters[0].Out() != Before) DriveGates();
}

void Board::Tick()
{
    if (Behind != 0) Settle();
    TickAll();
    ++Present;
}

void Board::Advance(std::uint64_t Ticks)
{
    if (Ticks == 0) return;
    // The counters at the present stay where they are, at the present as it was.
    for (std::uint16_t Fresh = static_cast<std::uint16_t>(~Behind & AllCounters); Fresh != 0; Fresh &= Fresh - 1)
        Reached[static_cast<unsigned>(std::countr_zero(Fresh))] = Present;
    Behind = AllCounters;
    Present += Ticks;
}

void Board::Settle(std::uint16_t Which) const
{
    std::uint16_t Lagging = Behind & Which;
    if (Lagging == 0) return;
    // A gated counter needs counter 0 at its own time. Where counter 0 itself stands
    // no later, it is moved there and then on to the present along with the gated
    // counter: the usual case of one call after another, with no copy at all.
    // Otherwise counter 0 is rebuilt from its last programming on a copy, which gated
    // counters that stopped at the same time share. Copies are made only where
    // needed: copying a counter just written piece by piece stalls the processor
    // longer than the rest of a short catch-up.
    constexpr std::uint16_t Gated = GatedAndClock & ~1u;
    std::uint64_t SharedTime = 0;
    Counter Shared;
    bool HaveShared = false;
    for (; Lagging != 0; Lagging &= Lagging - 1) {
        const auto I = static_cast<unsigned>(std::countr_zero(Lagging));
        const std::uint64_t Ticks = Present - Reached[I];
        Behind &= static_cast<std::uint16_t>(~(1u << I));
        if (!IsGated(I)) {
            AdvanceAlone(Counters[I], Ticks);
            continue;
        }
        const std::uint64_t ClockTime = Behind & 1u ? Reached[0] : Present;
        if (ClockTime <= Reached[I]) {
            AdvanceAlone(Counters[0], Reached[I] - ClockTime);
            AdvanceWithClock(Counters[0], Counters[I], Ticks);
            Behind &= static_cast<std::uint16_t>(~1u);
            continue;
        }
        Counter Clock;
        if (HaveShared && SharedTime == Reached[I]) {
            Clock = Shared;
        } else {
            Clock = ClockOrigin;
            AdvanceAlone(Clock, Reached[I] - ClockOriginTime);
            if ((Lagging & Gated & (Lagging - 1)) != 0) {
                Shared = Clock;
                SharedTime = Reached[I];
                HaveShared = true;
            }
        }
        AdvanceWithClock(Clock, Counters[I], Ticks);
    }
}

std::uint16_t Board::Outputs() const
{
    Settle();
    std::uint16_t Bits = 0;
    for (unsigned I = 0; I < CounterCount; ++I) Bits |= static_cast<std::uint16_t>(Counters[I].Out()) << I;
    return Bits;
}

std::uint16_t Board::Outputs(std::uint16_t Which) const
{
    Which &= AllCounters;
    Settle(Which);
    std::uint16_t Bits = 0;
    for (std::uint16_t Left = Which; Left != 0; Left &= Left - 1) {
        const auto I = static_cast<unsigned>(std::countr_zero(Left));
        Bits |= static_cast<std::uint16_t>(Counters[I].Out()) << I;
    }
    return Bits;
}

std::uint64_t Board::QuietTicks(std::uint16_t Which) const
{
    Which &= AllCounters;
    // A gated counter's GATE changes with OUT0, so counter 0's next event ends its quiet too.
    if (Which & GatedAndClock & ~1u) Which |= 1u;
    Settle(Which);
    std::uint64_t Quiet = Counter::NoEvent;
    for (std::uint16_t Left = Which; Left != 0; Left &= Left - 1)
        Quiet = std::min(Quiet, Counters[static_cast<unsigned>(std::countr_zero(Left))].QuietTicks());
    return Quiet;
}

bool Board::operator==(const Board &Other) const
{
    Settle();
    Other.Settle();
    return Counters == Other.Counters;
}

}  // namespace bremmel
