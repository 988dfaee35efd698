// The board's fifteen counters, all clocked from the same 10 MHz input. Counter
// 0's OUT drives the GATE of counters 1 to 9; every other GATE is held high.
//
// Tick() is the reference: one input pulse on every counter. Advance() gives the
// same result for any number of pulses without stepping each one where nothing
// happens or where a counter's state repeats.
//
// Advance() only moves the board's present; each counter is brought up to it when
// something needs it. Programming a counter brings that counter alone (a gated one
// along with counter 0 as it stood at that counter's own time), so that a call
// costs the same however many counters run; reading the board in any way
// (Outputs(), At(), comparing, Tick()) brings every counter to the present first.
// What the board shows is the same as if every counter had been moved at once.
// Since reads move counters, a board is not to be read from two threads at once.
#pragma once

#include "Counter.h"

#include <array>
#include <cstdint>
#include <optional>

namespace bremmel {

class Board {
public:
    static constexpr unsigned CounterCount = 15;
    // The input clock every counter counts: 10 MHz, one pulse (a tick of board time)
    // every 100 ns.
    static constexpr std::uint64_t TickNanoseconds = 100;
    static constexpr std::uint64_t TicksPerSecond = 1'000'000'000 / TickNanoseconds;
    // The 8254's modes, 0 to 5.
    static constexpr unsigned HighestMode = 5;
    static constexpr unsigned FirstGated = 1;  // counters whose GATE is OUT0
    static constexpr unsigned LastGated = 9;
    static constexpr std::uint16_t AllCounters = (1u << CounterCount) - 1;
    static constexpr bool IsGated(unsigned Index) { return Index >= FirstGated && Index <= LastGated; }

    Board();

    // A control word, and the count when one is given, as one call writes them.
    void Program(unsigned Index, unsigned Mode, std::optional<std::uint16_t> Count);

    void Tick();
    void Advance(std::uint64_t Ticks);

    // Bit i is OUT i.
    std::uint16_t Outputs() const;
    // The same for the counters in Which alone (bit i for counter i), brought to the
    // present without the others; and how many of the coming pulses change none of
    // their outputs. What a recording of some outputs needs.
    std::uint16_t Outputs(std::uint16_t Which) const;
    std::uint64_t QuietTicks(std::uint16_t Which) const;
    const Counter &At(unsigned Index) const
    {
        Settle();
        return Counters[Index];
    }

    // The counters' states, all at the present.
    bool operator==(const Board &Other) const;

private:
    static constexpr std::uint16_t GatedAndClock = (1u << (LastGated + 1)) - 1;

    void DriveGates();
    void TickAll();
    // Brings the counters in Which up to the present.
    void Settle(std::uint16_t Which = AllCounters) const;

    // The lazy catch-up changes when the counters are moved, never what they show,
    // so the reads that trigger it stay const.
    mutable std::array<Counter, CounterCount> Counters;
    // Counter i stands at Reached[i] when bit i of Behind is set, else at Present.
    mutable std::array<std::uint64_t, CounterCount> Reached{};
    mutable std::uint16_t Behind = 0;
    std::uint64_t Present = 0;  // pulses since power-up
    // Counter 0 as it was last programmed (or at power-up), and when: every state it
    // has had since follows from this alone, as nothing but counter 0 drives it. No
    // gated counter ever lags behind this time.
    Counter ClockOrigin;
    std::uint64_t ClockOriginTime = 0;
};

}  // namespace bremmel
