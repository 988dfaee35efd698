// The simulated board library: the four device calls over the board list, with the
// journal of every call. Each plugged-in board runs its counters on board time,
// which follows a monotonic clock from the library's first call (or, for tests, a
// clock that they advance themselves); a call takes effect at the board time it is
// made. Nothing is done as the library loads: its settings are read, its boards
// made and its journal, capture and feed opened at the first call, so that a
// program's start-up pays for none of it before its main. With a capture file set,
// every call that programs a counter leaves that file holding the board's outputs
// around the call. With a feed named, every board and every call that programs a
// counter is published for tools in other processes. With the maker's library named
// (BREMMEL_FORWARD), every call goes to it and its answer comes back unchanged; the
// boards it answers for are emulated alongside, so that the journal, the capture and
// the feed follow the real board.
#include "Board.h"
#include "BoardList.h"
#include "Capture.h"
#include "Feed.h"
#include "Files.h"
#include "Forward.h"
#include "Simulator.h"
#include "device/Bremmel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace bremmel {
namespace {

constexpr std::uint32_t HighestMode = 5;
// A board list file larger than this is not a board list.
constexpr std::size_t LargestBoardFile = 1 << 20;
// The maker's library once the library has ended, still loaded.
const MakersLibrary *KeptToTheEnd = nullptr;

struct PluggedBoard {
    BoardEntry Entry;
    std::array<CounterProgramming, CountersPerBoard> Counters{};
    Board Model;
    std::uint64_t Time = 0;      // the board time the model has reached
    std::uint64_t PlugTime = 0;  // the board time at which the model started
    // While capturing: the outputs over the last cycle, for the part of a capture
    // that comes before its call.
    Trace History;
    bool HistoryValid = false;
};

class Library {
public:
    Library()
    {
        if (auto Forward = FromEnvironment("BREMMEL_FORWARD", Holds::Path)) {
            if (FromEnvironment("BREMMEL_BOARDS", Holds::Text))
                Say("BREMMEL_BOARDS is ignored: every call goes to the maker's library (BREMMEL_FORWARD)");
            StartForwarding(*Forward);
        } else {
            ReadBoardSetting();
        }
        if (auto Journal = FromEnvironment("BREMMEL_JOURNAL", Holds::Path)) OpenJournal(*Journal);
        if (auto Capture = FromEnvironment("BREMMEL_CAPTURE", Holds::Path); Capture && !Capture->empty())
            CapturePath = Capture;
        if (auto Feed = FromEnvironment("BREMMEL_FEED", Holds::Text)) {
            if (const std::string Fault = SetFeed(*Feed); !Fault.empty())
                Say("BREMMEL_FEED: " + Fault + "; running without a feed");
        }
    }
    ~Library()
    {
        CloseJournal();
        // The maker's library stays loaded to the process's end: unloading it here
        // would run inside the loader's lock on Windows, and after its own exit
        // handlers on Linux.
        KeptToTheEnd = Maker.release();
    }

    // Passes every later call to the maker's library at Path. One that is refused is
    // said, and then no board is seen at all: the user asked for the real board, and
    // a simulated one in its place would mislead.
    std::string StartForwarding(const std::string &Path)
    {
        std::string Fault;
        Maker = MakersLibrary::Load(Path, OwnCalls, Fault);
        if (!Maker) Say("BREMMEL_FORWARD: " + Fault + "; no board is seen");
        Setting = "";  // no simulated board, whatever happens
        LastError.clear();
        LastWarnings.clear();
        BoardFileIsSpecial = false;
        Replug({});
        if (Feed) Feed->SetForwarded(Maker != nullptr);
        return Fault;
    }
    void StopForwarding()
    {
        Maker.reset();
        Replug({});
        if (Feed) Feed->SetForwarded(false);
        ReadBoardSetting();
    }
    const MakersLibrary *Forwarding() const { return Maker.get(); }
    // A forwarded call that was said to be late, back: the journal says it too, in a
    // line of its own after the call's (which began before the call).
    void SaidLate(const char *Call) { Late = Call; }
    void JournalLate()
    {
        if (!Late) return;
        Log((std::string("the maker's library has not answered ") + Late + " for 2 s").c_str());
        Late = nullptr;
    }

    // While forwarding: the emulated board for a call the maker's library took on
    // DeviceIndex, plugged in at its first such call. The default index is taken as
    // the lowest index seen, or 0 before any, as the simulated boards' default is.
    PluggedBoard *Answered(std::uint32_t DeviceIndex)
    {
        if (PluggedBoard *Known = Find(DeviceIndex)) return Known;
        const std::uint32_t Index = DeviceIndex == DefaultDeviceIndex ? 0 : DeviceIndex;
        if (Index > HighestBoardIndex) return nullptr;
        std::vector<BoardEntry> Entries;
        for (const PluggedBoard &B : Boards) Entries.push_back(B.Entry);
        Entries.push_back({Index, 0, {}});
        Replug(std::move(Entries));
        return Find(Index);
    }
    // While forwarding: the boards of the maker's GetDevices mask, each keeping what
    // it was told when it was known before.
    void Listed(std::uint32_t Mask)
    {
        std::vector<BoardEntry> Entries;
        bool Same = true;
        for (std::uint32_t Index = 0; Index <= HighestBoardIndex; ++Index) {
            if (!(Mask & (1u << Index))) continue;
            const PluggedBoard *Known = Find(Index);
            Same = Same && Known;
            Entries.push_back(Known ? Known->Entry : BoardEntry{Index, 0, {}});
        }
        if (!Same || Entries.size() != Boards.size()) Replug(std::move(Entries));
    }
    // While forwarding: what a successful QueryDeviceInfo said of its board.
    void Described(PluggedBoard &B, const std::uint32_t *PID, std::optional<std::string> Name)
    {
        bool Changed = false;
        if (PID && B.Entry.ProductId != *PID) {
            B.Entry.ProductId = *PID;
            Changed = true;
        }
        if (Name && B.Entry.Name != *Name) {
            B.Entry.Name = std::move(*Name);
            Changed = true;
        }
        if (Changed) PublishBoards();
    }

    // Replaces the feed, or ends it with nullopt; returns the fault, or nothing.
    std::string SetFeed(const std::optional<std::string> &Name)
    {
        Feed.reset();
        std::string Fault;
        if (Name) Feed = feed::Writer::Open(*Name, Fault);
        if (Feed) Feed->SetForwarded(Maker != nullptr);
        PublishClock();
        PublishBoards();
        return Fault;
    }
    void Published(const PluggedBoard &B, unsigned Counter, unsigned Mode, std::optional<std::uint16_t> Count)
    {
        if (!Feed) return;
        Feed->Programmed(B.Entry.Index, {B.Time, Counter, Mode, Count.has_value(), Count.value_or(0)});
        CheckFeed();
    }
    // A feed whose object was cut short under it ends, said once; the program goes on.
    void CheckFeed()
    {
        if (!Feed || !Feed->Faulted()) return;
        Say("BREMMEL_FEED: " + Feed->Broken() + "; the feed stops, and the program runs on without it");
        Feed.reset();
    }

    std::mutex Mutex;

    void SetBoardList(const std::optional<std::string> &NewSetting)
    {
        if (Maker) return;  // the maker's library says which boards there are
        Setting = NewSetting;
        LastError.clear();
        LastWarnings.clear();
        BoardFileIsSpecial = false;
        ReadBoardList();
    }

    // A board list file is read again at every GetDevices, so that editing it plugs
    // and unplugs boards while the program runs; a FIFO, pipe or device is read once.
    std::uint32_t GetDevices()
    {
        if (Setting && Setting->starts_with('@') && !BoardFileIsSpecial) ReadBoardList();
        std::uint32_t Mask = 0;
        for (const PluggedBoard &Plugged : Boards) Mask |= 1u << Plugged.Entry.Index;
        return Mask;
    }

    // The default index names the plugged-in board with the lowest index.
    PluggedBoard *Find(std::uint32_t DeviceIndex)
    {
        if (DeviceIndex == DefaultDeviceIndex) return Boards.empty() ? nullptr : &Boards.front();
        auto Found = std::find_if(Boards.begin(), Boards.end(),
                                  [&](const PluggedBoard &B) { return B.Entry.Index == DeviceIndex; });
        return Found == Boards.end() ? nullptr : &*Found;
    }

    void OpenJournal(const std::string &Path)
    {
        if (const std::string Fault = Journal.Open(Path); !Fault.empty()) Say("BREMMEL_JOURNAL: " + Fault);
        JournalFaultSaid = false;
        Missing = 0;
    }
    void CloseJournal() { Journal.Close(); }

    bool Journalling() const { return Journal.IsOpen() || Recording; }
    bool Capturing() const { return CapturePath.has_value(); }
    // Before a call goes to the maker's library: the start of its line, the call and
    // its arguments, so that a call that never comes back (the maker's library ended
    // the process) is still named, as the journal's last line, without its end.
    // Returns how much of the line is in the journal, for its Log.
    std::size_t BeginLine(std::string_view Head)
    {
        if (!Journal.IsOpen() || !(Missing > 0 ? Put(Head, 0) : Journal.Begin(Head))) return 0;
        return Head.size();
    }
    // The line and its end go out in one write (after its start, for a forwarded
    // call), the journal being unbuffered, and a line goes in whole or not at all.
    // The calls whose lines could not be written are counted, and the next line that
    // can be is preceded by one saying how many are missing there. A journal that
    // cannot be written is said once; the program goes on without it.
    void Log(const char *Line, std::size_t Started = 0)
    {
        if (!Journal.IsOpen()) {
        } else if (Missing == 0 && Started == 0) {
            char Whole[160];
            const std::size_t Size = std::min(std::strlen(Line), sizeof Whole - 2);
            std::copy_n(Line, Size, Whole);
            Whole[Size] = '\n';
            if (const std::string Fault = Journal.Write({Whole, Size + 1}); !Fault.empty()) {
                ++Missing;
                Said(Fault);
            }
        } else if (const std::size_t Size = std::strlen(Line);
                   !(Started <= Size && Put({Line + Started, Size - Started}, Started, true))) {
            ++Missing;
        }
        if (Recording) Recorded.emplace_back(Line);
    }

    std::uint64_t Now() const
    {
        if (Manual) return ManualTime;
        const auto Elapsed = std::chrono::steady_clock::now() - PowerUp;
        const auto Ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count() / 100;
        return static_cast<std::uint64_t>(Ticks) + Offset;
    }
    void UseManualClock(bool On)
    {
        if (On == Manual) return;
        const std::uint64_t Current = Now();
        Manual = On;
        // Back on the monotonic clock, board time goes on from where the tests left it.
        if (!On) Offset += Current - Now();
        ManualTime = Current;
        PublishClock();
    }
    void AdvanceClock(std::uint64_t Ticks)
    {
        if (Manual) ManualTime += Ticks;
        if (Manual) PublishClock();
    }

    void SetCapture(const std::optional<std::string> &Path)
    {
        CapturePath = Path && !Path->empty() ? Path : std::nullopt;
        CaptureFault.clear();
        LeftoversRemoved = false;
        for (PluggedBoard &B : Boards) B.HistoryValid = false;
    }

    // Brings a board to the present. Its model moves each counter only when a call
    // programs it or something reads the board, so this costs little however long
    // the board has run since.
    void CatchUp(PluggedBoard &B)
    {
        const std::uint64_t Current = std::max(Now(), B.Time);
        if (!CapturePath) {
            B.Model.Advance(Current - B.Time);
            B.Time = Current;
            B.HistoryValid = false;
            return;
        }
        // While capturing, the last cycle is stepped pulse by pulse and kept.
        if (!B.HistoryValid || Current - B.Time >= CaptureTicksBefore) {
            if (Current - B.Time > CaptureTicksBefore) {
                B.Model.Advance(Current - CaptureTicksBefore - B.Time);
                B.Time = Current - CaptureTicksBefore;
            }
            B.History = Trace{B.Time, B.Model.Outputs(), {}, B.Time};
            B.HistoryValid = true;
        }
        RecordTicks(B.Model, B.Time, Current - B.Time, B.History);
        B.Time = Current;
        B.History.DropBefore(Current > CaptureTicksBefore ? Current - CaptureTicksBefore : 0);
    }

    // After a call has programmed a counter of B at B.Time: what the board does from
    // there on is run on a copy, so that the board itself stays at the present.
    void WriteCapture(PluggedBoard &B, const char *Call, unsigned Mode, std::optional<std::uint16_t> Count)
    {
        B.History.Record(B.Time, B.Model.Outputs());
        Trace Capture = B.History;
        Board Ahead = B.Model;
        RecordTicks(Ahead, B.Time, CaptureTicksAfter(Mode, Count), Capture);
        char Comment[256];
        std::snprintf(Comment, sizeof Comment,
                      "board %" PRIu32 ", OUT0 to OUT14 around \"%s\" at board tick %" PRIu64 " (time %" PRIu64
                      " here); time 0 is board tick %" PRIu64,
                      B.Entry.Index, Call, B.Time, B.Time - Capture.Start, Capture.Start);
        // The replacements a killed program left are removed at the first capture.
        const WriteOutcome Wrote = WriteWhole(*CapturePath, FormatVcd(Capture, Comment), !LeftoversRemoved);
        LeftoversRemoved = true;
        // A fault is said when it is new: the same one at every call (a folder removed)
        // would bury everything else; once a capture is written, the next is said again.
        if (!Wrote.Fault.empty() && Wrote.Fault != CaptureFault) Say("BREMMEL_CAPTURE: " + Wrote.Fault);
        CaptureFault = Wrote.Fault;
        // A reader that took nothing for 2 s would cost every later call as much.
        if (Wrote.Lasting) CapturePath.reset();
    }

    std::uint64_t Calls = 0;
    bool Recording = false;
    std::vector<std::string> Recorded;

    // This library's own four calls, which a forwarded call must never reach again.
    static constexpr DeviceCalls OwnCalls{::GetDevices, ::QueryDeviceInfo, ::CTR_8254Mode, ::CTR_8254ModeLoad};

private:
    // Writes Text (with the end of its line when Ends) after the line of the calls
    // missing so far, if any, all of it or none, and returns whether it went in; Before
    // is how much of the line went in already, taken back with it on a fault.
    bool Put(std::string_view Text, std::size_t Before, bool Ends = false)
    {
        char Whole[256];
        std::size_t Size = 0;
        if (Missing > 0 && Before == 0)
            Size = static_cast<std::size_t>(std::snprintf(
                Whole, sizeof Whole, "# %" PRIu64 " call%s missing here: the journal could not be written\n", Missing,
                Missing == 1 ? "" : "s"));
        const std::size_t Taken = std::min(Text.size(), sizeof Whole - 1 - Size);
        std::copy_n(Text.data(), Taken, Whole + Size);
        Size += Taken;
        if (Ends) Whole[Size++] = '\n';
        const std::string Fault = Journal.Write({Whole, Size}, Before);
        if (Fault.empty()) {
            if (Before == 0) Missing = 0;
            return true;
        }
        Said(Fault);
        return false;
    }
    void Said(const std::string &Fault)
    {
        if (!JournalFaultSaid) Say("BREMMEL_JOURNAL: " + Fault);
        JournalFaultSaid = true;
    }

    void ReadBoardSetting()
    {
        // A list's names are text in the system code page; after '@' comes a path.
        Setting = FromEnvironment("BREMMEL_BOARDS", Holds::Text);
        if (Setting && Setting->starts_with('@')) Setting = FromEnvironment("BREMMEL_BOARDS", Holds::Path);
        LastError.clear();
        LastWarnings.clear();
        BoardFileIsSpecial = false;
        ReadBoardList();
    }

    void PublishClock()
    {
        const auto Load = std::chrono::duration_cast<std::chrono::nanoseconds>(PowerUp.time_since_epoch()).count();
        if (Feed) Feed->SetClock(Manual, ManualTime, Load - static_cast<std::int64_t>(Offset) * 100);
        CheckFeed();
    }
    void PublishBoards()
    {
        if (!Feed) return;
        std::vector<feed::PublishedBoard> List;
        for (const PluggedBoard &B : Boards)
            List.push_back({B.Entry.Index, B.Entry.ProductId, B.Entry.Name, B.PlugTime});
        Feed->SetBoards(List);
        CheckFeed();
    }

    void ReadBoardList()
    {
        BoardList List;
        std::string Source = "BREMMEL_BOARDS";  // every line says what it is about
        if (!Setting) {
            List.Boards.push_back({0, CompatibleProductID, "Korvalt"});
        } else if (*Setting == "@") {
            List.Error = "no file named after \"@\"";
        } else if (Setting->starts_with('@')) {
            List = ReadBoardFile(Setting->substr(1), BoardFileIsSpecial);
            Source += ": " + Setting->substr(1);
        } else {
            List = ParseInlineBoardList(*Setting);
        }
        // Said once for each new fault or warning, not at every read of the same file.
        if (!List.Error.empty()) {
            if (List.Error != LastError) Say(Source + ": " + List.Error);
            List.Boards.clear();
        }
        if (List.Warnings != LastWarnings)
            for (const std::string &Warning : List.Warnings) Say(Source + ": " + Warning);
        LastError = List.Error;
        LastWarnings = std::move(List.Warnings);
        Replug(std::move(List.Boards));
    }

    // Names from a file that says it is Unicode text go out in the system code page,
    // as those of every other list.
    static BoardList ReadBoardFile(const std::string &Path, bool &Special)
    {
        FileText Read = ReadWhole(Path, LargestBoardFile);
        Special = Read.Special;
        if (!Read.Fault.empty()) return {{}, Read.Fault, {}};
        if (Read.Text.size() > LargestBoardFile) return {{}, "the file is larger than 1 MiB", {}};
        BoardList List = ParseBoardFile(Read.Text);
        if (List.Unicode)
            for (BoardEntry &Board : List.Boards) Board.Name = SystemText(Board.Name);
        return List;
    }

    // A board that stays plugged in keeps its counters; a new one starts at the
    // present with its counters as at power-up.
    void Replug(std::vector<BoardEntry> Entries)
    {
        std::sort(Entries.begin(), Entries.end(), [](auto &A, auto &B) { return A.Index < B.Index; });
        std::vector<PluggedBoard> Next;
        Next.reserve(Entries.size());
        for (BoardEntry &Entry : Entries) {
            PluggedBoard *Old = Find(Entry.Index);
            if (Old && Old->Entry.ProductId == Entry.ProductId) {
                Next.push_back(std::move(*Old));
                Next.back().Entry = std::move(Entry);
            } else {
                Next.push_back({});
                Next.back().Entry = std::move(Entry);
                Next.back().Time = Next.back().PlugTime = Now();
            }
        }
        Boards = std::move(Next);
        PublishBoards();
    }

    // Board time runs from here, the first call, as a real board's counters run from
    // power-up; set before the constructor's body reads the settings.
    const std::chrono::steady_clock::time_point PowerUp = std::chrono::steady_clock::now();
    std::optional<std::string> Setting;
    std::vector<PluggedBoard> Boards;  // by ascending index
    std::optional<std::string> CapturePath;
    std::string CaptureFault;       // the last capture's fault, said once
    bool LeftoversRemoved = false;  // beside the capture, at its first write
    bool Manual = false;
    std::uint64_t ManualTime = 0;
    std::uint64_t Offset = 0;
    std::string LastError;
    std::vector<std::string> LastWarnings;
    bool BoardFileIsSpecial = false;  // read once, and kept
    AppendFile Journal;
    bool JournalFaultSaid = false;
    std::uint64_t Missing = 0;             // calls since the journal's last line that are not in it
    std::unique_ptr<feed::Writer> Feed;    // none unless BREMMEL_FEED names one
    std::unique_ptr<MakersLibrary> Maker;  // none unless BREMMEL_FORWARD names one that loaded
    const char *Late = nullptr;            // a forwarded call said to be late, for the journal
};

Library &TheLibrary()
{
    static Library Instance;
    return Instance;
}

// The library, held by the calling thread for as long as Lock lives: every call
// into the library, and every test-interface function, takes it whole.
struct Held {
    Library &Lib;
    std::unique_lock<std::mutex> Lock;
};

Held Hold()
{
    Library &Lib = TheLibrary();
    return {Lib, std::unique_lock(Lib.Mutex)};
}

// The library held for one of the four calls, or nothing when this thread is inside
// a call of the maker's library, which holds it already: the maker's library called
// back (MakersLibrary::CalledBack). The lock is tried first, so that a call that
// finds it free pays for nothing more; the mutex is a POSIX thread's (glibc's, and
// winpthreads' in the Windows build), whose trylock answers at once when the mutex is
// locked "by any thread, including the current thread".
[[gnu::always_inline]] inline std::optional<Held> HoldForCall()
{
    Library &Lib = TheLibrary();
    std::unique_lock Lock(Lib.Mutex, std::try_to_lock);
    if (!Lock.owns_lock()) [[unlikely]] {
        if (MakersLibrary::CalledBack()) return std::nullopt;
        Lock.lock();
    }
    return Held{Lib, std::move(Lock)};
}

// A journal line's pointer argument: '*' when given, '-' when null.
char PointerMark(const void *Pointer)
{
    return Pointer ? '*' : '-';
}

// A forwarded call's field in its journal line: the time the maker's library took,
// " in 153.2 us". Written by hand, as a printf of it would cost more than the rest
// of the library's work on the call.
// At is where the line's text ends, End the last byte of its buffer.
void AppendTook(char *At, char *const End, std::optional<std::chrono::nanoseconds> Took)
{
    if (!Took) return;
    const auto Nanoseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(Took->count(), 0));
    constexpr std::string_view In = " in ", Unit = " us";
    if (End - At < static_cast<std::ptrdiff_t>(In.size() + 20 + 2 + Unit.size())) return;
    At = std::copy(In.begin(), In.end(), At);
    At = std::to_chars(At, End, Nanoseconds / 1000).ptr;
    *At++ = '.';
    *At++ = static_cast<char>('0' + Nanoseconds % 1000 / 100);
    At = std::copy(Unit.begin(), Unit.end(), At);
    *At = '\0';
}
void AppendTook(char *Line, std::size_t Size, std::optional<std::chrono::nanoseconds> Took)
{
    AppendTook(Line + std::strlen(Line), Line + Size - 1, Took);
}

// Runs Call on the maker's library as its call Name, timed. A call that was said
// to be late (2 s without an answer) says so in the journal once it is back.
template <typename Call>
std::uint32_t Timed(Library &Lib, const char *Name, std::optional<std::chrono::nanoseconds> &Took, Call &&Forwarded)
{
    std::chrono::nanoseconds Time{};
    bool Late = false;
    const std::uint32_t Status = Lib.Forwarding()->Run(Name, Time, Late, Forwarded);
    Took = Time;
    if (Late) Lib.SaidLate(Name);
    return Status;
}

// A call into this library from inside a call of the maker's library (HoldForCall),
// which would wait for ever for the lock its own outer call holds: refused with
// Status, and said once.
[[gnu::cold, gnu::noinline]] std::uint32_t RefuseCallBack(std::uint32_t Status)
{
    static std::atomic<bool> Said{false};
    if (!Said.exchange(true)) Say("BREMMEL_FORWARD: the maker's library called back into the simulated one");
    return Status;
}

// Writes the call as the journal and the capture show it into Line, up to its
// status, and returns its end. Written digit by digit rather than through printf,
// which costs a slider move more than the rest of the call where the program runs in
// a browser.
char *DescribeProgramming(char (&Line)[160], std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                          std::uint32_t CounterIndex, std::uint32_t Mode, std::optional<std::uint16_t> Count)
{
    char *const End = Line + sizeof Line - 1;
    const std::string_view Name = Count ? "CTR_8254ModeLoad" : "CTR_8254Mode";
    char *At = std::copy(Name.begin(), Name.end(), Line);
    for (const std::uint32_t Argument : {DeviceIndex, BlockIndex, CounterIndex, Mode}) {
        *At++ = ' ';
        At = std::to_chars(At, End, Argument).ptr;
    }
    if (Count) {
        *At++ = ' ';
        At = std::to_chars(At, End, *Count).ptr;
    }
    return At;
}

std::uint32_t Program(std::uint32_t DeviceIndex, std::uint32_t BlockIndex, std::uint32_t CounterIndex,
                      std::uint32_t Mode, std::optional<std::uint16_t> Count)
{
    auto Holding = HoldForCall();
    if (!Holding) [[unlikely]]
        return RefuseCallBack(StatusMakersFault);
    Library &Lib = Holding->Lib;
    ++Lib.Calls;
    std::uint32_t Status = 0;
    std::optional<std::chrono::nanoseconds> Took;
    const bool Emulable = BlockIndex == 0 && CounterIndex < CountersPerBoard && Mode <= HighestMode;
    char Line[160];
    char *Call = nullptr;            // where the call's description ends in Line, once made
    std::size_t Begun = 0;           // how much of its line is in the journal before the call
    PluggedBoard *Target = nullptr;  // the board whose emulation takes the call
    if (const MakersLibrary *Maker = Lib.Forwarding()) {
        if (Lib.Journalling()) {
            Call = DescribeProgramming(Line, DeviceIndex, BlockIndex, CounterIndex, Mode, Count);
            Begun = Lib.BeginLine({Line, static_cast<std::size_t>(Call - Line)});
        }
        Status = Timed(Lib, Count ? "CTR_8254ModeLoad" : "CTR_8254Mode", Took, [&] {
            return Count ? Maker->Calls().CTR_8254ModeLoad(DeviceIndex, BlockIndex, CounterIndex, Mode, *Count)
                         : Maker->Calls().CTR_8254Mode(DeviceIndex, BlockIndex, CounterIndex, Mode);
        });
        // What the real board took, its emulation follows, as far as it can.
        if (Status == 0 && Emulable) Target = Lib.Answered(DeviceIndex);
    } else {
        Target = Lib.Find(DeviceIndex);
        if (!Target) {
            Status = StatusNoDevice;
        } else if (!Emulable) {
            Status = StatusBadArgument;
            Target = nullptr;
        }
    }
    if (Target) {
        Target->Counters[CounterIndex] = {Mode, Count};
        Lib.CatchUp(*Target);
        Target->Model.Program(CounterIndex, Mode, Count);
        Lib.Published(*Target, CounterIndex, Mode, Count);
    }
    if (Lib.Journalling() || (Target && Lib.Capturing())) {
        if (!Call) Call = DescribeProgramming(Line, DeviceIndex, BlockIndex, CounterIndex, Mode, Count);
        constexpr std::string_view Arrow = " -> ";
        char *At = std::copy(Arrow.begin(), Arrow.end(), Call);
        At = std::to_chars(At, Line + sizeof Line - 1, Status).ptr;
        *At = '\0';
        AppendTook(At, Line + sizeof Line - 1, Took);
        if (Lib.Journalling()) {
            Lib.Log(Line, Begun);
            Lib.JournalLate();
        }
        if (Target && Lib.Capturing()) {
            // The call as the journal shows it, without its status.
            *Call = '\0';
            Lib.WriteCapture(*Target, Line, Mode, Count);
        }
    }
    return Status;
}

}  // namespace

namespace sim {

void SetBoardList(const std::optional<std::string> &Setting)
{
    auto [Lib, Lock] = Hold();
    Lib.SetBoardList(Setting);
}

std::optional<CounterProgramming> Programming(std::uint32_t Index, unsigned Counter)
{
    auto [Lib, Lock] = Hold();
    const auto *Plugged = Index <= HighestBoardIndex ? Lib.Find(Index) : nullptr;
    if (!Plugged || Counter >= CountersPerBoard) return std::nullopt;
    return Plugged->Counters[Counter];
}

std::string SetFeed(const std::optional<std::string> &Name)
{
    auto [Lib, Lock] = Hold();
    return Lib.SetFeed(Name);
}

std::string SetForward(const std::optional<std::string> &Path)
{
    auto [Lib, Lock] = Hold();
    if (Path) return Lib.StartForwarding(*Path);
    Lib.StopForwarding();
    return {};
}

void UseManualClock(bool On)
{
    auto [Lib, Lock] = Hold();
    Lib.UseManualClock(On);
}

void AdvanceClock(std::uint64_t Ticks)
{
    auto [Lib, Lock] = Hold();
    Lib.AdvanceClock(Ticks);
}

std::uint64_t BoardTime()
{
    auto [Lib, Lock] = Hold();
    return Lib.Now();
}

std::optional<std::uint16_t> Outputs(std::uint32_t Index)
{
    auto [Lib, Lock] = Hold();
    auto *Plugged = Index <= HighestBoardIndex ? Lib.Find(Index) : nullptr;
    if (!Plugged) return std::nullopt;
    Lib.CatchUp(*Plugged);
    return Plugged->Model.Outputs();
}

void SetCapture(const std::optional<std::string> &Path)
{
    auto [Lib, Lock] = Hold();
    Lib.SetCapture(Path);
}

std::uint64_t CallCount()
{
    auto [Lib, Lock] = Hold();
    return Lib.Calls;
}

void SetJournal(const std::optional<std::string> &Path)
{
    auto [Lib, Lock] = Hold();
    if (Path)
        Lib.OpenJournal(*Path);
    else
        Lib.CloseJournal();
}

void RecordCalls(bool Record)
{
    auto [Lib, Lock] = Hold();
    Lib.Recording = Record;
    if (!Record) Lib.Recorded.clear();
}

std::vector<std::string> TakeRecordedCalls()
{
    auto [Lib, Lock] = Hold();
    return std::exchange(Lib.Recorded, {});
}

}  // namespace sim
}  // namespace bremmel

using namespace bremmel;

extern "C" BREMMEL_API std::uint32_t GetDevices(void)
{
    auto Holding = HoldForCall();
    if (!Holding) [[unlikely]]
        return RefuseCallBack(0);
    Library &Lib = Holding->Lib;
    ++Lib.Calls;
    std::uint32_t Mask = 0;
    std::optional<std::chrono::nanoseconds> Took;
    std::size_t Begun = 0;
    if (const MakersLibrary *Maker = Lib.Forwarding()) {
        if (Lib.Journalling()) Begun = Lib.BeginLine("GetDevices");
        Mask = Timed(Lib, "GetDevices", Took, [&] { return Maker->Calls().GetDevices(); });
        Lib.Listed(Mask);
    } else {
        Mask = Lib.GetDevices();
    }
    if (Lib.Journalling()) {
        char Line[80];
        std::snprintf(Line, sizeof Line, "GetDevices -> 0x%08" PRIX32, Mask);
        AppendTook(Line, sizeof Line, Took);
        Lib.Log(Line, Begun);
        Lib.JournalLate();
    }
    return Mask;
}

extern "C" BREMMEL_API std::uint32_t QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID,
                                                     std::uint32_t *NameSize, char *Name, void *Extra1, void *Extra2)
{
    auto Holding = HoldForCall();
    if (!Holding) [[unlikely]]
        return RefuseCallBack(StatusMakersFault);
    Library &Lib = Holding->Lib;
    ++Lib.Calls;
    const std::optional<std::uint32_t> Capacity = NameSize ? std::optional(*NameSize) : std::nullopt;
    std::uint32_t Status = 0;
    std::optional<std::chrono::nanoseconds> Took;
    char Line[128];
    int Head = 0;
    std::size_t Begun = 0;
    if (Lib.Journalling()) {
        char Size[16] = "-";
        if (Capacity) std::snprintf(Size, sizeof Size, "%" PRIu32, *Capacity);
        Head = std::snprintf(Line, sizeof Line, "QueryDeviceInfo %" PRIu32 " %c %s %c %c %c", DeviceIndex,
                             PointerMark(PID), Size, PointerMark(Name), PointerMark(Extra1), PointerMark(Extra2));
    }
    if (const MakersLibrary *Maker = Lib.Forwarding()) {
        if (Lib.Journalling()) Begun = Lib.BeginLine({Line, static_cast<std::size_t>(Head)});
        std::chrono::nanoseconds Time{};
        bool Late = false;
        Status = Maker->QueryDeviceInfo(DeviceIndex, PID, NameSize, Name, Extra1, Extra2, Time, Late);
        Took = Time;
        if (Late) Lib.SaidLate("QueryDeviceInfo");
        if (PluggedBoard *Board = Status == 0 ? Lib.Answered(DeviceIndex) : nullptr) {
            // The name as the board gave it, no further than the buffer and its end.
            std::optional<std::string> Said;
            if (Name && NameSize) {
                const std::string_view Bytes(Name, std::min(*NameSize, *Capacity));
                Said = std::string(Bytes.substr(0, Bytes.find('\0')));
            }
            Lib.Described(*Board, PID, std::move(Said));
        }
    } else if (const PluggedBoard *Target = Lib.Find(DeviceIndex); !Target) {
        Status = StatusNoDevice;
    } else if (Name && !NameSize) {
        Status = StatusBadArgument;  // a name buffer of unknown size cannot be written safely
    } else {
        const std::string &BoardName = Target->Entry.Name;
        if (PID) *PID = Target->Entry.ProductId;
        if (NameSize) {
            const std::uint32_t Length = static_cast<std::uint32_t>(std::min<std::size_t>(BoardName.size(), *Capacity));
            if (Name) {
                std::memcpy(Name, BoardName.data(), Length);
                if (Length < *Capacity) Name[Length] = '\0';
            }
            *NameSize = Length;
        }
    }
    if (Lib.Journalling()) {
        std::snprintf(Line + Head, sizeof Line - static_cast<std::size_t>(Head), " -> %" PRIu32, Status);
        AppendTook(Line, sizeof Line, Took);
        Lib.Log(Line, Begun);
        Lib.JournalLate();
    }
    return Status;
}

extern "C" BREMMEL_API std::uint32_t CTR_8254Mode(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                                  std::uint32_t CounterIndex, std::uint32_t Mode)
{
    return Program(DeviceIndex, BlockIndex, CounterIndex, Mode, std::nullopt);
}

extern "C" BREMMEL_API std::uint32_t CTR_8254ModeLoad(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                                      std::uint32_t CounterIndex, std::uint32_t Mode,
                                                      std::uint16_t LoadValue)
{
    return Program(DeviceIndex, BlockIndex, CounterIndex, Mode, LoadValue);
}
