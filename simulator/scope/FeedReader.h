// Reading a board feed that another process writes. Nothing in it is trusted: every
// size, offset, count and index is checked before it is used, and a feed that is of
// another version, another user's, cut short or corrupted is refused with a message
// that says what is wrong. The reader never waits on the writer: a change that is
// under way is read at the next poll.
#pragma once

#include "simulator/Feed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bremmel::scope {

struct FeedBoard {
    std::uint32_t Index = 0;
    std::uint32_t ProductId = 0;
    std::string Name;
    std::uint64_t PlugTime = 0;
    std::uint64_t ExactFrom = 0;  // the replay is the board's own from here on
    bool HistoryCut = false;      // counter 0's older calls were lost: gated outputs may differ
    std::vector<feed::Call> Calls;
};

struct FeedState {
    std::vector<FeedBoard> Boards;  // by ascending index
    std::uint64_t Present = 0;      // the board time at the last poll
    bool Forwarded = false;         // the calls went to a real board (feed::ForwardedBoard)
    // The last lines the program's library said (a refusal among them), oldest first,
    // control characters shown as '?', and how many it said in all.
    std::vector<std::string> LibrarySaid;
    std::uint32_t LibrarySaidCount = 0;
};

// Checks a feed's bytes, all of them, and reads its snapshot into Into; returns the
// fault, or an empty string. The copy is the caller's, so it holds still.
std::string ReadSnapshot(std::span<const std::byte> Bytes, std::uint32_t User, FeedState &Into);

class FeedReader {
public:
    enum class Opened { Yes, Missing, Refused };
    // Opens the feed NAME of this user. Missing: no feed of that name yet (a caller
    // that waits for it tries again); Refused: the name or the object is bad (Fault).
    Opened Open(std::string_view Name, std::string &Fault);
    // Reads a feed from bytes the caller keeps alive and may change, as a writer would.
    std::string Attach(std::span<std::byte> Bytes);
    FeedReader();
    ~FeedReader();
    FeedReader(const FeedReader &) = delete;
    FeedReader &operator=(const FeedReader &) = delete;

    // Brings State() up to date. True when the boards or their calls changed (the
    // present time alone moving is no change); a fault leaves the state as it was
    // and makes the reader refuse every later poll.
    bool Poll(std::string &Fault);
    const FeedState &State() const { return Current; }
    // How the last change was taken: again from the snapshot (at the first poll,
    // after the board list changed, or when the reader fell behind the ring), or
    // from the ring's events.
    bool FromSnapshot() const { return LastFromSnapshot; }
    // The writer has ended: on Linux its lock on the object is gone, on Windows the
    // event it holds while it runs; for bytes given to Attach, the header says so.
    bool WriterEnded() const;
    // Polls in a row that found the header in the middle of a change: a writer that
    // stopped there, or bytes that are not a writer's, when it goes on.
    int UnsettledPolls() const { return Unsettled; }
    // Whether another process took the object over in place since the reader first
    // read it (a scope holds its object for all the processes of a run): the state
    // stays as it was, and a new reader reads the new process.
    bool TakenOver() const { return Replaced; }
    // Whether a running writer now has a feed of NAME other than the one this reader
    // opened: a new run of the program, to be followed.
    bool NewerRun(std::string_view Name) const;

private:
    // Reads from the start: of the bytes given, or (none given) of the object opened.
    void Start(std::span<std::byte> NewBytes);
    bool Fetch(std::uint64_t Offset, void *Into, std::size_t Size) const;
    bool FetchShared(std::uint64_t Offset, std::uint64_t &Into) const;
    std::uint64_t Available() const;
    std::string CutShort() const;
    std::string Resync(const feed::Header &Seen);
    std::string TakeEvents(const feed::Header &Seen, std::uint64_t Until);
    bool PollCalls(std::string &Fault);
    // Whether the object read is one a scope holds for a program it started (Linux).
    bool HeldObject() const;
    // The library's lines, when they changed: true when they did.
    bool TakeSaid(std::string &Fault);

    std::unique_ptr<feed::ReadObject> Object;  // the feed opened by name; none for bytes given
    std::span<std::byte> Bytes;
    FeedState Current;
    std::uint64_t Sequence = 1;  // odd: nothing read yet
    std::uint64_t NextEvent = 0;
    std::uint64_t BoardListChanges = 0;
    int Unsettled = 0;
    std::string Refusal;
    bool LastFromSnapshot = false;
    std::uint32_t Writer = 0;        // the writer's process, from the first header read
    std::uint64_t KnownSize = 0;     // TotalSize, from the last sound header
    std::uint64_t SaidSequence = 0;  // the library's lines' sequence when last taken
    bool Replaced = false;
};

}  // namespace bremmel::scope
