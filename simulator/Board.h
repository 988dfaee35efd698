// The board's fifteen counters, all clocked from the same 10 MHz input. Counter
// 0's OUT drives the GATE of counters 1 to 9; every other GATE is held high.
//
// Tick() is the reference: one input pulse on every counter. Advance() gives the
// same result for any number of pulses without stepping each one where nothing
// happens or where a counter's state repeats.
#pragma once

#include "Counter.h"

#include <array>
#include <cstdint>
#include <optional>

namespace bremmel {

class Board {
public:
    static constexpr unsigned CounterCount = 15;
    static constexpr unsigned FirstGated = 1;  // counters whose GATE is OUT0
    static constexpr unsigned LastGated = 9;

    Board();

    // A control word, and the count when one is given, as one call writes them.
    void Program(unsigned Index, unsigned Mode, std::optional<std::uint16_t> Count);

    void Tick();
    void Advance(std::uint64_t Ticks);

    // Bit i is OUT i.
    std::uint16_t Outputs() const;
    const Counter &At(unsigned Index) const { return Counters[Index]; }

    bool operator==(const Board &) const = default;

private:
    void DriveGates();

    std::array<Counter, CounterCount> Counters;
};

}  // namespace bremmel
