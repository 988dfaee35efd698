#include "BoardList.h"

#include "device/Bremmel.h"
#include "unicode/Utf.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace bremmel {
namespace {

std::string_view Trim(std::string_view Text)
{
    const auto First = Text.find_first_not_of(" \t");
    if (First == std::string_view::npos) return {};
    const auto Last = Text.find_last_not_of(" \t");
    return Text.substr(First, Last - First + 1);
}

// Quotes an entry for an error message, with bytes outside printable ASCII escaped,
// so that one bad entry stays one readable line.
std::string QuotedEscaped(std::string_view Text)
{
    static constexpr std::size_t Longest = 60;
    std::string Out = "\"";
    for (std::size_t I = 0; I < Text.size() && I < Longest; ++I) {
        const auto Byte = static_cast<unsigned char>(Text[I]);
        if (Byte == '"' || Byte == '\\') {
            Out += '\\';
            Out += static_cast<char>(Byte);
        } else if (Byte >= 0x20 && Byte < 0x7F) {
            Out += static_cast<char>(Byte);
        } else {
            static constexpr char Hex[] = "0123456789abcdef";
            Out += "\\x";
            Out += Hex[Byte >> 4];
            Out += Hex[Byte & 15];
        }
    }
    if (Text.size() > Longest) Out += "...";
    return Out + "\"";
}

bool ParseNumber(std::string_view Text, int Base, std::uint32_t &Value)
{
    if (Text.empty()) return false;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    return Error == std::errc{} && End == Text.data() + Text.size();
}

bool ParseProductId(std::string_view Text, std::uint32_t &Value)
{
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        return ParseNumber(Text.substr(2), 16, Value);
    return std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; }) &&
           ParseNumber(Text, 10, Value);
}

// What, in a name read as written, looks like a mistyped entry; returns the line, or
// an empty string. Separator says how entries are separated, for the line.
std::string Mistyped(const BoardEntry &Board, std::string_view Pid, const char *Separator)
{
    // "2:0x1234:Bench meter,5:0x8020:Korvalt": a comma where the separator belongs.
    for (auto Comma = Board.Name.find(','); Comma != std::string::npos; Comma = Board.Name.find(',', Comma + 1)) {
        const std::string_view Rest = std::string_view(Board.Name).substr(Comma + 1);
        const auto First = Rest.find(':');
        const auto Second = First == std::string_view::npos ? First : Rest.find(':', First + 1);
        if (Second == std::string_view::npos) break;
        const std::string_view Index = Trim(Rest.substr(0, First)),
                               Id = Trim(Rest.substr(First + 1, Second - First - 1));
        std::uint32_t Number = 0, Product = 0;
        if (std::all_of(Index.begin(), Index.end(), [](char C) { return C >= '0' && C <= '9'; }) &&
            ParseNumber(Index, 10, Number) && Number <= HighestBoardIndex && ParseProductId(Id, Product))
            return "the name " + QuotedEscaped(Board.Name) + " holds " + QuotedEscaped(Rest.substr(0, Second + 1)) +
                   " after a comma: one board, as written; " + Separator;
    }
    // "5:8020:Korvalt": four digits that are no known id in decimal, and the Korvalt's in hex.
    std::uint32_t Hex = 0;
    if (Pid.size() == 4 && Board.ProductId != CompatibleProductID && ParseNumber(Pid, 16, Hex) &&
        Hex == CompatibleProductID) {
        char Said[96];
        std::snprintf(Said, sizeof Said, "product id %.4s is decimal (0x%04x), not the Korvalt's 0x%04x", Pid.data(),
                      static_cast<unsigned>(Board.ProductId), static_cast<unsigned>(CompatibleProductID));
        return Said;
    }
    return {};
}

// One entry; returns the fault, or an empty string.
std::string ParseEntry(std::string_view Entry, BoardEntry &Board, const char *Separator, std::string &Warning)
{
    const auto FirstColon = Entry.find(':');
    const auto SecondColon = FirstColon == std::string_view::npos ? FirstColon : Entry.find(':', FirstColon + 1);
    if (SecondColon == std::string_view::npos) return "expected INDEX:PID:NAME";
    const std::string_view Index = Trim(Entry.substr(0, FirstColon));
    const std::string_view Pid = Trim(Entry.substr(FirstColon + 1, SecondColon - FirstColon - 1));
    if (!std::all_of(Index.begin(), Index.end(), [](char C) { return C >= '0' && C <= '9'; }) ||
        !ParseNumber(Index, 10, Board.Index) || Board.Index > HighestBoardIndex)
        return "index " + QuotedEscaped(Index) + " is not a number from 0 to " + std::to_string(HighestBoardIndex);
    if (!ParseProductId(Pid, Board.ProductId))
        return "product id " + QuotedEscaped(Pid) + " is not a 32-bit decimal or 0x hex number";
    Board.Name.assign(Entry.substr(SecondColon + 1));
    Warning = Mistyped(Board, Pid, Separator);
    return {};
}

template <class Skip>
BoardList Parse(std::string_view Text, char Separator, const char *Unit, Skip IsSkipped)
{
    BoardList List;
    std::uint32_t Seen = 0;
    std::size_t Number = 0;
    for (std::size_t Start = 0; Start <= Text.size(); ++Number) {
        auto End = Text.find(Separator, Start);
        if (End == std::string_view::npos) End = Text.size();
        std::string_view Entry = Text.substr(Start, End - Start);
        Start = End + 1;
        if (Separator == '\n' && !Entry.empty() && Entry.back() == '\r') Entry.remove_suffix(1);
        if (IsSkipped(Entry)) continue;
        BoardEntry Board;
        std::string Warning;
        std::string Fault = ParseEntry(
            Entry, Board, Separator == ';' ? "boards are separated by \";\"" : "each board takes a line of its own",
            Warning);
        if (Fault.empty() && (Seen >> Board.Index & 1u))
            Fault = "index " + std::to_string(Board.Index) + " is listed twice";
        const std::string Where =
            std::string(Unit) + " " + std::to_string(Number + 1) + " " + QuotedEscaped(Entry) + ": ";
        if (!Fault.empty()) {
            List.Boards.clear();
            List.Warnings.clear();
            List.Error = Where + Fault;
            return List;
        }
        if (!Warning.empty()) List.Warnings.push_back(Where + Warning);
        Seen |= 1u << Board.Index;
        List.Boards.push_back(std::move(Board));
    }
    return List;
}

// The text after a byte-order mark, in UTF-8; none without a mark. A UTF-16 unit
// that is no text (a lone surrogate, an odd last byte) becomes U+FFFD.
std::optional<std::string> MarkedText(std::string_view Bytes)
{
    if (Bytes.starts_with("\xEF\xBB\xBF")) return std::string(Bytes.substr(3));
    const bool Little = Bytes.starts_with("\xFF\xFE"), Big = Bytes.starts_with("\xFE\xFF");
    if (!Little && !Big) return std::nullopt;
    std::u16string Units;
    Units.reserve(Bytes.size() / 2);
    for (std::size_t At = 2; At + 1 < Bytes.size(); At += 2) {
        const auto First = static_cast<unsigned char>(Bytes[At]), Second = static_cast<unsigned char>(Bytes[At + 1]);
        Units.push_back(static_cast<char16_t>(Little ? First | Second << 8 : First << 8 | Second));
    }
    std::string Text = Utf8FromUtf16(Units);
    if (Bytes.size() % 2) Text += "\xEF\xBF\xBD";  // U+FFFD for the odd last byte
    return Text;
}

}  // namespace

BoardList ParseInlineBoardList(std::string_view Text)
{
    BoardList List = Parse(Text, ';', "entry", [](std::string_view Entry) { return Trim(Entry).empty(); });
    // set BREMMEL_BOARDS="..." keeps the quotes in the value on Windows.
    const std::string_view Whole = Trim(Text);
    if (!List.Error.empty() && Whole.size() >= 2 && (Whole.front() == '"' || Whole.front() == '\'') &&
        Whole.back() == Whole.front())
        List.Error += "; the list is in quotes, which are part of the value: set it without them";
    return List;
}

BoardList ParseBoardFile(std::string_view Text)
{
    const auto IsSkipped = [](std::string_view Line) {
        const std::string_view Content = Trim(Line);
        return Content.empty() || Content.front() == '#';
    };
    if (const std::optional<std::string> Marked = MarkedText(Text)) {
        BoardList List = Parse(*Marked, '\n', "line", IsSkipped);
        List.Unicode = true;
        return List;
    }
    return Parse(Text, '\n', "line", IsSkipped);
}

}  // namespace bremmel
