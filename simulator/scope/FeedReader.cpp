/*
 * Reads the state of the boards from memory that a writer may be changing at the same time. Open
 * maps the feed and Attach resets the reader; Poll then brings Current up to date, through Resync
 * where it must start from the snapshot, and through TakeEvents for the ring's events after that.
 * Headers, records and events are copied first, and the copies are checked and used. Sequence
 * numbers and event stamps tell whether a copy was torn, in which case it is dropped. ReadSnapshot
 * makes one such reading of bytes that stand still.
 */
#include "FeedReader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bremmel::scope {
namespace {

using feed::BoardRecord;
using feed::Call;
using feed::Event;
using feed::Header;

// A change under way is looked at again this many times before the poll gives up
// until the next one.
constexpr int Attempts = 8;
constexpr std::size_t ReaderCallLimit = 4096;
// Board time beyond this (some 14,000 years) is no board's: refused, so that no sum
// of times and spans can overflow.
constexpr std::uint64_t LatestTime = std::uint64_t{1} << 62;

std::string Number(std::uint64_t Value)
{
    return std::to_string(Value);
}

// Whether [Offset, Offset + Count * Size) lies within Total, without overflow.
bool Within(std::uint64_t Offset, std::uint64_t Count, std::uint64_t Size, std::uint64_t Total)
{
    // This test keeps Total - Offset from wrapping, and the division below replaces a product that
    // could overflow. With Total 100, Offset 40 and Size 8, 60 / 8 is 7: a Count of 7 fits and 8
    // does not.
    if (Offset > Total) return false;
    if (Size != 0 && Count > (Total - Offset) / Size) return false;
    return true;
}

// Judges a copy of the header, from the mark and version, without which the other fields mean
// nothing, to the sizes and offsets. ReadRecords and TakeEvents rely on these without bounds
// checks of their own, so a header must pass here first.
std::string CheckHeader(const Header &H, std::uint64_t Available, std::uint32_t User)
{
    if (std::memcmp(H.Magic, feed::Magic.data(), feed::Magic.size()) != 0)
        return "not a board feed (its first bytes are not the feed's mark)";
    if (H.Version != feed::Version)
        return "a feed of version " + Number(H.Version) + "; this reader reads version " + Number(feed::Version);
    if (H.HeaderSize != sizeof(Header))
        return "the header's size is " + Number(H.HeaderSize) + " bytes, not " + Number(sizeof(Header));
    if (H.Owner != User) return "another user's feed (owner " + Number(H.Owner) + ", not " + Number(User) + ")";
    // The ranges below are held against TotalSize, so this bound is what keeps them within the
    // bytes at hand.
    if (H.TotalSize > Available)
        return "cut short: the feed says " + Number(H.TotalSize) + " bytes but holds " + Number(Available);
    if (H.BoardRecordSize != sizeof(BoardRecord))
        return "a board record's size is " + Number(H.BoardRecordSize) + " bytes, not " + Number(sizeof(BoardRecord));
    if (H.EventSize != sizeof(Event))
        return "an event's size is " + Number(H.EventSize) + " bytes, not " + Number(sizeof(Event));
    if (H.BoardCapacity > feed::BoardCapacity)
        return "room for " + Number(H.BoardCapacity) + " boards; a feed has at most " + Number(feed::BoardCapacity);
    if (H.BoardsOffset < sizeof(Header) || H.BoardsOffset % 8 != 0 ||
        !Within(H.BoardsOffset, H.BoardCapacity, H.BoardRecordSize, H.TotalSize))
        return "the board records (at offset " + Number(H.BoardsOffset) + ") run past the feed's end";
    if (H.RingCapacity == 0 || !std::has_single_bit(H.RingCapacity) || H.RingCapacity > (1u << 20))
        return "a ring of " + Number(H.RingCapacity) + " events (not a power of two up to 2^20)";
    // A multiple of 8 keeps the events' 64-bit stamps aligned, which atomic_ref needs.
    if (H.RingOffset < sizeof(Header) || H.RingOffset % 8 != 0 ||
        !Within(H.RingOffset, H.RingCapacity, H.EventSize, H.TotalSize))
        return "the ring (at offset " + Number(H.RingOffset) + ") runs past the feed's end";
    // Neither sum can overflow, as Within has placed both ranges inside TotalSize. The ends are
    // exclusive: a ring that starts right where the records end is allowed.
    const std::uint64_t BoardsEnd = H.BoardsOffset + std::uint64_t{H.BoardCapacity} * H.BoardRecordSize;
    const std::uint64_t RingEnd = H.RingOffset + std::uint64_t{H.RingCapacity} * H.EventSize;
    if (H.BoardsOffset < RingEnd && H.RingOffset < BoardsEnd) return "the board records and the ring overlap";
    if (H.BoardCount > H.BoardCapacity)
        return Number(H.BoardCount) + " boards listed, with room for " + Number(H.BoardCapacity);
    if (H.Clock != feed::MonotonicClock && H.Clock != feed::ManualClock) return "an unknown clock " + Number(H.Clock);
    if (H.Flags & ~std::uint32_t{feed::ForwardedBoard}) return "unknown feed flags " + Number(H.Flags);
    if (H.Clock == feed::ManualClock && H.ManualTime > LatestTime) return "a board time of " + Number(H.ManualTime);
    // The writer brings the snapshot up to date after each event it writes.
    if (H.SnapshotEvents > H.EventCount || H.EventCount - H.SnapshotEvents > 1)
        return "the ring runs wild: " + Number(H.EventCount) + " events written, " + Number(H.SnapshotEvents) +
               " in the snapshot";
    return {};
}

// After is the earliest time allowed, and an equal one passes. A count must fit 16 bits, and be 0
// where HasCount is 0.
std::string CheckCall(const Call &C, std::uint64_t After, const std::string &Where)
{
    if (C.Counter >= feed::BoardCapacity || C.Counter >= 15) return Where + ": counter " + Number(C.Counter);
    if (C.Mode > 5) return Where + ": mode " + Number(C.Mode);
    if (C.HasCount > 1) return Where + ": a count flag of " + Number(C.HasCount);
    if (C.Count > 0xFFFF || (!C.HasCount && C.Count != 0)) return Where + ": count " + Number(C.Count);
    if (C.Time > LatestTime) return Where + ": a board time of " + Number(C.Time);
    if (C.Time < After) return Where + ": its time " + Number(C.Time) + " goes back before " + Number(After);
    return {};
}

// On a fault Into keeps the records read before it, so a caller that must not lose its state
// passes a vector of its own, as Resync does.
std::string ReadRecords(const Header &H, const std::byte *Records, std::vector<FeedBoard> &Into)
{
    Into.clear();
    for (std::uint32_t I = 0; I < H.BoardCount; ++I) {
        BoardRecord R;
        // Copied whole before the checks: in shared memory a field could change between its check
        // and its use.
        std::memcpy(&R, Records + std::size_t{I} * sizeof(BoardRecord), sizeof R);
        const std::string Where = "board record " + Number(I);
        if (R.Index > 31) return Where + ": index " + Number(R.Index) + " is above 31";
        // Strictly rising indexes rule out duplicates, so TakeEvents can find a board by its index
        // alone.
        if (!Into.empty() && R.Index <= Into.back().Index)
            return Where + ": index " + Number(R.Index) + " does not follow " + Number(Into.back().Index);
        if (R.NameLength > feed::NameCapacity) return Where + ": a name of " + Number(R.NameLength) + " bytes";
        if (R.CallCount > feed::CallsPerBoard) return Where + ": " + Number(R.CallCount) + " calls";
        if (R.Flags & ~std::uint32_t{feed::HistoryCut}) return Where + ": unknown flags " + Number(R.Flags);
        if (R.PlugTime > LatestTime || R.ExactFrom > LatestTime) return Where + ": a board time beyond 2^62";
        if (R.ExactFrom < R.PlugTime) return Where + ": exact from before it was plugged in";
        FeedBoard B{R.Index,    R.ProductId, std::string(R.Name, R.NameLength),
                    R.PlugTime, R.ExactFrom, (R.Flags & feed::HistoryCut) != 0,
                    {}};
        // The times form a chain from the plug time on. Plugged in at 100, calls at 100, 150 and
        // 150 pass, and one at 140 after them is refused.
        std::uint64_t After = R.PlugTime;
        for (std::uint32_t C = 0; C < R.CallCount; ++C) {
            if (auto Fault = CheckCall(R.Calls[C], After, Where + ", call " + Number(C)); !Fault.empty()) return Fault;
            After = R.Calls[C].Time;
            B.Calls.push_back(R.Calls[C]);
        }
        Into.push_back(std::move(B));
    }
    return {};
}

// Acquire order keeps the reads after this one from moving ahead of it. The cast is there because
// the atomic_ref is made over a non-const type; the field is loaded, not written.
std::uint64_t LoadShared(const std::uint64_t &Field)
{
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t &>(Field)).load(std::memory_order_acquire);
}

// A process that exists but may not be queried counts as running.
bool ProcessGone(std::uint32_t Process)
{
#ifdef _WIN32
    HANDLE Handle = OpenProcess(SYNCHRONIZE, FALSE, Process);
    if (!Handle) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool Gone = WaitForSingleObject(Handle, 0) == WAIT_OBJECT_0;
    CloseHandle(Handle);
    return Gone;
#else
    // Signal 0 sends nothing and just tests whether the process exists.
    return kill(static_cast<pid_t>(Process), 0) != 0 && errno == ESRCH;
#endif
}

}  // namespace

std::uint32_t OwnUser()
{
#ifdef _WIN32
    return 0;
#else
    return geteuid();
#endif
}

// Takes the boards from the snapshot alone: the ring's events are checked, not applied. The
// sequence number is not looked at, so the bytes must not change during the call.
std::string ReadSnapshot(std::span<const std::byte> Bytes, std::uint32_t User, FeedState &Into)
{
    Into = {};
    if (Bytes.size() < sizeof(Header))
        return "cut short: " + Number(Bytes.size()) + " bytes, less than a feed's header";
    Header H;
    std::memcpy(&H, Bytes.data(), sizeof H);
    if (auto Fault = CheckHeader(H, Bytes.size(), User); !Fault.empty()) return Fault;
    if (auto Fault = ReadRecords(H, Bytes.data() + H.BoardsOffset, Into.Boards); !Fault.empty()) return Fault;
    // The ring's events that are written whole must be sound too.
    const std::uint64_t First = H.EventCount > H.RingCapacity ? H.EventCount - H.RingCapacity : 0;
    // With 70 events written to a ring of 64, events 6 to 69 are looked at, and event 69 lies in
    // slot 5.
    for (std::uint64_t N = First; N < H.EventCount; ++N) {
        Event E;
        std::memcpy(&E, Bytes.data() + H.RingOffset + (N % H.RingCapacity) * sizeof(Event), sizeof E);
        // Event N carries the stamp N + 1, so a slot still filled with zeros does not pass for
        // event 0.
        if (E.Stamp != N + 1) continue;
        if (E.Board > 31) return "event " + Number(N) + ": board " + Number(E.Board);
        // An After of 0 turns the order check off, as events of different boards share the ring.
        if (auto Fault = CheckCall(E.What, 0, "event " + Number(N)); !Fault.empty()) return Fault;
    }
    Into.Present = feed::PresentTime(H);
    Into.Forwarded = (H.Flags & feed::ForwardedBoard) != 0;
    return {};
}

// Owns what Open acquires, so that its early returns release a half-made mapping.
struct FeedReader::Mapping {
    std::size_t Size = 0;
    void *Base = nullptr;
#ifdef _WIN32
    HANDLE Handle = nullptr;
#else
    int File = -1;
#endif
    ~Mapping()
    {
#ifdef _WIN32
        if (Base) UnmapViewOfFile(Base);
        if (Handle) CloseHandle(Handle);
#else
        if (Base) munmap(Base, Size);
        if (File >= 0) close(File);
#endif
    }
};

// Defined here, where Mapping is a complete type, as destroying the member that owns it requires.
FeedReader::FeedReader() = default;
FeedReader::~FeedReader() = default;

// Missing leaves Fault empty; Refused comes with a reason. Until the new mapping is complete, the
// reader keeps the one it had.
FeedReader::Opened FeedReader::Open(std::string_view Name, std::string &Fault)
{
    Fault = feed::CheckName(Name);
    if (!Fault.empty()) return Opened::Refused;
    auto M = std::make_unique<Mapping>();
    const std::string Object = feed::ObjectName(Name);
#ifdef _WIN32
    const std::wstring Wide(Object.begin(), Object.end());
    M->Handle = OpenFileMappingW(FILE_MAP_READ, FALSE, Wide.c_str());
    if (!M->Handle) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return Opened::Missing;
        Fault = "cannot open the feed (error " + std::to_string(GetLastError()) + ")";
        return Opened::Refused;
    }
    M->Base = MapViewOfFile(M->Handle, FILE_MAP_READ, 0, 0, 0);
    MEMORY_BASIC_INFORMATION Region{};
    if (!M->Base || VirtualQuery(M->Base, &Region, sizeof Region) == 0) {
        Fault = "cannot map the feed (error " + std::to_string(GetLastError()) + ")";
        return Opened::Refused;
    }
    // The region's size is in whole pages, so it can exceed the size the feed was created with.
    M->Size = Region.RegionSize;
#else
    M->File = shm_open(Object.c_str(), O_RDONLY, 0);
    if (M->File < 0) {
        if (errno == ENOENT) return Opened::Missing;
        Fault = std::string("cannot open the feed: ") + std::strerror(errno);
        return Opened::Refused;
    }
    struct stat Status {};
    if (fstat(M->File, &Status) != 0) {
        Fault = std::string("cannot look at the feed: ") + std::strerror(errno);
        return Opened::Refused;
    }
    if (Status.st_uid != geteuid()) {
        Fault = "another user's feed (owner " + Number(Status.st_uid) + ", not " + Number(geteuid()) + ")";
        return Opened::Refused;
    }
    // This also keeps out an object of size 0, which mmap would refuse.
    if (static_cast<std::uint64_t>(Status.st_size) < sizeof(Header)) {
        Fault =
            "cut short: " + Number(static_cast<std::uint64_t>(Status.st_size)) + " bytes, less than a feed's header";
        return Opened::Refused;
    }
    M->Size = static_cast<std::size_t>(Status.st_size);
    M->Base = mmap(nullptr, M->Size, PROT_READ, MAP_SHARED, M->File, 0);
    if (M->Base == MAP_FAILED) {
        // The destructor tests for null, and MAP_FAILED is not null.
        M->Base = nullptr;
        Fault = std::string("cannot map the feed: ") + std::strerror(errno);
        return Opened::Refused;
    }
#endif
    // This frees a former mapping while Bytes still points into it, so Attach must follow at once.
    Map = std::move(M);
    Fault = Attach({static_cast<std::byte *>(Map->Base), Map->Size});
    return Fault.empty() ? Opened::Yes : Opened::Refused;
}

std::string FeedReader::Attach(std::span<std::byte> NewBytes)
{
    Bytes = NewBytes;
    Current = {};
    // Odd, while a sequence number that Poll accepts is even: the two cannot match, and the next
    // Poll starts from the snapshot.
    Sequence = 1;
    NextEvent = 0;
    Refusal.clear();
    if (Bytes.size() < sizeof(Header))
        Refusal = "cut short: " + Number(Bytes.size()) + " bytes, less than a feed's header";
    return Refusal;
}

bool FeedReader::WriterEnded() const
{
    if (Bytes.size() < sizeof(Header)) return true;
    const auto &H = *reinterpret_cast<const Header *>(Bytes.data());
    if (std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t &>(H.Ended)).load(std::memory_order_acquire) != 0)
        return true;
    // Covers a writer that died without setting Ended. Poll fills in WriterProcess from the
    // header; while it is 0 the flag alone decides.
    return WriterProcess != 0 && ProcessGone(WriterProcess);
}

// Current changes only once the records have passed. NextEvent goes to the count the snapshot
// includes, so an event written but not yet in it is taken from the ring next.
std::string FeedReader::Resync(const Header &Seen)
{
    std::vector<FeedBoard> Boards;
    if (auto Fault = ReadRecords(Seen, Bytes.data() + Seen.BoardsOffset, Boards); !Fault.empty()) return Fault;
    Current.Boards = std::move(Boards);
    NextEvent = Seen.SnapshotEvents;
    BoardListChanges = Seen.BoardListChanges;
    return {};
}

// Changes Current event by event, so after a fault or "behind" the caller must restore it.
std::string FeedReader::TakeEvents(const Header &Seen, std::uint64_t Until)
{
    for (; NextEvent < Until; ++NextEvent) {
        const std::byte *Slot = Bytes.data() + Seen.RingOffset + (NextEvent % Seen.RingCapacity) * sizeof(Event);
        const auto &Shared = *reinterpret_cast<const Event *>(Slot);
        Event E;
        // In a ring of 64, event 70 lies in slot 6 with the stamp 71. Once event 134 takes that
        // slot the stamp is 135, and event 70 is lost. The stamp is read before and after the
        // copy, so a change in between shows too.
        const std::uint64_t Before = LoadShared(Shared.Stamp);
        std::memcpy(&E, Slot, sizeof E);
        // Keeps the copy from moving past the second load of the stamp, which would let a torn one
        // through.
        std::atomic_thread_fence(std::memory_order_acquire);
        // Overwritten meanwhile: the reader fell behind, and the caller starts again.
        if (Before != NextEvent + 1 || LoadShared(Shared.Stamp) != NextEvent + 1) return "behind";
        auto Board = std::find_if(Current.Boards.begin(), Current.Boards.end(),
                                  [&](const FeedBoard &B) { return B.Index == E.Board; });
        if (Board == Current.Boards.end())
            return "event " + Number(NextEvent) + ": board " + Number(E.Board) + " is not listed";
        const std::uint64_t After = Board->Calls.empty() ? Board->PlugTime : Board->Calls.back().Time;
        if (auto Fault = CheckCall(E.What, After, "event " + Number(NextEvent)); !Fault.empty()) return Fault;
        Board->Calls.push_back(E.What);
        if (Board->Calls.size() <= ReaderCallLimit) continue;
        // Held at 0, as the difference would wrap to a huge time while the board's time is still
        // small.
        const std::uint64_t Keep = E.What.Time > feed::SnapshotPast ? E.What.Time - feed::SnapshotPast : 0;
        const feed::Trimmed Left = feed::TrimCalls(Board->Calls, Keep, ReaderCallLimit);
        Board->ExactFrom = std::max(Board->ExactFrom, Left.ExactFrom);
        Board->HistoryCut = Board->HistoryCut || Left.Cut;
    }
    return {};
}

// True when there is something new to show. False with an empty Fault means no news, or no steady
// view this time; a refusal sticks and is given again at later polls until Attach clears it.
bool FeedReader::Poll(std::string &Fault)
{
    Fault = Refusal;
    if (!Refusal.empty()) return false;
    const auto &Shared = *reinterpret_cast<const Header *>(Bytes.data());
    const auto Refuse = [&](const std::string &Why) {
        Refusal = Fault = Why;
        return false;
    };
    for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
        const std::uint64_t Before = LoadShared(Shared.Sequence);
        // An odd number marks a change under way. An even one that is the same after the copy
        // shows that Seen is whole.
        if (Before & 1u) continue;
        Header Seen;
        std::memcpy(&Seen, &Shared, sizeof Seen);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (LoadShared(Shared.Sequence) != Before) continue;
        if (auto Found = CheckHeader(Seen, Bytes.size(), OwnUser()); !Found.empty()) return Refuse(Found);
        const bool Fresh = Sequence & 1u;
        // Not asked of a fresh start, where NextEvent may be left from before and Resync will set
        // it.
        if (!Fresh && Seen.EventCount < NextEvent)
            return Refuse("the ring's event count went back from " + Number(NextEvent) + " to " +
                          Number(Seen.EventCount));
        WriterProcess = Seen.WriterProcess;
        // Nothing new but the time, which is brought up to date without being reported as a
        // change.
        if (Before == Sequence && Seen.EventCount == NextEvent) {
            Current.Present = feed::PresentTime(Seen);
            return false;
        }
        // Kept so that a torn or refused reading leaves Current as it was.
        FeedState Kept = Current;
        const std::uint64_t KeptNext = NextEvent, KeptChanges = BoardListChanges;
        const auto Restore = [&] {
            Current = Kept;
            NextEvent = KeptNext;
            BoardListChanges = KeptChanges;
        };
        // With NextEvent at 10 and a ring of 64, an EventCount of 74 can still be read from the
        // ring. At 75, event 74 has taken the slot of event 10, and the snapshot is needed.
        const bool Snapshot =
            Fresh || Seen.EventCount - NextEvent > Seen.RingCapacity || Seen.BoardListChanges != BoardListChanges;
        if (Snapshot) {
            // The fault is held back until the sequence is checked again: records torn by the
            // writer can look wrong without being so.
            const std::string Found = Resync(Seen);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (LoadShared(Shared.Sequence) != Before) {
                Restore();
                continue;
            }
            if (!Found.empty()) {
                Restore();
                return Refuse(Found);
            }
        }
        const std::string Found = TakeEvents(Seen, Seen.EventCount);
        if (Found == "behind") {
            // Overwritten while read: start again from the snapshot.
            Restore();
            // Makes the next attempt a fresh one; the same holds for the next Poll if the attempts
            // run out.
            Sequence = 1;
            continue;
        }
        if (!Found.empty()) {
            Restore();
            return Refuse(Found);
        }
        LastFromSnapshot = Snapshot;
        // The number read before the copy, not the present one, so that a change made since is
        // noticed at the next Poll.
        Sequence = Before;
        Current.Present = feed::PresentTime(Seen);
        Current.Forwarded = (Seen.Flags & feed::ForwardedBoard) != 0;
        return Snapshot || NextEvent != KeptNext || Current.Forwarded != Kept.Forwarded;
    }
    // No steady view in the attempts allowed: this is no fault, and Current still holds the last
    // good state.
    return false;
}

}  // namespace bremmel::scope
