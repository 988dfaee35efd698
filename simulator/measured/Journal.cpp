/*
 * Reads a journal's text and gathers the calls that programmed one board, ready for a replay.
 * ReadJournal works in two stages: its loop checks each line, carries the time and the default
 * board along, and collects the accepted calls of all boards; then one board is chosen and its
 * calls alone are passed on. A fault at either stage returns a message and leaves Into cleared.
 */
#include "Journal.h"

#include "device/Bremmel.h"
#include "simulator/Board.h"
#include "simulator/BoardList.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace bremmel::measured {
namespace {

// Runs of blanks count as one separator, and so does a carriage return, so lines ending in CR LF
// read the same. A blank line gives no words.
std::vector<std::string_view> Split(std::string_view Line)
{
    std::vector<std::string_view> Words;
    while (!Line.empty()) {
        const auto First = Line.find_first_not_of(" \t\r");
        if (First == std::string_view::npos) break;
        Line.remove_prefix(First);
        const auto Last = Line.find_first_of(" \t\r");
        Words.push_back(Line.substr(0, Last));
        Line.remove_prefix(Last == std::string_view::npos ? Line.size() : Last);
    }
    return Words;
}

// The whole text has to be the number: "12x", "-1" and a value beyond 32 bits are all refused. In
// base 16 a "0x" is not understood, so the caller takes it off first.
bool Number(std::string_view Text, std::uint32_t &Value, int Base = 10)
{
    if (Text.empty()) return false;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    return Error == std::errc{} && End == Text.data() + Text.size();
}

// The board is kept beside its call because the choice of board waits until all lines are read.
struct Programmed {
    std::uint32_t Board;
    feed::Call What;
};

}  // namespace

std::string ReadJournal(std::string_view Text, std::optional<unsigned> Board, JournalBoard &Into)
{
    Into = {};
    std::vector<Programmed> Found;
    std::uint32_t DefaultBoard = 0;
    std::uint64_t Time = 0;
    std::uint64_t LineNumber = 0;
    while (!Text.empty()) {
        const auto End = Text.find('\n');
        const std::string_view Line = Text.substr(0, End);
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        ++LineNumber;
        const auto Fault = [&](const std::string &Why) {
            return "line " + std::to_string(LineNumber) + " \"" + std::string(Line.substr(0, 80)) + "\": " + Why;
        };
        // The journal's own note of calls it could not take (a full file system).
        if (Line.starts_with("# "))
            return Fault("calls are missing from the journal here: what they programmed is unknown");
        // A last line without its end: a forwarded call that never came back.
        if (End == std::string_view::npos && Line.find(" -> ") == std::string_view::npos) break;
        std::vector<std::string_view> Words = Split(Line);
        if (Words.empty()) continue;
        // The forwarded field: " in 253.5 us", the time the call took.
        std::uint64_t Took = 1;
        // The three words are cut off once read, so that both forms of line look alike below.
        if (Words.size() >= 3 && Words[Words.size() - 3] == "in") {
            if (Words.back() != "us") return Fault("a time that is not in microseconds");
            const std::string Micro(Words[Words.size() - 2]);
            char *Stop = nullptr;
            const double Value = std::strtod(Micro.c_str(), &Stop);
            // Written as a negation so that NaN is refused too; the upper limit keeps the rounding
            // below well within range.
            if (Stop != Micro.c_str() + Micro.size() || !(Value >= 0) || Value > 1e9)
                return Fault("bad time \"" + Micro + "\"");
            // Tenths of a microsecond are input pulses: 253.5 us becomes 2535. At least one pulse
            // is kept, so two calls never fall on the same time.
            Took = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(Value * 10)));
            Words.resize(Words.size() - 3);
        }
        if (Words.size() < 3 || Words[Words.size() - 2] != "->")
            return Fault("not a journal line: no \" -> \" and an answer at its end");
        const std::string_view Call = Words.front(), Answer = Words.back();
        // The name, the arrow and the answer are not arguments: "CTR_8254Mode 0 0 2 3 -> 0" has
        // seven words and four arguments. The size test above keeps this from going below zero.
        const std::size_t Arguments = Words.size() - 3;
        if (Call == "GetDevices") {
            std::uint32_t Mask = 0;
            if (Arguments != 0 || !Answer.starts_with("0x") || !Number(Answer.substr(2), Mask, 16))
                return Fault("GetDevices answers a mask, 0x and eight hex digits");
            // The lowest set bit is the board: a mask of 0x00000006 gives board 1. A mask of zero
            // leaves the earlier default in place.
            if (Mask != 0) DefaultBoard = static_cast<std::uint32_t>(std::countr_zero(Mask));
            continue;
        }
        std::uint32_t Status = 0;
        if (!Number(Answer, Status)) return Fault("bad status \"" + std::string(Answer) + "\"");
        if (Call == "QueryDeviceInfo") {
            if (Arguments != 6) return Fault("QueryDeviceInfo takes six arguments");
            continue;
        }
        const bool Load = Call == "CTR_8254ModeLoad";
        if (!Load && Call != "CTR_8254Mode") return Fault("\"" + std::string(Call) + "\" is none of the board's calls");
        if (Arguments != (Load ? 5u : 4u))
            return Fault(std::string(Call) + " takes " + (Load ? "five" : "four") + " arguments");
        std::uint32_t Values[5] = {};
        for (std::size_t I = 0; I < Arguments; ++I)
            if (!Number(Words[1 + I], Values[I])) return Fault("bad argument \"" + std::string(Words[1 + I]) + "\"");
        // Added before the status is looked at, since a refused call took its time as well and the
        // later ones must still be placed after it.
        Time += Took;
        // Only what the board took changed its counters.
        if (Status != 0) continue;
        // The default index is resolved as the line is read, so a later GetDevices does not move
        // this call to another board.
        const std::uint32_t Index = Values[0] == DefaultDeviceIndex ? DefaultBoard : Values[0];
        if (Index > HighestBoardIndex || Values[1] != 0 || Values[2] >= Board::CounterCount ||
            Values[3] > Board::HighestMode || (Load && Values[4] > 0xFFFF))
            return Fault("a call the board took is out of its range");
        // A mode call without a load is stored as having no count, which keeps it apart from a
        // loaded count of 0.
        Found.push_back({Index, {Time, Values[2], Values[3], Load ? 1u : 0u, Load ? Values[4] : 0u}});
    }
    // From here on the name means this set and no longer the struct. It holds each board once and
    // in ascending order, as List prints them.
    std::set<std::uint32_t> Programmed;
    for (const auto &P : Found) Programmed.insert(P.Board);
    const auto List = [&] {
        std::string Names;
        for (auto I : Programmed) Names += (Names.empty() ? "" : ", ") + std::to_string(I);
        return Names;
    };
    if (Programmed.empty()) return "no call in it programs a counter";
    std::uint32_t Chosen = 0;
    if (Board) {
        if (!Programmed.count(*Board))
            return "no call in it programs board " + std::to_string(*Board) + " (it programs board" +
                   (Programmed.size() > 1 ? "s " : " ") + List() + ")";
        Chosen = *Board;
    } else {
        // Calls of several boards are not mixed or picked from by guess; the user has to name one.
        if (Programmed.size() > 1) return "it programs boards " + List() + ": name one with --board N";
        Chosen = *Programmed.begin();
    }
    Into.Calls.Index = Chosen;
    Into.Said = "board " + std::to_string(Chosen);
    for (const auto &P : Found)
        if (P.Board == Chosen) Into.Calls.Calls.push_back(P.What);
    return {};
}

}  // namespace bremmel::measured
