// The programming a board was given, read back from a journal (BREMMEL_JOURNAL's
// lines, with or without the time a forwarded call took), as the calls a replay
// makes on the simulator's own board.
#pragma once

#include "simulator/traces/FeedReader.h"

#include <optional>
#include <string>
#include <string_view>

namespace bremmel::measured {

struct JournalBoard {
    scope::FeedBoard Calls;  // at board times of their own, from 0
    std::string Said;        // how the board was chosen, where it was not named
};

// The calls that programmed one board (Board, or the only board the journal
// programs) and that it took (status 0). A call to the default index is a call to
// the lowest board of the last GetDevices answer before it, or board 0 before any,
// as the library takes it. The journal holds no board times: the calls are placed
// one input pulse apart, or, where a line says how long the call took, that long
// after the call before. Returns the fault ("line 3: ..."), or an empty string.
std::string ReadJournal(std::string_view Text, std::optional<unsigned> Board, JournalBoard &Into);

}  // namespace bremmel::measured
