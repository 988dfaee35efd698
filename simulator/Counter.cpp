#include "Counter.h"

namespace bremmel {

void Counter::WriteControl(unsigned NewMode)
{
    // A control word resets the counter's logic at once; only GATE, an input, stays.
    const bool Level = GateLevel;
    *this = Counter{};
    GateLevel = GateSampled = Level;
    Mode = static_cast<std::uint8_t>(NewMode);
    Programmed = true;
    Output = Mode != 0;
}

void Counter::WriteCount(std::uint16_t Count)
{
    if (!Programmed) return;
    const bool First = !Armed;
    CountRegister = Count;
    Armed = true;
    switch (Mode) {
    case 0:
        // The program writes both bytes; the first one stops counting and sets OUT
        // low, the second has the count loaded on the next pulse.
        Output = false;
        Counting = false;
        Expired = false;
        LoadPending = true;
        break;
    case 4:
        LoadPending = true;
        break;
    case 2:
    case 3:
        // Once running, a new count waits for the end of the period or half-cycle,
        // where the counter reloads from the count register anyway.
        if (First) LoadPending = true;
        break;
    default:
        // Modes 1 and 5 take the new count at the next trigger.
        break;
    }
}

void Counter::SetGate(bool Level)
{
    if (Level && !GateLevel) TriggerLatch = true;
    if (!Level && GateLevel && Programmed && (Mode == 2 || Mode == 3)) Output = true;
    GateLevel = Level;
}

void Counter::Tick()
{
    // Rising edge: sample GATE and the latched trigger.
    const bool Trigger = TriggerLatch && Armed;
    TriggerLatch = false;
    GateSampled = GateLevel;
    if (!Programmed) return;

    // Falling edge.
    switch (Mode) {
    case 0:
        if (LoadPending) {
            Element = CountRegister;
            LoadPending = false;
            Counting = true;
            return;
        }
        if (Counting && GateSampled && --Element == 0 && !Expired) {
            Output = true;
            Expired = true;
        }
        return;
    case 1:
        if (Trigger) {
            Element = CountRegister;
            Output = false;
            Counting = true;
            Expired = false;
            return;
        }
        if (Counting && --Element == 0 && !Expired) {
            Output = true;
            Expired = true;
        }
        return;
    case 2:
        if (Trigger || LoadPending) {
            Element = CountRegister;
            LoadPending = false;
            Counting = true;
            Output = true;
            return;
        }
        if (!Counting || !GateSampled) return;
        if (Value(Element) == 1) {
            Element = CountRegister;
            Output = true;
        } else if (--Element == 1) {
            Output = false;
        }
        return;
    case 3:
        if (Trigger || LoadPending) {
            Load();
            LoadPending = false;
            Counting = true;
            OddExtra = false;
            Output = true;
            return;
        }
        if (!Counting || !GateSampled) return;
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
    case 4:
    case 5:
        if ((Mode == 4 && LoadPending) || (Mode == 5 && Trigger)) {
            Element = CountRegister;
            LoadPending = false;
            Counting = true;
            Expired = false;
            Output = true;
            return;
        }
        if (!Counting) return;
        // The strobe lasts one pulse, whatever GATE does meanwhile.
        if (!Output) {
            Output = true;
            Expired = true;
        }
        if ((Mode == 5 || GateSampled) && --Element == 0 && !Expired) Output = false;
        return;
    default:
        return;
    }
}

std::uint64_t Counter::QuietTicks() const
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

unsigned Counter::Step() const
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

void Counter::Skip(std::uint64_t Ticks)
{
    Element = static_cast<std::uint16_t>(Element - static_cast<std::uint16_t>(Step() * (Ticks & 0xFFFFu)));
}

bool Counter::DiffersOnlyInElement(const Counter &Other) const
{
    Counter Same = Other;
    Same.Element = Element;
    return Same == *this;
}

std::uint64_t Counter::Period() const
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
        if (OddExtra) OnOrbit = (CountRegister & 1u) && Output && Element == 0;
        else OnOrbit = !(Element & 1u) && Value(Element) <= Value(Reload) && (Element != 0 || Reload == 0);
        return OnOrbit ? N : 0;
    }
    return 0;
}

}  // namespace bremmel
