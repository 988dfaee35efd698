#include "Feed.h"

#include "Said.h"
#include "SharedField.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace bremmel::feed {
namespace {

// Drops from Calls[0, End) what no longer shapes the board (see TrimCalls), in
// place, keeping the order.
void KeepNeeded(std::vector<Call> &Calls, std::size_t End)
{
    if (End == 0) return;
    constexpr std::size_t None = ~std::size_t{0};
    std::array<std::size_t, Board::CounterCount> Last;
    Last.fill(None);
    for (std::size_t I = 0; I < End; ++I)
        if (Calls[I].Counter < Last.size()) Last[Calls[I].Counter] = I;
    std::size_t EarliestGated = None;
    for (std::uint32_t C = Board::FirstGated; C <= Board::LastGated; ++C)
        EarliestGated = std::min(EarliestGated, Last[C]);
    // Counter 0's state follows from its last call alone; a gated counter's from its
    // own last call and OUT0 since, which follows from counter 0's last call before it.
    std::size_t ClockFrom = Last[0];
    if (EarliestGated != None) {
        ClockFrom = EarliestGated;
        for (std::size_t I = 0; I < EarliestGated; ++I)
            if (Calls[I].Counter == 0) ClockFrom = I;
    }
    std::size_t To = 0;
    for (std::size_t I = 0; I < Calls.size(); ++I) {
        const std::uint32_t C = Calls[I].Counter;
        bool Keep = true;
        if (I < End && C >= Last.size())
            Keep = false;
        else if (I < End && C == 0)
            Keep = I == Last[0] || (ClockFrom != None && I >= ClockFrom);
        else if (I < End)
            Keep = I == Last[C];
        if (Keep) Calls[To++] = Calls[I];
    }
    Calls.resize(To);
}

SharedField<std::uint64_t> Shared(std::uint64_t &Field)
{
    return SharedField<std::uint64_t>(Field);
}

}  // namespace

std::string CheckName(std::string_view Name)
{
    if (Name.empty()) return "the name is empty";
    if (Name.size() > LongestFeedName) return "the name is longer than 64 characters";
    for (char C : Name) {
        const bool Allowed =
            (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_';
        if (!Allowed) return "the name may hold only letters, digits, '-' and '_'";
    }
    // The scope's command line reads such a name as an option: a feed it could not
    // be shown by name.
    if (Name.front() == '-') return "the name may not begin with '-'";
    return {};
}

std::int64_t MonotonicNow()
{
    const auto Since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Since).count();
}

std::uint64_t PresentTime(const Header &Clock)
{
    if (Clock.Clock == ManualClock) return Clock.ManualTime;
    // An origin from another process is not trusted to be near: no signed difference.
    const std::int64_t Now = MonotonicNow();
    if (Now <= Clock.ClockOrigin) return 0;
    return (static_cast<std::uint64_t>(Now) - static_cast<std::uint64_t>(Clock.ClockOrigin)) / Board::TickNanoseconds;
}

Trimmed TrimCalls(std::vector<Call> &Calls, std::uint64_t Keep, std::size_t Limit)
{
    Trimmed Result;
    // Trimmed to half the limit, so that the calls that follow have room and the
    // trimming is seldom.
    const std::size_t Target = Limit / 2;
    // Each round drops what is unneeded before Keep, and if too much is left moves Keep to a later
    // time. Keep grows every round, which ends the loop: either the calls fit or none is left at
    // or after Keep. Later searches from the front and so relies on the calls being in time order.
    for (;;) {
        const auto Later = [&] {
            return std::find_if(Calls.begin(), Calls.end(), [&](const Call &C) { return C.Time >= Keep; });
        };
        KeepNeeded(Calls, static_cast<std::size_t>(Later() - Calls.begin()));
        Result.ExactFrom = Keep;
        if (Calls.size() <= Target) return Result;
        const auto First = Later();
        if (First == Calls.end()) break;
        // Half the target's calls stay as they were; those before them are trimmed.
        const std::size_t From = std::max<std::size_t>(static_cast<std::size_t>(First - Calls.begin()) + 1,
                                                       Calls.size() - std::min(Calls.size(), Target / 2));
        // With a Limit of 96 and 97 recent calls, Target is 48 and From is 97 - 24 = 73, so Keep
        // becomes the time of call 73. If that call is no later than Keep, as when many calls
        // share one time, stepping just past the first of them still makes progress.
        Keep = From < Calls.size() && Calls[From].Time > Keep ? Calls[From].Time : First->Time + 1;
    }
    // Only counter 0's calls before the gated counters' can be left now: the oldest go.
    for (auto I = Calls.begin(); Calls.size() > Target && I != Calls.end();) {
        // The newest of counter 0's calls is spared even if the target is then missed, since
        // counter 0's present state follows from it.
        const bool LastOfClock = std::none_of(I + 1, Calls.end(), [](const Call &C) { return C.Counter == 0; });
        if (I->Counter == 0 && !LastOfClock) {
            I = Calls.erase(I);
            Result.Cut = true;
        } else {
            ++I;
        }
    }
    return Result;
}

std::unique_ptr<Writer> Writer::Open(std::string_view Name, std::string &Fault)
{
    Fault = CheckName(Name);
    if (!Fault.empty()) return nullptr;
    std::unique_ptr<WrittenObject> Made = WrittenObject::Make(Name, Fault);
    if (!Made) return nullptr;
    return std::unique_ptr<Writer>(new Writer(std::move(Made)));
}

Writer::~Writer()
{
    said::Unlisten(Listener);
    SharedField<std::uint32_t>(Head().Ended).store(1, std::memory_order_release);
    Map.reset();
}

std::string Writer::Broken() const
{
    return Map->Broken();
}

const std::string &Writer::Object() const
{
    return Map->Name();
}

Header NewHeader()
{
    Header H{};
    std::memcpy(H.Magic, Magic.data(), Magic.size());
    H.Version = Version;
    H.HeaderSize = sizeof(Header);
    H.TotalSize = TotalSize;
    H.Owner = OwnUser();
    H.WriterProcess = ThisProcess();
    H.BoardsOffset = BoardsOffset;
    H.BoardRecordSize = sizeof(BoardRecord);
    H.BoardCapacity = BoardCapacity;
    H.RingOffset = RingOffset;
    H.EventSize = sizeof(Event);
    H.RingCapacity = RingCapacity;
    return H;
}

// The object comes zeroed, with the header written by Make.
Writer::Writer(std::unique_ptr<WrittenObject> NewMap) : Map(std::move(NewMap))
{
    Listener = said::Listen([this](const said::Lines &Said) { WriteSaid(Said.Kept, Said.Count); });
}

void Writer::WriteSaid(const std::vector<std::string> &Kept, std::uint32_t Count)
{
    auto &Into = *reinterpret_cast<SaidLines *>(reinterpret_cast<char *>(Map->Base()) + SaidOffset);
    // The last lines that fit whole (a line longer than the room, its start).
    std::string Text;
    for (auto Line = Kept.rbegin(); Line != Kept.rend(); ++Line) {
        std::string Whole = *Line + "\n";
        if (Text.empty() && Whole.size() > SaidCapacity) {
            std::size_t Cut = SaidCapacity - 1;
            while (Cut > 0 && (static_cast<unsigned char>(Whole[Cut]) & 0xC0) == 0x80) --Cut;
            Whole = Whole.substr(0, Cut) + "\n";
        }
        if (Text.size() + Whole.size() > SaidCapacity) break;
        Text.insert(0, Whole);
    }
    auto Sequence = Shared(Into.Sequence);
    const std::uint64_t Before = Sequence.load(std::memory_order_relaxed);
    Sequence.store(Before + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(Into.Magic, SaidMagic.data(), SaidMagic.size());
    Into.Count = Count;
    Into.Length = static_cast<std::uint32_t>(Text.size());
    std::memcpy(Into.Text, Text.data(), Text.size());
    std::memset(Into.Text + Text.size(), 0, SaidCapacity - Text.size());
    Sequence.store(Before + 2, std::memory_order_release);
}

Header &Writer::Head()
{
    return *reinterpret_cast<Header *>(Map->Base());
}

BoardRecord *Writer::Record(std::uint32_t Index)
{
    auto *Records = reinterpret_cast<BoardRecord *>(reinterpret_cast<char *>(Map->Base()) + BoardsOffset);
    // The count as the object holds it, which a stray tool of the user's may have
    // changed: never beyond the records there are.
    const std::uint32_t Count = std::min(Head().BoardCount, BoardCapacity);
    for (std::uint32_t I = 0; I < Count; ++I)
        if (Records[I].Index == Index) return &Records[I];
    return nullptr;
}

// Makes the sequence odd, say 6 to 7. The fence keeps the writes that follow from being seen
// before the odd number. The plain load is enough as only the writer changes it. Calls must not
// nest: a second one would make the number even in mid-change.
void Writer::BeginChange()
{
    auto Sequence = Shared(Head().Sequence);
    Sequence.store(Sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

// Makes the sequence even again, 7 to 8; release order puts the changed fields before the number.
void Writer::EndChange()
{
    auto Sequence = Shared(Head().Sequence);
    Sequence.store(Sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void Writer::SetClock(bool Manual, std::uint64_t ManualTime, std::int64_t Origin)
{
    BeginChange();
    Header &H = Head();
    H.Clock = Manual ? ManualClock : MonotonicClock;
    H.ManualTime = ManualTime;
    H.ClockOrigin = Origin;
    EndChange();
}

void Writer::SetForwarded(bool Forwarded)
{
    if (((Head().Flags & ForwardedBoard) != 0) == Forwarded) return;
    BeginChange();
    Head().Flags = Forwarded ? Head().Flags | ForwardedBoard : Head().Flags & ~std::uint32_t{ForwardedBoard};
    EndChange();
}

// Copies a board and its private history into shared memory. The caller must be between
// BeginChange and EndChange and have Histories, ExactFrom and Cut up to date. The history fits,
// since Programmed trims it as soon as it passes CallsPerBoard.
void Writer::WriteRecord(BoardRecord &Into, const PublishedBoard &Board)
{
    const std::vector<Call> &Calls = Histories[Board.Index];
    Into.Index = Board.Index;
    Into.ProductId = Board.ProductId;
    Into.NameLength = static_cast<std::uint32_t>(std::min<std::size_t>(Board.Name.size(), NameCapacity));
    std::memset(Into.Name, 0, sizeof Into.Name);
    std::memcpy(Into.Name, Board.Name.data(), Into.NameLength);
    Into.PlugTime = Board.PlugTime;
    Into.ExactFrom = ExactFrom[Board.Index];
    Into.Flags = Cut[Board.Index] ? std::uint32_t{HistoryCut} : 0u;
    Into.CallCount = static_cast<std::uint32_t>(Calls.size());
    std::copy(Calls.begin(), Calls.end(), Into.Calls);
}

void Writer::SetBoards(const std::vector<PublishedBoard> &Boards)
{
    auto *Records = reinterpret_cast<BoardRecord *>(reinterpret_cast<char *>(Map->Base()) + BoardsOffset);
    std::vector<PublishedBoard> Sorted;
    for (const PublishedBoard &B : Boards)
        if (B.Index < BoardCapacity) Sorted.push_back(B);
    std::sort(Sorted.begin(), Sorted.end(), [](auto &A, auto &B) { return A.Index < B.Index; });
    // Said again only when it changed: a board file is read at every detection.
    const auto Same = [&](const PublishedBoard &B, const BoardRecord &R) {
        return R.Index == B.Index && R.ProductId == B.ProductId && R.PlugTime == B.PlugTime &&
               std::string_view(R.Name, R.NameLength) == std::string_view(B.Name).substr(0, NameCapacity);
    };
    if (Sorted.size() == Head().BoardCount && std::equal(Sorted.begin(), Sorted.end(), Records, Same)) return;
    std::array<bool, BoardCapacity> Stays{};
    for (const PublishedBoard &B : Sorted) {
        const BoardRecord *Old = Record(B.Index);
        Stays[B.Index] = Old && Old->PlugTime == B.PlugTime;
    }
    for (std::uint32_t I = 0; I < BoardCapacity; ++I) {
        if (Stays[I]) continue;
        Histories[I].clear();
        Cut[I] = false;
        ExactFrom[I] = 0;
    }
    BeginChange();
    for (std::size_t I = 0; I < Sorted.size(); ++I) {
        if (!Stays[Sorted[I].Index]) ExactFrom[Sorted[I].Index] = Sorted[I].PlugTime;
        WriteRecord(Records[I], Sorted[I]);
    }
    Header &H = Head();
    H.BoardCount = static_cast<std::uint32_t>(Sorted.size());
    H.SnapshotEvents = H.EventCount;
    ++H.BoardListChanges;
    EndChange();
}

void Writer::Programmed(std::uint32_t Board, const Call &What)
{
    BoardRecord *Into = Board < BoardCapacity ? Record(Board) : nullptr;
    if (!Into) return;
    std::vector<Call> &Calls = Histories[Board];
    Calls.push_back(What);
    // Calls are trimmed only when the record is full: until then the snapshot is the
    // whole story since the board was plugged in.
    const bool Full = Calls.size() > CallsPerBoard;
    if (Full) {
        const Trimmed Left = TrimCalls(Calls, What.Time > SnapshotPast ? What.Time - SnapshotPast : 0, CallsPerBoard);
        ExactFrom[Board] = std::max({ExactFrom[Board], Left.ExactFrom, Into->PlugTime});
        Cut[Board] = Cut[Board] || Left.Cut;
    }

    // The event first, stamped only once whole; then the snapshot.
    Header &H = Head();
    const std::uint64_t Number = H.EventCount;
    auto &Slot = reinterpret_cast<Event *>(reinterpret_cast<char *>(Map->Base()) + RingOffset)[Number % RingCapacity];
    Shared(Slot.Stamp).store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Slot.Board = Board;
    Slot.What = What;
    Shared(Slot.Stamp).store(Number + 1, std::memory_order_release);
    Shared(H.EventCount).store(Number + 1, std::memory_order_release);

    BeginChange();
    H.SnapshotEvents = Number + 1;
    if (Full) {
        Into->ExactFrom = ExactFrom[Board];
        Into->Flags = Cut[Board] ? std::uint32_t{HistoryCut} : 0u;
        std::copy(Calls.begin(), Calls.end(), Into->Calls);
    } else {
        Into->Calls[Calls.size() - 1] = What;
    }
    Into->CallCount = static_cast<std::uint32_t>(Calls.size());
    EndChange();
}

}  // namespace bremmel::feed
