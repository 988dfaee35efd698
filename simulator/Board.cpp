#include "Board.h"

#include <algorithm>

namespace bremmel {
namespace {

// A counter whose GATE holds its level: skip the quiet stretches, drop whole
// periods where its state repeats.
void AdvanceAlone(Counter &C, std::uint64_t Ticks)
{
    while (Ticks > 0) {
        if (const std::uint64_t Period = C.Period()) {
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
        const bool Before = Clock.Out();
        Clock.Tick();
        C.Tick();
        if (Clock.Out() != Before) C.SetGate(Clock.Out());
        --Ticks;
    }
}

// A gated counter while counter 0 repeats every Period pulses: once the counter's
// state at the start of a period repeats, whole periods are dropped. In modes 0 and
// 4, which count while GATE is high and reload on no edge, the counting element may
// instead lose the same amount every period; once two periods in a row agree,
// whole periods are taken from it at once, as long as terminal count cannot fall
// inside them.
void AdvanceGated(Counter Clock, std::uint64_t Period, Counter &C, std::uint64_t Ticks)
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

}  // namespace

Board::Board()
{
    DriveGates();
}

void Board::Program(unsigned Index, unsigned Mode, std::optional<std::uint16_t> Count)
{
    const bool Before = Counters[0].Out();
    Counters[Index].WriteControl(Mode);
    if (Count) Counters[Index].WriteCount(*Count);
    if (Counters[0].Out() != Before) DriveGates();
}

void Board::DriveGates()
{
    const bool Level = Counters[0].Out();
    for (unsigned I = FirstGated; I <= LastGated; ++I) Counters[I].SetGate(Level);
}

void Board::Tick()
{
    const bool Before = Counters[0].Out();
    // Unrolled, each counter's step is straight-line code with its own branches.
#pragma GCC unroll 15
    for (Counter &C : Counters) C.Tick();
    // OUT0 changes after the falling edge that every counter has just seen.
    if (Counters[0].Out() != Before) DriveGates();
}

void Board::Advance(std::uint64_t Ticks)
{
    // Short spans are cheaper one pulse at a time.
    constexpr std::uint64_t ShortSpan = 8;
    if (Ticks <= ShortSpan) {
        for (; Ticks > 0; --Ticks) Tick();
        return;
    }

    // Until counter 0 either repeats or has nothing left to do, the whole board
    // moves together.
    Counter &Clock = Counters[0];
    while (Ticks > 0 && Clock.Period() == 0 && Clock.QuietTicks() != Counter::NoEvent) {
        std::uint64_t Quiet = Ticks;
        for (const Counter &C : Counters) Quiet = std::min(Quiet, C.QuietTicks());
        if (Quiet > 0) {
            for (Counter &C : Counters) C.Skip(Quiet);
            Ticks -= Quiet;
        } else {
            Tick();
            --Ticks;
        }
    }
    if (Ticks == 0) return;

    // From here on every counter can go its own way: counter 0 and the ungated ones
    // alone, the gated ones along with a copy of counter 0. A period of 1 means OUT0
    // holds its level.
    const std::uint64_t ClockPeriod = Clock.Period();
    const Counter ClockAtStart = Clock;
    for (unsigned I = 0; I < CounterCount; ++I) {
        const bool Gated = I >= FirstGated && I <= LastGated;
        if (Gated && ClockPeriod > 1) AdvanceGated(ClockAtStart, ClockPeriod, Counters[I], Ticks);
        else
            AdvanceAlone(Counters[I], Ticks);
    }
}

std::uint16_t Board::Outputs() const
{
    std::uint16_t Bits = 0;
    for (unsigned I = 0; I < CounterCount; ++I) Bits |= static_cast<std::uint16_t>(Counters[I].Out()) << I;
    return Bits;
}

}  // namespace bremmel
