// The simulated board library's own interface, for tests and tools only; the
// program knows nothing but device/Bremmel.h. It reads and replaces what the
// environment sets (BREMMEL_BOARDS, BREMMEL_JOURNAL, BREMMEL_CAPTURE,
// BREMMEL_FEED, BREMMEL_FORWARD), shows what
// each simulated board was told and what its outputs do, and lets tests drive
// board time themselves. On Windows every path here is UTF-8.
#pragma once

#include "Board.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Exported and imported as device/Bremmel.h's calls are.
#if defined(_WIN32) && defined(BREMMEL_BUILDING_LIBRARY)
#define BREMMEL_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define BREMMEL_EXPORT __declspec(dllimport)
#else
#define BREMMEL_EXPORT __attribute__((visibility("default")))
#endif

namespace bremmel {

// Statuses the simulated library answers besides 0, success.
inline constexpr std::uint32_t StatusNoDevice = 1;     // no board plugged in at that index
inline constexpr std::uint32_t StatusBadArgument = 2;  // block, counter, mode or pointers out of bounds
// Passing calls to the maker's library (BREMMEL_FORWARD): it called back into this
// library, or wrote past the name buffer it was given.
inline constexpr std::uint32_t StatusMakersFault = 3;

// The last programming a counter received: the mode, and the count unless the last
// call set the mode alone. Nothing at all before the first call.
struct CounterProgramming {
    std::optional<std::uint32_t> Mode;
    std::optional<std::uint16_t> Count;

    bool operator==(const CounterProgramming &) const = default;
};

namespace sim {

// Replaces the board list as BREMMEL_BOARDS would set it; nullopt is "unset".
// Boards that stay plugged in keep their counters; others start afresh.
BREMMEL_EXPORT void SetBoardList(const std::optional<std::string> &Setting);
// The programming of a counter of the board plugged in at Index (0 to 31), or
// nullopt when no board is there or Counter is out of range.
BREMMEL_EXPORT std::optional<CounterProgramming> Programming(std::uint32_t Index, unsigned Counter);
// Board time, in input pulses of 100 ns. It follows a monotonic clock from the
// moment the library loads; a manual clock stands still until advanced, so that
// tests see the same board every run. Back on the monotonic clock, time goes on from
// where the manual clock stood.
BREMMEL_EXPORT void UseManualClock(bool On);
BREMMEL_EXPORT void AdvanceClock(std::uint64_t Ticks);
BREMMEL_EXPORT std::uint64_t BoardTime();
// OUT0 to OUT14 of the board plugged in at Index, bit i for OUT i, at the present
// board time; nullopt when no board is there.
BREMMEL_EXPORT std::optional<std::uint16_t> Outputs(std::uint32_t Index);
// Writes a capture to the file after every call that programs a counter, as
// BREMMEL_CAPTURE would set it; nullopt (or an empty path) stops capturing.
BREMMEL_EXPORT void SetCapture(const std::optional<std::string> &Path);
// Publishes the boards and every call that programs a counter to the feed of that
// name, as BREMMEL_FEED would set it, or ends the feed with nullopt. Returns the
// fault, or an empty string.
BREMMEL_EXPORT std::string SetFeed(const std::optional<std::string> &Name);
// Passes every call to the maker's library at Path from now on, as BREMMEL_FORWARD
// would set it, the boards it answers for emulated alongside; or, with nullopt, goes
// back to the simulated boards BREMMEL_BOARDS sets. Returns why the library was
// refused (then no board is seen), or an empty string.
BREMMEL_EXPORT std::string SetForward(const std::optional<std::string> &Path);
// Every call into the library since it was loaded.
BREMMEL_EXPORT std::uint64_t CallCount();
// Appends journal lines to the file, or stops journalling with nullopt.
BREMMEL_EXPORT void SetJournal(const std::optional<std::string> &Path);
// Keeps the journal lines in memory too, until taken.
BREMMEL_EXPORT void RecordCalls(bool Record);
BREMMEL_EXPORT std::vector<std::string> TakeRecordedCalls();

}  // namespace sim
}  // namespace bremmel
