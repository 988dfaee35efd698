#include "Capture.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace bremmel {
namespace {

char Identifier(unsigned Counter)
{
    return static_cast<char>('!' + Counter);
}

void AppendNumber(std::string &Text, std::uint64_t Value)
{
    char Digits[24];
    const auto Result = std::to_chars(Digits, Digits + sizeof Digits, Value);
    Text.append(Digits, Result.ptr);
}

}  // namespace

void Trace::Record(std::uint64_t Time, std::uint16_t Outputs)
{
    if (!Changes.empty() && Changes.back().first == Time) {
        Changes.pop_back();
    } else if (Changes.empty() && Time == Start) {
        Initial = Outputs;
        return;
    }
    if (Outputs != Last()) Changes.emplace_back(Time, Outputs);
    End = std::max(End, Time);
}

void Trace::DropBefore(std::uint64_t Time)
{
    if (Time <= Start) return;
    std::size_t Kept = 0;
    while (Kept < Changes.size() && Changes[Kept].first <= Time) Initial = Changes[Kept++].second;
    Changes.erase(Changes.begin(), Changes.begin() + static_cast<std::ptrdiff_t>(Kept));
    Start = Time;
    End = std::max(End, Time);
}

void RecordTicks(Board &Model, std::uint64_t Now, std::uint64_t Ticks, Trace &Into)
{
    std::uint16_t Last = Into.Last();
    for (std::uint64_t T = 1; T <= Ticks; ++T) {
        Model.Tick();
        const std::uint16_t Outputs = Model.Outputs();
        if (Outputs != Last) Into.Changes.emplace_back(Now + T, Last = Outputs);
    }
    Into.End = std::max(Into.End, Now + Ticks);
}

std::uint64_t CaptureTicksAfter(unsigned Mode, std::optional<std::uint16_t> Count)
{
    const std::uint64_t Cycles = CaptureCyclesAfter * TicksPerCaptureCycle;
    if ((Mode != 2 && Mode != 3) || !Count) return Cycles;
    const std::uint64_t Period = *Count == 0 ? 65536 : *Count;
    // Two and a half periods hold two full ones however the call falls in a period.
    const std::uint64_t Needed = (Period * 5 / 2 + TicksPerCaptureCycle - 1) / TicksPerCaptureCycle;
    return std::max(Cycles, Needed * TicksPerCaptureCycle);
}

std::string FormatVcd(const Trace &Outputs, const std::string &Comment)
{
    std::string Text;
    Text.reserve(1024 + Outputs.Changes.size() * 24);
    Text += "$comment\n  ";
    Text += Comment;
    Text += "\n$end\n$version bremmel simulated board $end\n$timescale " + std::to_string(Board::TickNanoseconds) +
            " ns $end\n$scope module board $end\n";
    for (unsigned I = 0; I < Board::CounterCount; ++I) {
        Text += "$var wire 1 ";
        Text += Identifier(I);
        Text += " OUT";
        AppendNumber(Text, I);
        Text += " $end\n";
    }
    Text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (unsigned I = 0; I < Board::CounterCount; ++I) {
        Text += (Outputs.Initial >> I & 1u) ? '1' : '0';
        Text += Identifier(I);
        Text += '\n';
    }
    Text += "$end\n";
    // Each change as one append: its time stamp, then a line per output that moved.
    std::uint16_t Previous = Outputs.Initial;
    for (const auto &[Time, Value] : Outputs.Changes) {
        char Lines[24 + 3 * Board::CounterCount];
        char *End = Lines;
        *End++ = '#';
        End = std::to_chars(End, Lines + 24, Time - Outputs.Start).ptr;
        *End++ = '\n';
        for (std::uint16_t Changed = Previous ^ Value; Changed != 0; Changed &= Changed - 1) {
            const unsigned I = static_cast<unsigned>(std::countr_zero(Changed));
            *End++ = (Value >> I & 1u) ? '1' : '0';
            *End++ = Identifier(I);
            *End++ = '\n';
        }
        Text.append(Lines, End);
        Previous = Value;
    }
    // A closing time stamp, so that viewers show the last values up to the end.
    if (Outputs.Changes.empty() || Outputs.Changes.back().first < Outputs.End) {
        Text += '#';
        AppendNumber(Text, Outputs.End - Outputs.Start);
        Text += '\n';
    }
    return Text;
}

}  // namespace bremmel
