/*
 * Follows a feed that another process may be writing and turns it into a list of boards with their
 * calls. ReadSnapshot does this once over a block of bytes; FeedReader does it poll by poll, over
 * an opened object or over bytes its caller gives. A poll copies the header between two reads of
 * its sequence number, checks the copy, starts again from the board records where it must, adds
 * the ring's new events and then takes the library's lines. Sizes and offsets are used only from
 * checked copies, as the writer can change the original at any moment. A fault found in the feed
 * is kept and ends the polling until Open or Attach starts afresh.
 */
#include "FeedReader.h"
#include "simulator/SharedField.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace bremmel::scope {
namespace {

using feed::BoardRecord;
using feed::Call;
using feed::Event;
using feed::Header;

// A change under way is looked at again this many times before the poll gives up
// until the next one.
constexpr int Attempts = 8;
// The calls kept per board: TakeEvents trims a board's list once it grows past this, so a long run
// does not grow without end.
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
    if (Offset > Total) return false;
    // Divides instead of multiplying, so a huge Count cannot wrap round. With Offset 100, Total
    // 164 and Size 16 there is room for 64 / 16 = 4: a Count of 4 passes, 5 does not.
    if (Size != 0 && Count > (Total - Offset) / Size) return false;
    return true;
}

// Returns what is wrong, or nothing when the header is sound. The order matters: the mark, version
// and header size come first because the other fields mean something only once these fit. The
// functions that follow offsets and counts rely on this having passed for the same copy of the
// header.
std::string CheckHeader(const Header &H, std::uint64_t Available, std::uint32_t User)
{
    if (std::memcmp(H.Magic, feed::Magic.data(), feed::Magic.size()) != 0)
        return "not a board feed (its first bytes are not the feed's mark)";
    if (H.Version != feed::Version)
        return "a feed of version " + Number(H.Version) + "; this reader reads version " + Number(feed::Version);
    if (H.HeaderSize != sizeof(Header))
        return "the header's size is " + Number(H.HeaderSize) + " bytes, not " + Number(sizeof(Header));
    if (H.Owner != User) return "another user's feed (owner " + Number(H.Owner) + ", not " + Number(User) + ")";
    // The ranges below are checked against TotalSize, so this is what ties them to bytes that are
    // really there.
    if (H.TotalSize > Available)
        return "cut short: the feed says " + Number(H.TotalSize) + " bytes but holds " + Number(Available);
    if (H.BoardRecordSize != sizeof(BoardRecord))
        return "a board record's size is " + Number(H.BoardRecordSize) + " bytes, not " + Number(sizeof(BoardRecord));
    if (H.EventSize != sizeof(Event))
        return "an event's size is " + Number(H.EventSize) + " bytes, not " + Number(sizeof(Event));
    if (H.BoardCapacity > feed::BoardCapacity)
        return "room for " + Number(H.BoardCapacity) + " boards; a feed has at most " + Number(feed::BoardCapacity);
    if (H.BoardsOffset % 8 != 0 || H.RingOffset % 8 != 0)
        return "the board records (at offset " + Number(H.BoardsOffset) + ") or the ring (at offset " +
               Number(H.RingOffset) + ") is not at a multiple of 8";
    if (H.BoardsOffset < sizeof(Header) || !Within(H.BoardsOffset, H.BoardCapacity, H.BoardRecordSize, H.TotalSize))
        return "the board records (at offset " + Number(H.BoardsOffset) + ") run past the feed's end";
    if (H.RingCapacity == 0 || !std::has_single_bit(H.RingCapacity) || H.RingCapacity > (1u << 20))
        return "a ring of " + Number(H.RingCapacity) + " events (not a power of two up to 2^20)";
    if (H.RingOffset < sizeof(Header) || !Within(H.RingOffset, H.RingCapacity, H.EventSize, H.TotalSize))
        return "the ring (at offset " + Number(H.RingOffset) + ") runs past the feed's end";
    // Neither sum can wrap, as both ranges were found to lie within TotalSize. The ends are
    // exclusive: records that end at the very offset where the ring begins do not overlap it.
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

// After is the earliest time allowed; an equal time passes, so two calls may share one moment.
// Where only opens the message.
std::string CheckCall(const Call &C, std::uint64_t After, const std::string &Where)
{
    if (C.Counter >= Board::CounterCount) return Where + ": counter " + Number(C.Counter);
    if (C.Mode > Board::HighestMode) return Where + ": mode " + Number(C.Mode);
    if (C.HasCount > 1) return Where + ": a count flag of " + Number(C.HasCount);
    // A call that brings no count must have zero in the field, so that a stray value is noticed.
    if (C.Count > 0xFFFF || (!C.HasCount && C.Count != 0)) return Where + ": count " + Number(C.Count);
    if (C.Time > LatestTime) return Where + ": a board time of " + Number(C.Time);
    if (C.Time < After) return Where + ": its time " + Number(C.Time) + " goes back before " + Number(After);
    return {};
}

// Needs a header that passed CheckHeader, since BoardCount decides how far it reads. Into is
// filled as it goes, so after a fault it holds the boards before the bad one.
std::string ReadRecords(const Header &H, const std::byte *Records, std::vector<FeedBoard> &Into)
{
    Into.clear();
    for (std::uint32_t I = 0; I < H.BoardCount; ++I) {
        BoardRecord R;
        // Copied out first: the bytes need not be aligned for the record, and what is checked is
        // then exactly what is used.
        std::memcpy(&R, Records + std::size_t{I} * sizeof(BoardRecord), sizeof R);
        const std::string Where = "board record " + Number(I);
        if (R.Index > HighestBoardIndex)
            return Where + ": index " + Number(R.Index) + " is above " + Number(HighestBoardIndex);
        // Strictly rising indexes rule out duplicates, so an event's board number matches one
        // board at most.
        if (!Into.empty() && R.Index <= Into.back().Index)
            return Where + ": index " + Number(R.Index) + " does not follow " + Number(Into.back().Index);
        // The name's length and the number of calls are checked before either is used to read the
        // record's arrays.
        if (R.NameLength > feed::NameCapacity) return Where + ": a name of " + Number(R.NameLength) + " bytes";
        if (R.CallCount > feed::CallsPerBoard) return Where + ": " + Number(R.CallCount) + " calls";
        if (R.Flags & ~std::uint32_t{feed::HistoryCut}) return Where + ": unknown flags " + Number(R.Flags);
        if (R.PlugTime > LatestTime || R.ExactFrom > LatestTime) return Where + ": a board time beyond 2^62";
        if (R.ExactFrom < R.PlugTime) return Where + ": exact from before it was plugged in";
        FeedBoard B{R.Index,    R.ProductId, std::string(R.Name, R.NameLength),
                    R.PlugTime, R.ExactFrom, (R.Flags & feed::HistoryCut) != 0,
                    {}};
        // The first call may not come before the board was plugged in, nor a later one before its
        // predecessor.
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

// The library's lines, checked: Length within the text, and whole lines.
std::string ReadSaid(const feed::SaidLines &Said, FeedState &Into)
{
    if (std::memcmp(Said.Magic, feed::SaidMagic.data(), feed::SaidMagic.size()) != 0) {
        // Not written yet: the writer marks it when it starts.
        if (std::all_of(std::begin(Said.Magic), std::end(Said.Magic), [](char C) { return C == 0; })) return {};
        return "the library's lines are not marked as such";
    }
    if (Said.Length > feed::SaidCapacity)
        return "the library's lines are " + Number(Said.Length) + " bytes, in room for " + Number(feed::SaidCapacity);
    // With a newline as the last character, Line is empty after the loop and no text is left over.
    if (Said.Length > 0 && Said.Text[Said.Length - 1] != '\n') return "the library's last line does not end";
    std::vector<std::string> Lines;
    std::string Line;
    for (std::uint32_t I = 0; I < Said.Length; ++I) {
        const auto C = static_cast<unsigned char>(Said.Text[I]);
        if (C == '\n') {
            Lines.push_back(std::exchange(Line, {}));
            continue;
        }
        // Control characters become '?', so the text cannot bring escape sequences along: a tab
        // between a and b gives "a?b". Bytes from 0x80 up stay, which keeps UTF-8 intact.
        Line += C < 0x20 || C == 0x7F ? '?' : static_cast<char>(C);
    }
    if (Lines.size() > Said.Count)
        return Number(Lines.size()) + " of the library's lines kept, of " + Number(Said.Count) + " said";
    Into.LibrarySaid = std::move(Lines);
    Into.LibrarySaidCount = Said.Count;
    return {};
}

}  // namespace

// A single pass without retries, for bytes that hold still. The boards come from the records
// alone; the ring's events are checked but not added. After a fault Into may be partly filled.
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
    // Begins at the oldest event the ring can still hold: after 70 events in a ring of 64, at
    // number 6.
    for (std::uint64_t N = First; N < H.EventCount; ++N) {
        Event E;
        std::memcpy(&E, Bytes.data() + H.RingOffset + (N % H.RingCapacity) * sizeof(Event), sizeof E);
        // A whole event carries its number plus one, so a zeroed slot never passes for event 0. A
        // slot with another stamp is skipped, not refused.
        if (E.Stamp != N + 1) continue;
        if (E.Board > HighestBoardIndex) return "event " + Number(N) + ": board " + Number(E.Board);
        if (auto Fault = CheckCall(E.What, 0, "event " + Number(N)); !Fault.empty()) return Fault;
    }
    // A feed too small for the library's lines is still a good one; it just has none.
    if (H.TotalSize >= feed::SaidOffset + sizeof(feed::SaidLines)) {
        feed::SaidLines Said;
        std::memcpy(&Said, Bytes.data() + feed::SaidOffset, sizeof Said);
        if (auto Fault = ReadSaid(Said, Into); !Fault.empty()) return Fault;
    }
    Into.Present = feed::PresentTime(H);
    Into.Forwarded = (H.Flags & feed::ForwardedBoard) != 0;
    return {};
}

FeedReader::FeedReader() = default;
FeedReader::~FeedReader() = default;

bool FeedReader::Fetch(std::uint64_t Offset, void *Into, std::size_t Size) const
{
    // Without boards there is nothing to copy and the target may be a null pointer, so neither
    // source is asked.
    if (Size == 0) return true;
    if (Object) return Object->Fetch(Offset, Into, Size);
    return feed::FetchFrom(Bytes, Offset, Into, Size);
}

bool FeedReader::FetchShared(std::uint64_t Offset, std::uint64_t &Into) const
{
    if (Object) return Object->FetchShared(Offset, Into);
    return feed::FetchSharedFrom(Bytes, Offset, Into);
}

std::uint64_t FeedReader::Available() const
{
    return Object ? Object->Available() : Bytes.size();
}

std::string FeedReader::CutShort() const
{
    return "cut short: the feed holds " + Number(Available()) + " bytes now";
}

// A name that is refused or missing leaves the feed followed so far as it was; the state is reset
// only once the new object is open. An object too short for a header does take its place, with the
// refusal kept for later polls.
FeedReader::Opened FeedReader::Open(std::string_view Name, std::string &Fault)
{
    Fault = feed::CheckName(Name);
    if (!Fault.empty()) return Opened::Refused;
    std::unique_ptr<feed::ReadObject> Opening;
    switch (feed::ReadObject::Open(Name, Opening, Fault)) {
    case feed::ReadObject::Opened::Missing:
        return Opened::Missing;
    case feed::ReadObject::Opened::Refused:
        return Opened::Refused;
    case feed::ReadObject::Opened::Yes:
        break;
    }
    // Must come before the assignment, because Start drops the object held.
    Start({});
    Object = std::move(Opening);
    if (Available() < sizeof(Header))
        Refusal = "cut short: " + Number(Available()) + " bytes, less than a feed's header";
    Fault = Refusal;
    return Fault.empty() ? Opened::Yes : Opened::Refused;
}

// Keeps only a view of the bytes: the caller owns them and must keep them alive while this reader
// uses them.
std::string FeedReader::Attach(std::span<std::byte> NewBytes)
{
    Start(NewBytes);
    if (Bytes.size() < sizeof(Header))
        Refusal = "cut short: " + Number(Bytes.size()) + " bytes, less than a feed's header";
    return Refusal;
}

void FeedReader::Start(std::span<std::byte> NewBytes)
{
    Object.reset();
    Bytes = NewBytes;
    Current = {};
    // An odd number marks a change under way, so 1 never equals a settled sequence. PollCalls
    // takes it as "nothing read yet" and goes to the board records.
    Sequence = 1;
    NextEvent = 0;
    Unsettled = 0;
    Refusal.clear();
    Replaced = false;
    KnownSize = 0;
    SaidSequence = 0;
}

bool FeedReader::WriterEnded() const
{
    // An opened object answers for itself. For plain bytes the header's Ended field decides, and
    // too few bytes for a header count as ended.
    if (Object) return Object->WriterEnded();
    // Bytes given by the caller: what they say.
    if (Bytes.size() < sizeof(Header)) return true;
    const auto &H = *reinterpret_cast<const Header *>(Bytes.data());
    return bremmel::SharedField<std::uint32_t>(const_cast<std::uint32_t &>(H.Ended)).load(std::memory_order_acquire) !=
           0;
}

bool FeedReader::HeldObject() const
{
    return Object && Object->Held();
}

bool FeedReader::NewerRun(std::string_view Name) const
{
    return Object && Object->NewerRun(Name);
}

// Takes the boards from their records and goes on at the event the snapshot reaches. The records
// are copied after the header, so the caller must read the sequence again before it believes the
// result, a fault included.
std::string FeedReader::Resync(const Header &Seen)
{
    std::vector<std::byte> Records(std::size_t{Seen.BoardCount} * sizeof(BoardRecord));
    if (!Fetch(Seen.BoardsOffset, Records.data(), Records.size())) return CutShort();
    std::vector<FeedBoard> Boards;
    if (auto Fault = ReadRecords(Seen, Records.data(), Boards); !Fault.empty()) return Fault;
    Current.Boards = std::move(Boards);
    NextEvent = Seen.SnapshotEvents;
    BoardListChanges = Seen.BoardListChanges;
    return {};
}

// Adds the events up to Until to their boards. It answers "behind", a word PollCalls compares
// exactly, when the writer has overtaken it; other answers are faults. Events go in one by one, so
// after a failure Current may hold part of them and the caller has to put it back.
std::string FeedReader::TakeEvents(const Header &Seen, std::uint64_t Until)
{
    if (NextEvent >= Until) return {};
    // Every event before Until was written whole before the header was copied; those
    // copied now are sound unless the writer came round to their slots meanwhile.
    const std::uint64_t Count = Until - NextEvent;
    // Never more than the ring holds: PollCalls goes to the snapshot when further behind, and from
    // there at most one event is left.
    std::vector<Event> Events(static_cast<std::size_t>(Count));
    for (std::uint64_t Done = 0; Done < Count;) {
        const std::uint64_t Slot = (NextEvent + Done) % Seen.RingCapacity;
        // Copies up to the ring's end and then from its start. In a ring of 8, events 6 to 10 are
        // read as two from slot 6 and three from slot 0.
        const std::uint64_t Run = std::min(Count - Done, Seen.RingCapacity - Slot);
        if (!Fetch(Seen.RingOffset + Slot * sizeof(Event), &Events[Done], Run * sizeof(Event))) return CutShort();
        Done += Run;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    std::uint64_t Written = 0;
    if (!FetchShared(offsetof(Header, EventCount), Written)) return CutShort();
    // Equality already counts as overtaken, since the writer may be filling the next slot. In a
    // ring of 64 with NextEvent 100, a count of 163 is fine; at 164 the next event goes into slot
    // 36, the one event 100 was read from.
    if (Written >= NextEvent + Seen.RingCapacity) return "behind";
    for (const Event &E : Events) {
        if (E.Stamp != NextEvent + 1) return "behind";
        auto Board = std::find_if(Current.Boards.begin(), Current.Boards.end(),
                                  [&](const FeedBoard &B) { return B.Index == E.Board; });
        if (Board == Current.Boards.end())
            return "event " + Number(NextEvent) + ": board " + Number(E.Board) + " is not listed";
        const std::uint64_t After = Board->Calls.empty() ? Board->PlugTime : Board->Calls.back().Time;
        if (auto Fault = CheckCall(E.What, After, "event " + Number(NextEvent)); !Fault.empty()) return Fault;
        Board->Calls.push_back(E.What);
        ++NextEvent;
        if (Board->Calls.size() <= ReaderCallLimit) continue;
        // Stops at zero, as the times are unsigned and an early event would otherwise wrap round
        // to a huge one.
        const std::uint64_t Keep = E.What.Time > feed::SnapshotPast ? E.What.Time - feed::SnapshotPast : 0;
        const feed::Trimmed Left = feed::TrimCalls(Board->Calls, Keep, ReaderCallLimit);
        // The exact part can only begin later than before, and a cut once noted stays noted.
        Board->ExactFrom = std::max(Board->ExactFrom, Left.ExactFrom);
        Board->HistoryCut = Board->HistoryCut || Left.Cut;
    }
    return {};
}

// The lines are looked at only after the calls went well and the writer is still the same one. A
// fault in them ends the polling just like one in the calls, and then no change is reported even
// if calls came in.
bool FeedReader::Poll(std::string &Fault)
{
    const bool Changed = PollCalls(Fault);
    if (!Fault.empty() || Replaced) return Changed;
    const bool Told = TakeSaid(Fault);
    if (!Fault.empty()) Refusal = Fault;
    return Fault.empty() && (Changed || Told);
}

// False with an empty Fault means nothing to take now. KnownSize comes from the last header
// PollCalls found sound and is zero until then, so the lines are not touched before it.
bool FeedReader::TakeSaid(std::string &Fault)
{
    if (KnownSize < feed::SaidOffset + sizeof(feed::SaidLines)) return false;
    // A change under way, or one that came while it was copied, is taken at the next poll.
    std::uint64_t Before = 0, After = 0;
    if (!FetchShared(feed::SaidOffset + offsetof(feed::SaidLines, Sequence), Before)) return false;
    // Odd: the writer is busy with the lines. Equal to the last one taken: nothing new, so the
    // copy is spared.
    if ((Before & 1u) || Before == SaidSequence) return false;
    feed::SaidLines Said;
    if (!Fetch(feed::SaidOffset, &Said, sizeof Said)) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!FetchShared(feed::SaidOffset + offsetof(feed::SaidLines, Sequence), After) || After != Before) return false;
    // Worked out on a copy, so faulty lines leave Current and SaidSequence as they were.
    FeedState Taken = Current;
    Fault = ReadSaid(Said, Taken);
    if (!Fault.empty()) return false;
    SaidSequence = Before;
    const bool Changed = Taken.LibrarySaid != Current.LibrarySaid || Taken.LibrarySaidCount != Current.LibrarySaidCount;
    Current = std::move(Taken);
    return Changed;
}

// Returns whether the calls or the forwarded flag changed. False with an empty Fault can mean no
// news, another writer (Replaced) or a header that never held still; Unsettled counts the polls in
// a row that ended the last way.
bool FeedReader::PollCalls(std::string &Fault)
{
    Fault = Refusal;
    if (!Refusal.empty()) return false;
    const auto Refuse = [&](const std::string &Why) {
        Refusal = Fault = Why;
        return false;
    };
    ++Unsettled;
    for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
        std::uint64_t Before = 0, After = 0;
        Header Seen;
        if (!FetchShared(offsetof(Header, Sequence), Before)) return Refuse(CutShort());
        if (Before & 1u) continue;
        if (!Fetch(0, &Seen, sizeof Seen)) return Refuse(CutShort());
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!FetchShared(offsetof(Header, Sequence), After)) return Refuse(CutShort());
        // Only an even sequence, the same before and after the copy, shows that the header was not
        // changed in between. The fence keeps the second read from moving ahead of the copy.
        if (After != Before) continue;
        Unsettled = 0;
        if (auto Found = CheckHeader(Seen, Available(), feed::OwnUser()); !Found.empty()) return Refuse(Found);
        KnownSize = Seen.TotalSize;
        const bool Fresh = Sequence & 1u;
        // Only a held object is made over by another writer; elsewhere a writer of
        // another number is a scribble, and the lock says whether one runs.
        if (!Fresh && Seen.WriterProcess != Writer && HeldObject()) {
            Replaced = true;
            return false;
        }
        // Tested after the change of writer, as a new writer may well begin with a lower count.
        if (!Fresh && Seen.EventCount < NextEvent)
            return Refuse("the ring's event count went back from " + Number(NextEvent) + " to " +
                          Number(Seen.EventCount));
        // Board time moves on without events, so Present is brought up to date although no change
        // is reported.
        if (Before == Sequence && Seen.EventCount == NextEvent) {
            Current.Present = feed::PresentTime(Seen);
            return false;
        }
        FeedState Kept = Current;
        const std::uint64_t KeptNext = NextEvent, KeptChanges = BoardListChanges;
        const auto Restore = [&] {
            Current = Kept;
            NextEvent = KeptNext;
            BoardListChanges = KeptChanges;
        };
        // The ring alone will not do at the start, when the list of boards changed, or when events
        // were lost: with 64 slots and 65 new events, the first of them is already overwritten.
        const bool Snapshot =
            Fresh || Seen.EventCount - NextEvent > Seen.RingCapacity || Seen.BoardListChanges != BoardListChanges;
        if (Snapshot) {
            const std::string Found = Resync(Seen);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!FetchShared(offsetof(Header, Sequence), After)) return Refuse(CutShort());
            // Comes before the look at Found: records copied during a change can seem faulty, and
            // that must lead to another try, not to a lasting refusal.
            if (After != Before) {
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
            // Makes the next attempt count as fresh, in this poll or, when the attempts run out,
            // in the next.
            Sequence = 1;
            continue;
        }
        if (!Found.empty()) {
            Restore();
            return Refuse(Found);
        }
        LastFromSnapshot = Snapshot;
        // Set only once everything is taken, so an attempt given up halfway is not mistaken for
        // one already read.
        Sequence = Before;
        Writer = Seen.WriterProcess;
        Current.Present = feed::PresentTime(Seen);
        Current.Forwarded = (Seen.Flags & feed::ForwardedBoard) != 0;
        return Snapshot || NextEvent != KeptNext || Current.Forwarded != Kept.Forwarded;
    }
    // The attempts ran out. Fault is empty and Current is as it was, so the caller just polls
    // again.
    return false;
}

}  // namespace bremmel::scope
