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

bool Counter::DiffersOnlyInElement(const Counter &Other) const
{
    Counter Same = Other;
    Same.Element = Element;
    return Same == *this;
}

}  // namespace bremmel
