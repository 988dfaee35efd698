// The board list: which simulated boards are plugged in, read from the text of
// BREMMEL_BOARDS or of the file it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bremmel {

struct BoardEntry {
    std::uint32_t Index = 0;  // 0 to 31, a bit of the device mask
    std::uint32_t ProductId = 0;
    std::string Name;  // 8-bit text, passed through as it stands (UTF-8 where Unicode says so)

    bool operator==(const BoardEntry &) const = default;
};

struct BoardList {
    std::vector<BoardEntry> Boards;  // in the order listed
    std::string Error;               // empty, or the one fault that made the list unusable
    // What looks mistyped in a list read as written (a board's name holding what reads
    // as a further entry, a Korvalt's id written without its 0x), one line each.
    std::vector<std::string> Warnings;
    bool Unicode = false;  // a file whose byte-order mark said so: the names are UTF-8
};

inline constexpr std::uint32_t HighestBoardIndex = 31;

// "INDEX:PID:NAME;INDEX:PID:NAME": INDEX decimal, PID decimal or 0x hex, NAME to the
// end of the entry. Blank entries are skipped.
BoardList ParseInlineBoardList(std::string_view Text);
// The same entries one a line; blank lines and lines whose first non-blank character
// is '#' are skipped, and a line's trailing carriage return is dropped. A file that
// starts with a byte-order mark (as editors on Windows save one) is read as the
// UTF-8 or UTF-16 text it marks; without one its bytes stand as they are.
BoardList ParseBoardFile(std::string_view Text);

}  // namespace bremmel
