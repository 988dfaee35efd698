// The simulated library's board list, inline (BREMMEL_BOARDS=...) or from a file
// (BREMMEL_BOARDS=@FILE), over arbitrary text. The first byte picks the form.
//
// Whatever the text: an error leaves no boards and is one line; the boards' indices
// are distinct and at most 31; and a list that parses, written out again entry by
// entry, parses to the same boards.
#include "simulator/BoardList.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char *What, const std::string &Detail)
{
    std::fprintf(stderr, "invariant broken: %s: %s\n", What, Detail.c_str());
    std::abort();
}

void Check(const bremmel::BoardList &List, bool File)
{
    for (const std::string &Warning : List.Warnings)
        if (Warning.find('\n') != std::string::npos) Fail("a warning of more than one line", Warning);
    if (!List.Error.empty() && !List.Warnings.empty()) Fail("warnings beside an error", List.Warnings.front());
    if (!List.Error.empty()) {
        if (!List.Boards.empty()) Fail("an error with boards", List.Error);
        if (List.Error.find('\n') != std::string::npos) Fail("an error of more than one line", List.Error);
        return;
    }
    std::uint32_t Seen = 0;
    for (const bremmel::BoardEntry &Board : List.Boards) {
        if (Board.Index > bremmel::HighestBoardIndex) Fail("index above 31", std::to_string(Board.Index));
        if (Seen >> Board.Index & 1u) Fail("index listed twice", std::to_string(Board.Index));
        Seen |= 1u << Board.Index;
        if (Board.Name.find(File ? '\n' : ';') != std::string::npos) Fail("a name across entries", Board.Name);
    }
}

// The boards written as the list's own entries; a file's lines end in CR LF, so a
// name that itself ends in a carriage return keeps it.
std::string Written(const bremmel::BoardList &List, bool File)
{
    std::string Text;
    for (const bremmel::BoardEntry &Board : List.Boards) {
        Text += std::to_string(Board.Index) + ":" + std::to_string(Board.ProductId) + ":" + Board.Name;
        Text += File ? "\r\n" : ";";
    }
    return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0) return 0;
    const bool File = Data[0] & 1u;
    const std::string_view Text(reinterpret_cast<const char *>(Data) + 1, Size - 1);
    const bremmel::BoardList List = File ? bremmel::ParseBoardFile(Text) : bremmel::ParseInlineBoardList(Text);
    Check(List, File);
    if (List.Error.empty()) {
        const std::string Again = Written(List, File);
        const bremmel::BoardList Reparsed =
            File ? bremmel::ParseBoardFile(Again) : bremmel::ParseInlineBoardList(Again);
        if (!Reparsed.Error.empty() || Reparsed.Boards != List.Boards)
            Fail("written out, the list reads otherwise", Again);
    }
    return 0;
}
