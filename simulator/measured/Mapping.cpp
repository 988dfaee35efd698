/*
 * Settles which captured track stands for which output. ReadMap parses the --map text into entries
 * through OutputNamed; MapSignals applies those entries first and the signals' own names second,
 * then fills the Mapping. A fault in --map stops the work with a message, while a clash between
 * names only adds a remark and leaves the later signal unmapped.
 */
#include "Mapping.h"

#include "simulator/Board.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace bremmel::measured {

std::string OutputNames()
{
    return "OUT0 to OUT" + std::to_string(Board::CounterCount - 1);
}

// "OUT3", "CTR3" and a bare "3" all give 3. The prefix must be in capitals, at most two digits may
// follow, and a number from CounterCount up gives nothing.
std::optional<unsigned> OutputNamed(std::string_view Name)
{
    std::string_view Digits;
    if (Name.starts_with("OUT") || Name.starts_with("CTR"))
        Digits = Name.substr(3);
    else
        Digits = Name;
    unsigned Value = 0;
    if (Digits.empty() || Digits.size() > 2) return std::nullopt;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    if (Error != std::errc{} || End != Digits.data() + Digits.size() || Value >= Board::CounterCount)
        return std::nullopt;
    return Value;
}

std::string ReadMap(std::string_view Text, std::vector<MapEntry> &Into)
{
    while (!Text.empty()) {
        const auto Comma = Text.find(',');
        const std::string_view Entry = Text.substr(0, Comma);
        // A comma at the very end is accepted, as no text is left after it; two in a row make an
        // empty entry, which is a fault.
        Text.remove_prefix(Comma == std::string_view::npos ? Text.size() : Comma + 1);
        const auto Equals = Entry.find('=');
        if (Equals == std::string_view::npos || Equals == 0)
            return "--map: \"" + std::string(Entry) + "\" is not SIGNAL=OUTn";
        const auto Output = OutputNamed(Entry.substr(Equals + 1));
        if (!Output) return "--map: \"" + std::string(Entry.substr(Equals + 1)) + "\" is no output: " + OutputNames();
        Into.push_back({std::string(Entry.substr(0, Equals)), *Output});
    }
    return {};
}

std::string MapSignals(const Recording &Capture, const std::vector<MapEntry> &Given, Mapping &Into)
{
    Into = {};
    std::vector<std::optional<unsigned>> Of(Capture.Tracks.size());
    std::vector<bool> ByMap(Capture.Tracks.size());
    for (const MapEntry &Entry : Given) {
        std::optional<std::size_t> Found;
        // Goes on after a match, because a second signal of that name would make the entry
        // ambiguous.
        for (std::size_t I = 0; I < Capture.Tracks.size(); ++I)
            if (Capture.Tracks[I].Name == Entry.Signal || Capture.Tracks[I].Path == Entry.Signal) {
                if (Found) return "--map: two signals of the capture are named \"" + Entry.Signal + "\": give its path";
                Found = I;
            }
        if (!Found) {
            std::string Names;
            for (const Track &T : Capture.Tracks) Names += (Names.empty() ? "" : " ") + T.Name;
            return "--map: the capture has no signal \"" + Entry.Signal + "\" (it has " +
                   (Names.empty() ? std::string("none") : Names) + ")";
        }
        Of[*Found] = Entry.Output;
        ByMap[*Found] = true;
    }
    // By name where --map left a signal alone; the first of a name takes it.
    for (std::size_t I = 0; I < Capture.Tracks.size(); ++I) {
        if (ByMap[I]) continue;
        const std::string &Name = Capture.Tracks[I].Name;
        // OutputNamed also takes bare numbers, so without this test a signal named "5" would
        // become OUT5 unasked.
        if (!Name.starts_with("OUT") && !Name.starts_with("CTR")) continue;
        Of[I] = OutputNamed(Name);
    }
    std::vector<std::optional<std::size_t>> Taken(Board::CounterCount);
    // The first pass places the --map entries and the second the names, so --map wins whatever the
    // order of the tracks. With D0=OUT0 given, a signal that is itself named OUT0 finds the slot
    // taken.
    for (int Pass = 0; Pass < 2; ++Pass)
        for (std::size_t I = 0; I < Capture.Tracks.size(); ++I) {
            if (!Of[I] || ByMap[I] != (Pass == 0)) continue;
            auto &Slot = Taken[*Of[I]];
            if (Slot) {
                if (ByMap[I]) return "--map: OUT" + std::to_string(*Of[I]) + " is given twice";
                Into.Said.push_back(Capture.Tracks[I].Path + " is named as OUT" + std::to_string(*Of[I]) + ", which " +
                                    Capture.Tracks[*Slot].Path + " is already");
                // Without an output again, the track is listed in Unmapped below.
                Of[I].reset();
                continue;
            }
            Slot = I;
        }
    // Going by output and not by track is what puts Outputs in ascending order.
    for (unsigned Output = 0; Output < Board::CounterCount; ++Output)
        if (Taken[Output]) Into.Outputs.push_back({*Taken[Output], Output, ByMap[*Taken[Output]]});
    for (std::size_t I = 0; I < Capture.Tracks.size(); ++I)
        if (!Of[I]) Into.Unmapped.push_back(I);
    return {};
}

}  // namespace bremmel::measured
