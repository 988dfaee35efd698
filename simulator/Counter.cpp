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

bool Counter::Reload()
{
    const bool Trigger = TriggerLatch && Armed;
    TriggerLatch = false;
    if (!Programmed) return true;
    switch (Mode) {
    case 0:
    case 4:
        if (!LoadPending) return false;
        Element = CountRegister;
        LoadPending = false;
        Counting = true;
        Expired = false;
        Output = Output || Mode == 4;
        return true;
    case 1:
        if (!Trigger) return false;
        Element = CountRegister;
        Output = false;
        Counting = true;
        Expired = false;
        return true;
    case 5:
        if (!Trigger) return false;
        Element = CountRegister;
        Counting = true;
        Expired = false;
        Output = true;
        return true;
    case 2:
    case 3:
        if (!Trigger && !LoadPending) return false;
        Load();
        LoadPending = false;
        Counting = true;
        OddExtra = false;
        Output = true;
        return true;
    default:
        return true;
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
        else
            OnOrbit = !(Element & 1u) && Value(Element) <= Value(Reload) && (Element != 0 || Reload == 0);
        return OnOrbit ? N : 0;
    }
    return 0;
}

}  // namespace bremmel
