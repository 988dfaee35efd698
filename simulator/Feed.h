// The board feed: what the library was told, published while the program runs so
// that a tool in another process can replay it (BREMMEL_FEED=NAME). One shared
// memory object per feed, written by the library alone and read by any number of
// readers, who never make the writer wait: a header, the board list with each
// board's programming (the snapshot), and a ring of the programming calls since.
// The layout below is the feed's format; docs/scope.md describes it for other
// tools. Every field is little-endian, at its natural alignment.
#pragma once

#include "Board.h"
#include "BoardList.h"
#include "FeedObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bremmel::feed {

inline constexpr std::array<char, 8> Magic{'B', 'R', 'M', 'L', 'F', 'E', 'E', 'D'};
inline constexpr std::uint32_t Version = 1;
inline constexpr std::uint32_t BoardCapacity = HighestBoardIndex + 1;  // one record for every index a mask can name
inline constexpr std::uint32_t CallsPerBoard = 96;                     // calls a board record holds
inline constexpr std::uint32_t RingCapacity = 256;                     // events; a power of two
inline constexpr std::uint32_t NameCapacity = 64;                      // bytes of a board's name kept
inline constexpr std::size_t LongestFeedName = 64;
// A full record keeps at least the calls of the last half second of board time, as
// far as they fit, so that a reader that starts from it can replay the recent past
// exactly.
inline constexpr std::uint64_t SnapshotPast = 5'000'000;

enum ClockKind : std::uint32_t { MonotonicClock = 0, ManualClock = 1 };
enum BoardFlags : std::uint32_t { HistoryCut = 1 };  // counter 0's older calls did not fit
// The calls went to a real board, through the maker's library; the outputs are what
// that programming gives, as emulated, not what the board was measured to do.
enum FeedFlags : std::uint32_t { ForwardedBoard = 1 };

// One programming call, as the library took it.
struct Call {
    std::uint64_t Time = 0;  // board time, in 100 ns input pulses
    std::uint32_t Counter = 0;
    std::uint32_t Mode = 0;
    std::uint32_t HasCount = 0;  // 0: the mode alone; 1: mode and count
    std::uint32_t Count = 0;

    bool operator==(const Call &) const = default;
};
static_assert(sizeof(Call) == 24);

struct BoardRecord {
    std::uint32_t Index = 0;  // 0 to 31
    std::uint32_t ProductId = 0;
    std::uint32_t NameLength = 0;  // at most NameCapacity
    std::uint32_t Flags = 0;
    char Name[NameCapacity] = {};
    std::uint64_t PlugTime = 0;   // board time at which the board's counters powered up
    std::uint64_t ExactFrom = 0;  // replaying Calls gives the board exactly from this board time on
    std::uint32_t CallCount = 0;  // at most CallsPerBoard
    std::uint32_t Reserved = 0;
    Call Calls[CallsPerBoard];  // in the order made; times never go back
};
static_assert(sizeof(BoardRecord) == 104 + 24 * CallsPerBoard);

struct Event {
    std::uint64_t Stamp = 0;  // event number + 1 once written whole; 0 while being written
    std::uint32_t Board = 0;  // the board's index
    std::uint32_t Reserved = 0;
    Call What;
};
static_assert(sizeof(Event) == 40);

struct Header {
    char Magic[8];
    std::uint32_t Version;
    std::uint32_t HeaderSize;  // sizeof(Header)
    std::uint64_t TotalSize;   // the whole object, in bytes
    std::uint32_t Owner;       // the writer's user id (Linux); 0 on Windows and in memory
    std::uint32_t WriterProcess;
    std::uint32_t BoardsOffset, BoardRecordSize, BoardCapacity;
    std::uint32_t RingOffset, EventSize, RingCapacity;
    // Changed by the writer only under Sequence, which is odd while it writes and
    // goes up by two for every change: a reader copies what it needs and takes the
    // copy only when Sequence was even and the same before and after.
    std::uint64_t Sequence;
    std::uint32_t Clock;  // ClockKind
    std::uint32_t BoardCount;
    std::int64_t ClockOrigin;  // the monotonic clock, in ns, at board time 0
    std::uint64_t ManualTime;  // board time while the clock is manual
    std::uint64_t BoardListChanges;
    std::uint64_t SnapshotEvents;  // the events the board records include
    // Outside Sequence: events written so far (event n sits in slot n % RingCapacity),
    // and whether the writer has ended.
    std::uint64_t EventCount;
    std::uint32_t Ended;
    std::uint32_t Flags;  // FeedFlags; changed under Sequence
};
static_assert(sizeof(Header) == 120);

// What the library said (its lines on standard error: a refused BREMMEL_FORWARD or
// BREMMEL_BOARDS among them), after the ring, where a reader of the first feeds,
// which ended at the ring, never looks: present when TotalSize reaches past it.
inline constexpr std::array<char, 8> SaidMagic{'B', 'R', 'M', 'L', 'S', 'A', 'I', 'D'};
inline constexpr std::uint32_t SaidCapacity = 4072;  // bytes of text
struct SaidLines {
    char Magic[8];
    // Odd while the writer changes what follows; up by two for every change.
    std::uint64_t Sequence;
    std::uint32_t Count;   // lines said since the library loaded
    std::uint32_t Length;  // bytes of Text: the last whole lines that fit, each ending in '\n'
    char Text[SaidCapacity];
};
static_assert(sizeof(SaidLines) == 4096);

inline constexpr std::uint32_t BoardsOffset = sizeof(Header);
inline constexpr std::uint32_t RingOffset = BoardsOffset + BoardCapacity * sizeof(BoardRecord);
inline constexpr std::uint64_t SaidOffset = RingOffset + std::uint64_t{RingCapacity} * sizeof(Event);
inline constexpr std::uint64_t TotalSize = SaidOffset + sizeof(SaidLines);

// Letters, digits, '-' and '_', 1 to 64 of them, not beginning with '-'; the fault
// otherwise.
std::string CheckName(std::string_view Name);
// A header as this process's writer starts it: the format's magic, version, sizes and
// offsets, with this process as owner and writer, no board and no event yet.
Header NewHeader();
// The monotonic clock, in ns, as every process on the machine reads it.
std::int64_t MonotonicNow();
// The board time a header's clock shows now.
std::uint64_t PresentTime(const Header &Clock);

// The calls a board's state follows from, trimmed to make room. Before Keep, only
// what still shapes the board is kept: each counter's last call, and counter 0's
// calls from the one that drove the gated counters' last calls on (counter 0's OUT
// is their GATE); from Keep on, every call. Where more than half of Limit remain,
// Keep moves on until they fit (the return value says from where a replay is
// exact), and only then are counter 0's oldest calls dropped (Cut).
struct Trimmed {
    std::uint64_t ExactFrom = 0;
    bool Cut = false;
};
Trimmed TrimCalls(std::vector<Call> &Calls, std::uint64_t Keep, std::size_t Limit);

// A board as the library publishes it.
struct PublishedBoard {
    std::uint32_t Index = 0;
    std::uint32_t ProductId = 0;
    std::string Name;
    std::uint64_t PlugTime = 0;
};

// The library's side: creates the object, keeps the snapshot and the ring, and marks
// the feed ended and removes its name when destroyed. Never waits for anything. On
// Linux the object is made whole (header written, lock taken) before it gets its
// name, so that nobody sees it half made and a killed writer leaves a feed the next
// writer can tell is left behind.
class Writer {
public:
    // nullptr, with the fault in Fault, when the feed cannot be made.
    static std::unique_ptr<Writer> Open(std::string_view Name, std::string &Fault);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void SetClock(bool Manual, std::uint64_t ManualTime, std::int64_t Origin);
    // Whether the calls go to a real board (ForwardedBoard).
    void SetForwarded(bool Forwarded);
    // Boards that stay (same index, same plug time) keep their calls.
    void SetBoards(const std::vector<PublishedBoard> &Boards);
    void Programmed(std::uint32_t Board, const Call &What);
    // Whether the feed can no longer be written: its object was cut short under it.
    // The writer's own memory took the writes that faulted; the program goes on, and
    // the writer's owner ends the feed, saying Broken().
    bool Faulted() const { return Map->Faulted(); }
    std::string Broken() const;
    const std::string &Object() const;

private:
    explicit Writer(std::unique_ptr<WrittenObject> Map);
    Header &Head();
    BoardRecord *Record(std::uint32_t Index);
    void BeginChange();
    void EndChange();
    void WriteRecord(BoardRecord &Into, const PublishedBoard &Board);
    // What the library said, written in under SaidLines' own sequence, from whichever
    // thread said it.
    void WriteSaid(const std::vector<std::string> &Kept, std::uint32_t Count);
    unsigned Listener = 0;

    std::unique_ptr<WrittenObject> Map;
    std::array<std::vector<Call>, BoardCapacity> Histories;
    std::array<std::uint64_t, BoardCapacity> ExactFrom{};
    std::array<bool, BoardCapacity> Cut{};
};

}  // namespace bremmel::feed
