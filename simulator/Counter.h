// One 8254 counter in binary counting, modes 0 to 5, stepped one input clock
// pulse at a time.
//
// Timing: a pulse is a rising edge, then a falling edge. On the rising edge the
// counter samples GATE and the trigger (a rising GATE edge, latched since the last
// rising edge); on the falling edge it loads, decrements and changes OUT. Writes
// (a control word, a count) and GATE changes happen between pulses. "Pulse n"
// counts from the first pulse after a write, and OUT "at pulse n" is OUT after that
// pulse's falling edge.
//
// A count of 0 means 65536. A count of 1 in modes 2 and 3 is below the chip's range;
// here it holds OUT high. A counter that has never been given a control word holds
// OUT low and does nothing.
#pragma once

#include <cstdint>

namespace bremmel {

class Counter {
public:
    // Sets the mode (0 to 5): OUT low in mode 0, high in the others, and the counter
    // waits for a count.
    void WriteControl(unsigned Mode);
    // The count as the program writes it, both bytes at once. The first count after
    // a control word arms the counter; a later one takes effect as the mode says.
    void WriteCount(std::uint16_t Count);
    // GATE's level. Takes effect at once where the chip reacts at once: a rising edge
    // is latched as a trigger, and a falling one forces OUT high in modes 2 and 3.
    void SetGate(bool Level);

    // One input clock pulse.
    void Tick();

    bool Out() const { return Output; }
    bool Gate() const { return GateLevel; }

    // Fast stepping, for stretches where nothing happens but counting. QuietTicks is
    // how many of the coming pulses only take Step() from the counting element and
    // change nothing else while GATE holds its level (NoEvent: all of them). Skip(n)
    // stands for n such pulses.
    static constexpr std::uint64_t NoEvent = ~std::uint64_t{0};
    std::uint64_t QuietTicks() const;
    unsigned Step() const;
    void Skip(std::uint64_t Ticks);
    // Modes 2 and 3 running steadily with GATE held high repeat their state exactly
    // every Period() pulses; 0 when the counter is in no such state.
    std::uint64_t Period() const;

    // For stretches that repeat with GATE's period: whether two states differ in the
    // counting element alone, how far that element is from terminal count, whether
    // terminal count is behind it, and taking a number of pulses' worth from it.
    bool DiffersOnlyInElement(const Counter &Other) const;
    std::uint16_t Element16() const { return Element; }
    std::uint32_t ElementValue() const { return Value(Element); }
    bool PastTerminalCount() const { return Expired; }
    // Modes 0 and 4 count while GATE is high and ignore its edges.
    bool CountsGateLevel() const { return Programmed && (Mode == 0 || Mode == 4); }
    void TakeFromElement(std::uint64_t Amount) { Element = static_cast<std::uint16_t>(Element - (Amount & 0xFFFFu)); }

    bool operator==(const Counter &) const = default;

private:
    static std::uint32_t Value(std::uint16_t Count) { return Count == 0 ? 65536u : Count; }
    std::uint16_t HalfReload() const { return static_cast<std::uint16_t>(CountRegister & ~1u); }
    bool GateRunning() const { return GateSampled && GateSampled == GateLevel && !TriggerLatch; }
    void Load() { Element = Mode == 3 ? HalfReload() : CountRegister; }
    // The falling edge's parts: a load or a trigger's reload (true when one took the
    // edge), and counting.
    bool Reload();
    void CountDown();

    std::uint8_t Mode = 0;
    bool Programmed = false;   // a control word was written
    bool Armed = false;        // a count was written since the control word
    bool LoadPending = false;  // the next falling edge loads the count
    bool Counting = false;     // the counting element runs
    bool Expired = false;      // modes 0, 1, 4, 5: past terminal count
    bool OddExtra = false;     // mode 3, odd count: the high half lasts one more pulse
    bool Output = false;
    bool GateLevel = true;
    bool GateSampled = true;    // GATE at the last rising edge
    bool TriggerLatch = false;  // a rising GATE edge since the last rising edge
    std::uint16_t CountRegister = 0;
    std::uint16_t Element = 0;  // the counting element
};

// Inline: the board steps fifteen of these for every input pulse.
inline void Counter::Tick()
{
    // Rising edge: sample GATE and the latched trigger. Falling edge: a load or a
    // trigger's reload takes the whole edge; otherwise the counter counts.
    GateSampled = GateLevel;
    if (TriggerLatch || LoadPending) [[unlikely]] {
        if (Reload()) return;
    }
    if (Counting) CountDown();
}

inline void Counter::CountDown()
{
    switch (Mode) {
    case 0:
        if (GateSampled && --Element == 0 && !Expired) {
            Output = true;
            Expired = true;
        }
        return;
    case 1:
        if (--Element == 0 && !Expired) {
            Output = true;
            Expired = true;
        }
        return;
    case 2:
        if (!GateSampled) return;
        if (Element == 1) {
            Element = CountRegister;
            Output = true;
        } else if (--Element == 1) {
            Output = false;
        }
        return;
    case 3:
        if (!GateSampled) return;
        if (CountRegister == 1) {
            Output = true;
            return;
        }
        if (OddExtra) {
            OddExtra = false;
            Output = false;
            Load();
            return;
        }
        Element = static_cast<std::uint16_t>(Element - 2);
        if (Element == 0) {
            // An odd count keeps OUT high one pulse longer than it keeps it low.
            if (Output && (CountRegister & 1u)) {
                OddExtra = true;
            } else {
                Output = !Output;
                Load();
            }
        }
        return;
    default:
        // Modes 4 and 5. The strobe lasts one pulse, whatever GATE does meanwhile.
        if (!Output) {
            Output = true;
            Expired = true;
        }
        if ((Mode == 5 || GateSampled) && --Element == 0 && !Expired) Output = false;
        return;
    }
}

// Inline too: catching a counter up asks these at every step.
inline std::uint64_t Counter::QuietTicks() const
{
    if (TriggerLatch || GateSampled != GateLevel) return 0;
    if (!Programmed) return NoEvent;
    if (LoadPending) return 0;
    if (!Counting) return NoEvent;
    switch (Mode) {
    case 0:
        if (!GateSampled || Expired) return NoEvent;
        return Value(Element) - 1;
    case 1:
        if (Expired) return NoEvent;
        return Value(Element) - 1;
    case 2:
        if (!GateSampled) return NoEvent;
        return Value(Element) == 1 ? 0 : Value(Element) - 2;
    case 3:
        if (!GateSampled || CountRegister == 1) return NoEvent;
        if (OddExtra) return 0;
        return Value(Element) / 2 - 1;
    case 4:
    case 5:
        if (!Output) return 0;
        if (Expired || (Mode == 4 && !GateSampled)) return NoEvent;
        return Value(Element) - 1;
    default:
        return NoEvent;
    }
}

inline unsigned Counter::Step() const
{
    if (!Programmed || !Counting) return 0;
    switch (Mode) {
    case 1:
    case 5:
        return 1;
    case 3:
        return GateSampled && CountRegister != 1 ? 2 : 0;
    default:
        return GateSampled ? 1 : 0;
    }
}

inline void Counter::Skip(std::uint64_t Ticks)
{
    Element = static_cast<std::uint16_t>(Element - static_cast<std::uint16_t>(Step() * (Ticks & 0xFFFFu)));
}

inline std::uint64_t Counter::Period() const
{
    if (!Programmed || !Counting || LoadPending || !GateRunning()) return 0;
    const std::uint32_t N = Value(CountRegister);
    if (Mode == 2) {
        const std::uint32_t V = Value(Element);
        const bool OnOrbit = V <= N && Output == (Element != 1 || N == 1);
        return OnOrbit ? N : 0;
    }
    if (Mode == 3) {
        if (CountRegister == 1) return Output ? 1 : 0;
        const std::uint16_t Reload = HalfReload();
        bool OnOrbit;
        if (OddExtra)
            OnOrbit = (CountRegister & 1u) && Output && Element == 0;
        else
            OnOrbit = !(Element & 1u) && Value(Element) <= Value(Reload) && (Element != 0 || Reload == 0);
        return OnOrbit ? N : 0;
    }
    return 0;
}

}  // namespace bremmel
