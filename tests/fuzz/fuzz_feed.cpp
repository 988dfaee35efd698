// The scope's feed reader over arbitrary bytes, as another process could leave them
// in a feed's shared memory: first as a copy (the snapshot read whole), then as a
// live feed that the reader polls, the bytes changing between polls as a writer's
// would. The first byte picks how much of a sound feed's header the input keeps, so
// that the fuzzer reaches past the header's checks.
//
// Whatever the bytes: no crash, no hang; a refusal is one line; a feed taken is
// sound (boards in ascending order up to 31, calls of counters 0 to 14, modes 0 to
// 5, times that never go back; the library's lines without control characters, no
// more of them than it said), and its boards replay and show within bounds.
#include "simulator/Feed.h"
#include "simulator/scope/FeedReader.h"
#include "simulator/scope/View.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace bremmel;

[[noreturn]] void Fail(const char *What, const std::string &Detail)
{
    std::fprintf(stderr, "invariant broken: %s: %s\n", What, Detail.c_str());
    std::abort();
}

feed::Header SoundHeader()
{
    feed::Header H = feed::NewHeader();
    H.Clock = feed::ManualClock;
    return H;
}

void Check(const scope::FeedState &State)
{
    std::uint32_t Previous = 0;
    bool First = true;
    for (const scope::FeedBoard &B : State.Boards) {
        if (B.Index > 31 || (!First && B.Index <= Previous)) Fail("board index", std::to_string(B.Index));
        Previous = B.Index;
        First = false;
        std::uint64_t After = B.PlugTime;
        for (const feed::Call &C : B.Calls) {
            if (C.Counter > 14 || C.Mode > 5 || C.Count > 0xFFFF || C.Time < After)
                Fail("a call", std::to_string(C.Time));
            After = C.Time;
        }
    }
}

void CheckSaid(const scope::FeedState &State)
{
    if (State.LibrarySaid.size() > State.LibrarySaidCount)
        Fail("more of the library's lines than it said", std::to_string(State.LibrarySaid.size()));
    for (const std::string &Line : State.LibrarySaid)
        for (const char C : Line)
            if (static_cast<unsigned char>(C) < 0x20) Fail("a control character in a line of the library's", Line);
}

void Show(const scope::FeedState &State)
{
    // The narrowest timebase keeps each run short; the replay's own bounds do the rest.
    for (const scope::FeedBoard &B : State.Boards) {
        const scope::View V = scope::MakeView(B, State.Present, 0, {});
        if (V.End < V.Start) Fail("a window that ends before it starts", std::to_string(V.Start));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0) return 0;
    const std::size_t Kept = std::min<std::size_t>(Data[0] % (sizeof(feed::Header) + 1), Size - 1);
    ++Data;
    --Size;
    // A sound header's first Kept bytes, then the input, spread over a feed's size.
    std::vector<std::byte> Bytes(Size > 4096 ? Size : feed::TotalSize);
    const feed::Header H = SoundHeader();
    std::memcpy(Bytes.data(), &H, sizeof H);
    std::memcpy(Bytes.data() + Kept, Data, std::min(Size, Bytes.size() - Kept));
    if (Size < 64) Bytes.resize(std::min(Bytes.size(), Kept + Size));
    // The input's end over the library's lines too, after the ring, as far as the
    // feed reaches.
    if (Bytes.size() >= feed::TotalSize) {
        const std::size_t Tail = std::min<std::size_t>(Size, sizeof(feed::SaidLines));
        std::memcpy(Bytes.data() + feed::SaidOffset, Data + Size - Tail, Tail);
    }

    scope::FeedState State;
    const std::string Fault = scope::ReadSnapshot(Bytes, feed::OwnUser(), State);
    if (Fault.find('\n') != std::string::npos) Fail("a message of more than one line", Fault);
    if (Fault.empty()) {
        Check(State);
        CheckSaid(State);
        Show(State);
    }

    scope::FeedReader Reader;
    if (!Reader.Attach(Bytes).empty()) return 0;
    std::string Live;
    Reader.Poll(Live);
    // The writer moves on: the ring's count and the sequence change, and the bytes
    // behind the header take the input again, shifted.
    if (Bytes.size() >= sizeof(feed::Header)) {
        auto &Shared = *reinterpret_cast<feed::Header *>(Bytes.data());
        Shared.Sequence += 2;
        Shared.EventCount += Size % 7;
        Shared.SnapshotEvents += Size % 3;
        for (std::size_t I = sizeof(feed::Header); I < Bytes.size() && I - sizeof(feed::Header) < Size; ++I)
            Bytes[I] ^= static_cast<std::byte>(Data[(I * 31) % Size]);
    }
    Reader.Poll(Live);
    if (Live.find('\n') != std::string::npos) Fail("a live message of more than one line", Live);
    Check(Reader.State());
    CheckSaid(Reader.State());
    return 0;
}
