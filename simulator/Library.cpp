// The simulated board library: the four device calls. Each call enters once, takes
// the library's lock, and is answered by one of two backends: the simulated boards
// of the board list, or the maker's library (BREMMEL_FORWARD), whose answer comes
// back unchanged while the boards it answers for are emulated alongside. Then the
// observers are told of the call and its answer: the feed (BREMMEL_FEED), the
// journal (BREMMEL_JOURNAL, and the lines kept for tests) and the capture
// (BREMMEL_CAPTURE); none of them changes what the program sees.
//
// Each plugged-in board runs its counters on board time, which follows a monotonic
// clock from the library's first call (or, for tests, a clock that they advance
// themselves); a call takes effect at the board time it is made. Nothing is done as
// the library loads: its settings are read, its boards made and its journal,
// capture and feed opened at the first call, so that a program's start-up pays for
// none of it before its main.
#include "Board.h"
#include "BoardList.h"
#include "Capture.h"
#include "Feed.h"
#include "Files.h"
#include "Forward.h"
#include "Said.h"
#include "Simulator.h"
#include "Text.h"
#include "device/Bremmel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bremmel {
namespace {

// A board list file larger than this is not a board list.
constexpr std::size_t LargestBoardFile = 1 << 20;
// The maker's library once the library has ended, still loaded.
const MakersLibrary *KeptToTheEnd = nullptr;

// The calls as the program made them.
struct CounterCall {
    std::uint32_t Device, Block, Counter, Mode;
    std::optional<std::uint16_t> Count;  // CTR_8254ModeLoad's, none for CTR_8254Mode

    const char *Name() const { return Count ? "CTR_8254ModeLoad" : "CTR_8254Mode"; }
    std::string_view NameView() const
    {
        using namespace std::string_view_literals;
        return Count ? "CTR_8254ModeLoad"sv : "CTR_8254Mode"sv;
    }
    // What an emulated board can take: the calls the simulated one answers with 0.
    bool Emulable() const { return Block == 0 && Counter < Board::CounterCount && Mode <= Board::HighestMode; }
};
struct InfoCall {
    std::uint32_t Device;
    std::uint32_t *PID, *NameSize;
    char *Name;
    void *Extra1, *Extra2;
    std::optional<std::uint32_t> Capacity;  // *NameSize as the call came in
};

struct PluggedBoard {
    BoardEntry Entry;
    std::array<CounterProgramming, Board::CounterCount> Counters{};
    Board Model;
    std::uint64_t Time = 0;      // the board time the model has reached
    std::uint64_t PlugTime = 0;  // the board time at which the model started
    // While capturing: the outputs over the last cycle, for the part of a capture
    // that comes before its call.
    Trace History;
    bool HistoryValid = false;
};

// What a backend answered: the call's result (a status, or GetDevices' mask); the
// time the maker's library took, for a forwarded call; and the board whose model
// took a call that programs a counter, if any did.
struct Answer {
    std::uint32_t Result = 0;
    std::optional<std::chrono::nanoseconds> Took;
    PluggedBoard *Board = nullptr;
};

// A journal line, the journal's one formatter: the head (the call and its
// arguments, known before the call, and the capture's name for it), then the
// answer. Written digit by digit rather than through printf, which costs a slider
// move more than the rest of the call where the program runs in a browser. The
// longest line (a forwarded CTR_8254ModeLoad) is about 110 bytes, the longest
// written at once (a line after the one saying how many are missing) about 200.
class CallLine {
public:
    CallLine &Text(std::string_view Words)
    {
        At = std::copy(Words.begin(), Words.end(), At);
        return *this;
    }
    // Each number in its own width, as to_chars writes a 32-bit one faster.
    template <typename Unsigned>
    CallLine &Number(Unsigned Value)
    {
        At = std::to_chars(At, Buffer + Capacity, Value).ptr;
        return *this;
    }
    template <typename Unsigned>
    CallLine &Argument(Unsigned Value)
    {
        *At++ = ' ';
        return Number(Value);
    }
    // A pointer argument: '*' when given, '-' when null.
    CallLine &Mark(const void *Pointer)
    {
        *At++ = ' ';
        *At++ = Pointer ? '*' : '-';
        return *this;
    }
    // A device mask as eight hexadecimal digits: "0x0000000B".
    CallLine &Mask(std::uint32_t Value)
    {
        static constexpr char Digits[] = "0123456789ABCDEF";
        At = Text("0x").At;
        for (int Shift = 28; Shift >= 0; Shift -= 4) *At++ = Digits[(Value >> Shift) & 15];
        return *this;
    }
    // A forwarded call's time, " in 153.2 us" (to the tenth below).
    CallLine &Took(std::optional<std::chrono::nanoseconds> Time)
    {
        if (!Time) return *this;
        const std::uint64_t Tenths = static_cast<std::uint64_t>(std::max<std::int64_t>(Time->count(), 0)) / 100;
        Text(" in ").Number(Tenths / 10);
        *At++ = '.';
        *At++ = static_cast<char>('0' + Tenths % 10);
        return Text(" us");
    }
    void EndHead() { HeadEnd = At; }

    bool Empty() const { return At == Buffer; }
    std::string_view Head() const { return {Buffer, static_cast<std::size_t>(HeadEnd - Buffer)}; }
    std::string_view Whole() const { return {Buffer, static_cast<std::size_t>(At - Buffer)}; }
    // The line with its end, for one write.
    std::string_view Ended()
    {
        *At = '\n';
        return {Buffer, static_cast<std::size_t>(At - Buffer) + 1};
    }

    // How much of the line is in the journal already: its head, before a forwarded
    // call.
    std::size_t Written = 0;

private:
    static constexpr std::size_t Capacity = 255;
    char Buffer[Capacity + 1];
    char *At = Buffer;
    char *HeadEnd = Buffer;
};

void HeadOf(CallLine &Line, const CounterCall &Call)
{
    Line.Text(Call.NameView()).Argument(Call.Device).Argument(Call.Block).Argument(Call.Counter).Argument(Call.Mode);
    if (Call.Count) Line.Argument(*Call.Count);
    Line.EndHead();
}
void HeadOf(CallLine &Line, const InfoCall &Call)
{
    Line.Text("QueryDeviceInfo").Argument(Call.Device).Mark(Call.PID);
    if (Call.Capacity)
        Line.Argument(*Call.Capacity);
    else
        Line.Text(" -");
    Line.Mark(Call.Name).Mark(Call.Extra1).Mark(Call.Extra2).EndHead();
}

// Board time, in input pulses: a monotonic clock's from power-up, or the tests'
// manual clock, which stands still until advanced.
class BoardClock {
public:
    std::uint64_t Now() const
    {
        if (Manual) return ManualTime;
        const auto Elapsed = std::chrono::steady_clock::now() - PowerUp;
        const auto Nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count();
        return static_cast<std::uint64_t>(Nanoseconds) / Board::TickNanoseconds + Offset;
    }
    void UseManual(bool On)
    {
        const std::uint64_t Current = Now();
        Manual = On;
        // Back on the monotonic clock, board time goes on from where the tests left it.
        if (!On) Offset += Current - Now();
        ManualTime = Current;
    }
    void Advance(std::uint64_t Ticks) { ManualTime += Ticks; }

    bool IsManual() const { return Manual; }
    std::uint64_t ManualNow() const { return ManualTime; }
    // The steady clock's time of board tick 0, in ns, for readers in other processes.
    std::int64_t Origin() const
    {
        const auto Load = std::chrono::duration_cast<std::chrono::nanoseconds>(PowerUp.time_since_epoch()).count();
        return Load - static_cast<std::int64_t>(Offset * Board::TickNanoseconds);
    }

private:
    // Board time runs from here, the first call, as a real board's counters run from
    // power-up.
    const std::chrono::steady_clock::time_point PowerUp = std::chrono::steady_clock::now();
    bool Manual = false;
    std::uint64_t ManualTime = 0;
    std::uint64_t Offset = 0;
};

// The boards plugged in, by ascending index: the simulated ones, or while
// forwarding the emulations of those the maker's library answered for.
class PluggedBoards {
public:
    // The default index names the plugged-in board with the lowest index.
    PluggedBoard *Find(std::uint32_t DeviceIndex)
    {
        if (DeviceIndex == DefaultDeviceIndex) return List.empty() ? nullptr : &List.front();
        auto Found =
            std::find_if(List.begin(), List.end(), [&](const PluggedBoard &B) { return B.Entry.Index == DeviceIndex; });
        return Found == List.end() ? nullptr : &*Found;
    }
    std::uint32_t Mask() const
    {
        std::uint32_t Mask = 0;
        for (const PluggedBoard &Plugged : List) Mask |= 1u << Plugged.Entry.Index;
        return Mask;
    }
    std::vector<BoardEntry> Entries() const
    {
        std::vector<BoardEntry> Entries;
        for (const PluggedBoard &B : List) Entries.push_back(B.Entry);
        return Entries;
    }
    std::vector<PluggedBoard> &All() { return List; }
    const std::vector<PluggedBoard> &All() const { return List; }

    // A board that stays plugged in keeps its counters; a new one starts at Now with
    // its counters as at power-up.
    void Replug(std::vector<BoardEntry> Entries, std::uint64_t Now)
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
                Next.back().Time = Next.back().PlugTime = Now;
            }
        }
        List = std::move(Next);
    }

private:
    std::vector<PluggedBoard> List;
};

// BREMMEL_BOARDS, or what a test set in its place, and the boards it lists. A
// board list file is read again at every GetDevices, so that editing it plugs and
// unplugs boards while the program runs; a FIFO, pipe or device is read once.
class SimulatedBoardList {
public:
    // As the environment has it. A list's names are text in the system code page;
    // after '@' comes a path.
    void FromEnvironment()
    {
        Set(bremmel::FromEnvironment("BREMMEL_BOARDS", Holds::Text));
        if (Value && Value->starts_with('@')) Value = bremmel::FromEnvironment("BREMMEL_BOARDS", Holds::Path);
    }
    // nullopt is "unset", the one default board; "" lists none.
    void Set(std::optional<std::string> NewValue)
    {
        Value = std::move(NewValue);
        LastError.clear();
        LastWarnings.clear();
        FileIsSpecial = false;
    }
    bool ReadAgain() const { return Value && Value->starts_with('@') && !FileIsSpecial; }

    // The boards listed. Each new fault or warning is said once, not at every read of
    // the same file; a list with a fault lists no board.
    std::vector<BoardEntry> Read()
    {
        BoardList List;
        std::string Source = "BREMMEL_BOARDS";  // every line says what it is about
        if (!Value) {
            List.Boards.push_back({0, CompatibleProductID, "Korvalt"});
        } else if (*Value == "@") {
            List.Error = "no file named after \"@\"";
        } else if (Value->starts_with('@')) {
            List = ReadFile(Value->substr(1), FileIsSpecial);
            Source += ": " + Value->substr(1);
        } else {
            List = ParseInlineBoardList(*Value);
        }
        if (!List.Error.empty()) {
            if (List.Error != LastError) Say(Source + ": " + List.Error);
            List.Boards.clear();
        }
        if (List.Warnings != LastWarnings)
            for (const std::string &Warning : List.Warnings) Say(Source + ": " + Warning);
        LastError = List.Error;
        LastWarnings = std::move(List.Warnings);
        return std::move(List.Boards);
    }

private:
    // Names from a file that says it is Unicode text go out in the system code page,
    // as those of every other list.
    static BoardList ReadFile(const std::string &Path, bool &Special)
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

    std::optional<std::string> Value;
    std::string LastError;
    std::vector<std::string> LastWarnings;
    bool FileIsSpecial = false;  // read once, and kept
};

// The feed's observer: the boards, board time and every call that programs a
// counter, published for tools in other processes.
class FeedPublisher {
public:
    // Replaces the feed, or ends it with nullopt; returns the fault, or nothing.
    std::string Open(const std::optional<std::string> &Name)
    {
        Writer.reset();
        std::string Fault;
        if (Name) Writer = feed::Writer::Open(*Name, Fault);
        return Fault;
    }
    void Forwarded(bool On)
    {
        if (Writer) Writer->SetForwarded(On);
    }
    void Clock(const BoardClock &Clock)
    {
        if (Writer) Writer->SetClock(Clock.IsManual(), Clock.ManualNow(), Clock.Origin());
        Check();
    }
    void Boards(const PluggedBoards &Boards)
    {
        if (!Writer) return;
        std::vector<feed::PublishedBoard> List;
        for (const PluggedBoard &B : Boards.All())
            List.push_back({B.Entry.Index, B.Entry.ProductId, B.Entry.Name, B.PlugTime});
        Writer->SetBoards(List);
        Check();
    }
    void Programmed(const PluggedBoard &B, const CounterCall &Call)
    {
        if (!Writer) return;
        Writer->Programmed(B.Entry.Index,
                           {B.Time, Call.Counter, Call.Mode, Call.Count.has_value(), Call.Count.value_or(0)});
        Check();
    }

private:
    // A feed whose object was cut short under it ends, said once; the program goes on.
    void Check()
    {
        if (!Writer || !Writer->Faulted()) return;
        Say("BREMMEL_FEED: " + Writer->Broken() + "; the feed stops, and the program runs on without it");
        Writer.reset();
    }

    std::unique_ptr<feed::Writer> Writer;  // none unless a feed is named
};

// The journal's observer: a line for every call, to the journal file and, for
// tests, kept in memory.
class JournalWriter {
public:
    bool On() const { return File.IsOpen() || Recording; }

    void Open(const std::string &Path)
    {
        Close();
        if (const std::string Fault = File.Open(Path); !Fault.empty()) Say("BREMMEL_JOURNAL: " + Fault);
        FaultSaid = false;
        Missing = 0;
    }
    void Close()
    {
        if (const std::string Fault = File.Close(); !Fault.empty()) Say("BREMMEL_JOURNAL: " + Fault);
    }

    // Before a call goes to the maker's library: the start of its line, the call and
    // its arguments, so that a call that never comes back (the maker's library ended
    // the process) is still named, as the journal's last line, without its end.
    void Begin(CallLine &Line)
    {
        const std::string_view Head = Line.Head();
        if (File.IsOpen() && (Missing > 0 ? Put(Head, 0) : File.Begin(Head))) Line.Written = Head.size();
    }
    // The call's line whole, and a line of its own after it when the maker's library
    // was said to be late (the call's line began before the call).
    void End(CallLine &Line)
    {
        Log(Line);
        if (!Late) return;
        CallLine Said;
        Said.Text("the maker's library has not answered ").Text(Late).Text(" for 2 s");
        Late = nullptr;
        Log(Said);
    }
    void SaidLate(const char *Call) { Late = Call; }

    bool Recording = false;
    std::vector<std::string> Recorded;

private:
    // The line and its end go out in one write (after its start, for a forwarded
    // call), the journal being unbuffered, and a line goes in whole or not at all.
    // The calls whose lines could not be written are counted, and the next line that
    // can be is preceded by one saying how many are missing there. A journal that
    // cannot be written is said once; the program goes on without it.
    void Log(CallLine &Line)
    {
        if (Recording) Recorded.emplace_back(Line.Whole());
        if (!File.IsOpen()) {
        } else if (Missing == 0 && Line.Written == 0) {
            if (const std::string Fault = File.Write(Line.Ended()); !Fault.empty()) {
                ++Missing;
                Said(Fault);
            }
        } else if (!Put(Line.Ended().substr(Line.Written), Line.Written)) {
            ++Missing;
        }
    }
    // Writes Text after the line of the calls missing so far, if any, all of it or
    // none, and returns whether it went in; Before is how much of the line went in
    // already, taken back with it on a fault.
    bool Put(std::string_view Text, std::size_t Before)
    {
        CallLine Whole;
        if (Missing > 0 && Before == 0)
            Text = Whole.Text("# ")
                       .Number(Missing)
                       .Text(Missing == 1 ? " call" : " calls")
                       .Text(" missing here: the journal could not be written\n")
                       .Text(Text)
                       .Whole();
        const std::string Fault = File.Write(Text, Before);
        if (Fault.empty()) {
            if (Before == 0) Missing = 0;
            return true;
        }
        Said(Fault);
        return false;
    }
    void Said(const std::string &Fault)
    {
        if (!FaultSaid) Say("BREMMEL_JOURNAL: " + Fault);
        FaultSaid = true;
    }

    AppendFile File;
    bool FaultSaid = false;
    std::uint64_t Missing = 0;   // calls since the journal's last line that are not in it
    const char *Late = nullptr;  // a forwarded call said to be late
};

// The capture's observer: after every call that programs a counter, the board's
// outputs around it, in the capture file.
class CaptureWriter {
public:
    bool On() const { return Path.has_value(); }
    void Set(const std::optional<std::string> &To, PluggedBoards &Boards)
    {
        Path = To && !To->empty() ? To : std::nullopt;
        Fault.clear();
        LeftoversRemoved = false;
        for (PluggedBoard &B : Boards.All()) B.HistoryValid = false;
    }

    // Brings a board to Now. Its model moves each counter only when a call programs
    // it or something reads the board, so this costs little however long the board
    // has run since; while capturing, the last cycle is stepped pulse by pulse and
    // kept, for the next capture.
    void BringToPresent(PluggedBoard &B, std::uint64_t Now) const
    {
        const std::uint64_t Current = std::max(Now, B.Time);
        if (!Path) {
            B.Model.Advance(Current - B.Time);
            B.Time = Current;
            B.HistoryValid = false;
            return;
        }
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

    // After Call (as the journal names it) programmed a counter of B at B.Time: what
    // the board does from there on is run on a copy, so that the board itself stays at
    // the present.
    void Programmed(PluggedBoard &B, std::string_view Call, const CounterCall &What)
    {
        B.History.Record(B.Time, B.Model.Outputs());
        Trace Capture = B.History;
        Board Ahead = B.Model;
        RecordTicks(Ahead, B.Time, CaptureTicksAfter(What.Mode, What.Count), Capture);
        const std::string Comment =
            "board " + std::to_string(B.Entry.Index) + ", OUT0 to OUT" + std::to_string(Board::CounterCount - 1) +
            " around " + Quoted(Call) + " at board tick " + std::to_string(B.Time) + " (time " +
            std::to_string(B.Time - Capture.Start) + " here); time 0 is board tick " + std::to_string(Capture.Start);
        // The replacements a killed program left are removed at the first capture.
        const WriteOutcome Wrote = WriteWhole(*Path, FormatVcd(Capture, Comment), !LeftoversRemoved);
        LeftoversRemoved = true;
        // A fault is said when it is new: the same one at every call (a folder removed)
        // would bury everything else; once a capture is written, the next is said again.
        if (!Wrote.Fault.empty() && Wrote.Fault != Fault) Say("BREMMEL_CAPTURE: " + Wrote.Fault);
        Fault = Wrote.Fault;
        // A reader that took nothing for 2 s would cost every later call as much.
        if (Wrote.Lasting) Path.reset();
    }

private:
    std::optional<std::string> Path;
    std::string Fault;              // the last capture's fault, said once
    bool LeftoversRemoved = false;  // beside the capture, at its first write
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
            List.FromEnvironment();
            ReadBoardList();
        }
        if (auto Journal = FromEnvironment("BREMMEL_JOURNAL", Holds::Path)) this->Journal.Open(*Journal);
        if (auto Capture = FromEnvironment("BREMMEL_CAPTURE", Holds::Path); Capture && !Capture->empty())
            this->Capture.Set(Capture, Plugged);
        if (auto Feed = FromEnvironment("BREMMEL_FEED", Holds::Text)) {
            if (const std::string Fault = SetFeed(*Feed); !Fault.empty())
                Say("BREMMEL_FEED: " + Fault + "; running without a feed");
        }
    }
    ~Library()
    {
        Journal.Close();
        // The maker's library stays loaded to the process's end: unloading it here
        // would run inside the loader's lock on Windows, and after its own exit
        // handlers on Linux.
        KeptToTheEnd = Maker.release();
    }

    std::mutex Mutex;
    std::uint64_t Calls = 0;
    // Set before the constructor's body reads the settings.
    BoardClock Clock;
    PluggedBoards Plugged;
    SimulatedBoardList List;               // unused while forwarding
    std::unique_ptr<MakersLibrary> Maker;  // none unless BREMMEL_FORWARD names one that loaded
    FeedPublisher Feed;
    JournalWriter Journal;
    CaptureWriter Capture;

    // This library's own four calls, which a forwarded call must never reach again.
    static constexpr DeviceCalls OwnCalls{::GetDevices, ::QueryDeviceInfo, ::CTR_8254Mode, ::CTR_8254ModeLoad};

    // The simulated boards' answers.
    Answer Simulate(const CounterCall &Call)
    {
        PluggedBoard *Target = Plugged.Find(Call.Device);
        if (!Target) return {StatusNoDevice, {}, nullptr};
        if (!Call.Emulable()) return {StatusBadArgument, {}, nullptr};
        ProgramModel(*Target, Call);
        return {0, std::nullopt, Target};
    }
    Answer SimulateGetDevices()
    {
        if (List.ReadAgain()) ReadBoardList();
        return {Plugged.Mask(), {}, nullptr};
    }
    Answer Simulate(const InfoCall &Call)
    {
        const PluggedBoard *Target = Plugged.Find(Call.Device);
        if (!Target) return {StatusNoDevice, {}, nullptr};
        // A name buffer of unknown size cannot be written safely.
        if (Call.Name && !Call.NameSize) return {StatusBadArgument, {}, nullptr};
        const std::string &BoardName = Target->Entry.Name;
        if (Call.PID) *Call.PID = Target->Entry.ProductId;
        if (Call.NameSize) {
            const auto Length = static_cast<std::uint32_t>(std::min<std::size_t>(BoardName.size(), *Call.Capacity));
            if (Call.Name) {
                std::memcpy(Call.Name, BoardName.data(), Length);
                if (Length < *Call.Capacity) Call.Name[Length] = '\0';
            }
            *Call.NameSize = Length;
        }
        return {0, {}, nullptr};
    }

    // The maker's library's answers, which its boards' emulations follow as far as
    // they can. The line's head goes into the journal before the call.
    Answer Forward(const CounterCall &Call, CallLine &Line)
    {
        if (Journal.On()) {
            HeadOf(Line, Call);
            Journal.Begin(Line);
        }
        Answer Reply;
        const DeviceCalls &Maker = this->Maker->Calls();
        Reply.Result = Timed(Call.Name(), Reply.Took, [&] {
            return Call.Count ? Maker.CTR_8254ModeLoad(Call.Device, Call.Block, Call.Counter, Call.Mode, *Call.Count)
                              : Maker.CTR_8254Mode(Call.Device, Call.Block, Call.Counter, Call.Mode);
        });
        if (Reply.Result == 0 && Call.Emulable()) Reply.Board = EmulationOf(Call.Device);
        if (Reply.Board) ProgramModel(*Reply.Board, Call);
        return Reply;
    }
    Answer ForwardGetDevices(CallLine &Line)
    {
        if (Journal.On()) {
            Line.Text("GetDevices").EndHead();
            Journal.Begin(Line);
        }
        Answer Reply;
        Reply.Result = Timed("GetDevices", Reply.Took, [&] { return Maker->Calls().GetDevices(); });
        FollowDeviceMask(Reply.Result);
        return Reply;
    }
    Answer Forward(const InfoCall &Call, CallLine &Line)
    {
        if (Journal.On()) {
            HeadOf(Line, Call);
            Journal.Begin(Line);
        }
        Answer Reply;
        std::chrono::nanoseconds Time{};
        bool Late = false;
        Reply.Result = Maker->QueryDeviceInfo(Call.Device, Call.PID, Call.NameSize, Call.Name, Call.Extra1, Call.Extra2,
                                              Time, Late);
        Reply.Took = Time;
        if (Late) Journal.SaidLate("QueryDeviceInfo");
        if (PluggedBoard *Board = Reply.Result == 0 ? EmulationOf(Call.Device) : nullptr) {
            // The name as the board gave it, no further than the buffer and its end.
            std::optional<std::string> Name;
            if (Call.Name && Call.NameSize) {
                const std::string_view Bytes(Call.Name, std::min(*Call.NameSize, *Call.Capacity));
                Name = std::string(Bytes.substr(0, Bytes.find('\0')));
            }
            FollowDeviceInfo(*Board, Call.PID, std::move(Name));
        }
        return Reply;
    }

    // The observers, told of a call and its answer. The journal's line is written
    // once, for the journal and the capture alike; Begun is the line of a forwarded
    // call, its head in the journal already.
    void Tell(const CounterCall &Call, const Answer &Reply, CallLine *Begun = nullptr)
    {
        if (Reply.Board) Feed.Programmed(*Reply.Board, Call);
        if (Journal.On() || (Reply.Board && Capture.On())) Describe(Call, Reply, Begun);
    }
    void TellGetDevices(const Answer &Reply, CallLine &Line)
    {
        if (!Journal.On()) return;
        if (Line.Empty()) Line.Text("GetDevices").EndHead();
        Journal.End(Line.Text(" -> ").Mask(Reply.Result).Took(Reply.Took));
    }
    void Tell(const InfoCall &Call, const Answer &Reply, CallLine &Line)
    {
        if (!Journal.On()) return;
        if (Line.Empty()) HeadOf(Line, Call);
        Journal.End(Line.Text(" -> ").Number(Reply.Result).Took(Reply.Took));
    }

    // Brings a board's model to the present.
    void CatchUp(PluggedBoard &B) { Capture.BringToPresent(B, Clock.Now()); }

    // Passes every later call to the maker's library at Path. One that is refused is
    // said, and then no board is seen at all: the user asked for the real board, and
    // a simulated one in its place would mislead.
    std::string StartForwarding(const std::string &Path)
    {
        std::string Fault;
        Maker = MakersLibrary::Load(Path, OwnCalls, Fault);
        if (!Maker) Say("BREMMEL_FORWARD: " + Fault + "; no board is seen");
        List.Set("");  // no simulated board, whatever happens
        Replug({});
        Feed.Forwarded(Maker != nullptr);
        return Fault;
    }
    void StopForwarding()
    {
        Maker.reset();
        Replug({});
        Feed.Forwarded(false);
        List.FromEnvironment();
        ReadBoardList();
    }
    void SetBoardList(const std::optional<std::string> &Value)
    {
        if (Maker) return;  // the maker's library says which boards there are
        List.Set(Value);
        ReadBoardList();
    }
    std::string SetFeed(const std::optional<std::string> &Name)
    {
        std::string Fault = Feed.Open(Name);
        Feed.Forwarded(Maker != nullptr);
        Feed.Clock(Clock);
        Feed.Boards(Plugged);
        return Fault;
    }
    void UseManualClock(bool On)
    {
        if (On == Clock.IsManual()) return;
        Clock.UseManual(On);
        Feed.Clock(Clock);
    }
    void AdvanceClock(std::uint64_t Ticks)
    {
        if (!Clock.IsManual()) return;
        Clock.Advance(Ticks);
        Feed.Clock(Clock);
    }

private:
    // Kept out of the call's way, as a call that nobody journals or captures needs
    // none of it.
    [[gnu::noinline]] void Describe(CounterCall Call, const Answer &Reply, CallLine *Begun)
    {
        CallLine Own;
        CallLine &Line = Begun ? *Begun : Own;
        if (Line.Empty()) HeadOf(Line, Call);
        Line.Text(" -> ").Number(Reply.Result).Took(Reply.Took);
        if (Journal.On()) Journal.End(Line);
        if (Reply.Board && Capture.On()) Capture.Programmed(*Reply.Board, Line.Head(), Call);
    }

    void ProgramModel(PluggedBoard &B, const CounterCall &Call)
    {
        B.Counters[Call.Counter] = {Call.Mode, Call.Count};
        CatchUp(B);
        B.Model.Program(Call.Counter, Call.Mode, Call.Count);
    }

    // Runs Call on the maker's library as its call Name, timed. A call that was said
    // to be late (2 s without an answer) says so in the journal once it is back.
    template <typename Call>
    std::uint32_t Timed(const char *Name, std::optional<std::chrono::nanoseconds> &Took, Call &&Forwarded)
    {
        std::chrono::nanoseconds Time{};
        bool Late = false;
        const std::uint32_t Status = Maker->Run(Name, Time, Late, Forwarded);
        Took = Time;
        if (Late) Journal.SaidLate(Name);
        return Status;
    }

    // While forwarding: the emulated board for a call the maker's library took on
    // DeviceIndex, plugged in at its first such call. The default index is taken as
    // the lowest index seen, or 0 before any, as the simulated boards' default is.
    PluggedBoard *EmulationOf(std::uint32_t DeviceIndex)
    {
        if (PluggedBoard *Known = Plugged.Find(DeviceIndex)) [[likely]]
            return Known;
        return PlugEmulation(DeviceIndex);
    }
    [[gnu::noinline]] PluggedBoard *PlugEmulation(std::uint32_t DeviceIndex)
    {
        const std::uint32_t Index = DeviceIndex == DefaultDeviceIndex ? 0 : DeviceIndex;
        if (Index > HighestBoardIndex) return nullptr;
        std::vector<BoardEntry> Entries = Plugged.Entries();
        Entries.push_back({Index, 0, {}});
        Replug(std::move(Entries));
        return Plugged.Find(Index);
    }
    // While forwarding: the boards of the maker's GetDevices mask, each keeping what
    // it was told when it was known before.
    void FollowDeviceMask(std::uint32_t Mask)
    {
        std::vector<BoardEntry> Entries;
        bool Same = true;
        for (std::uint32_t Index = 0; Index <= HighestBoardIndex; ++Index) {
            if (!(Mask & (1u << Index))) continue;
            const PluggedBoard *Known = Plugged.Find(Index);
            Same = Same && Known;
            Entries.push_back(Known ? Known->Entry : BoardEntry{Index, 0, {}});
        }
        if (!Same || Entries.size() != Plugged.All().size()) Replug(std::move(Entries));
    }
    // While forwarding: what a successful QueryDeviceInfo said of its board.
    void FollowDeviceInfo(PluggedBoard &B, const std::uint32_t *PID, std::optional<std::string> Name)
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
        if (Changed) Feed.Boards(Plugged);
    }

    void ReadBoardList() { Replug(List.Read()); }
    void Replug(std::vector<BoardEntry> Entries)
    {
        Plugged.Replug(std::move(Entries), Clock.Now());
        Feed.Boards(Plugged);
    }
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

// A call into this library from inside a call of the maker's library (HoldForCall),
// which would wait for ever for the lock its own outer call holds: refused with
// Status, and said once.
[[gnu::cold, gnu::noinline]] std::uint32_t RefuseCallBack(std::uint32_t Status)
{
    static std::atomic<bool> Said{false};
    if (!Said.exchange(true)) Say("BREMMEL_FORWARD: the maker's library called back into the simulated one");
    return Status;
}

// A call that programs a counter. A forwarded one's line is begun before the maker's
// library takes it, and ended after.
[[gnu::noinline]] std::uint32_t Forward(Library &Lib, const CounterCall &Call)
{
    CallLine Line;
    const Answer Reply = Lib.Forward(Call, Line);
    Lib.Tell(Call, Reply, &Line);
    return Reply.Result;
}

std::uint32_t Program(const CounterCall &Call)
{
    auto Holding = HoldForCall();
    if (!Holding) [[unlikely]]
        return RefuseCallBack(StatusMakersFault);
    Library &Lib = Holding->Lib;
    ++Lib.Calls;
    if (Lib.Maker) [[unlikely]]
        return Forward(Lib, Call);
    const Answer Reply = Lib.Simulate(Call);
    Lib.Tell(Call, Reply);
    return Reply.Result;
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
    const auto *Plugged = Index <= HighestBoardIndex ? Lib.Plugged.Find(Index) : nullptr;
    if (!Plugged || Counter >= Board::CounterCount) return std::nullopt;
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
    return Lib.Clock.Now();
}

std::optional<std::uint16_t> Outputs(std::uint32_t Index)
{
    auto [Lib, Lock] = Hold();
    auto *Plugged = Index <= HighestBoardIndex ? Lib.Plugged.Find(Index) : nullptr;
    if (!Plugged) return std::nullopt;
    Lib.CatchUp(*Plugged);
    return Plugged->Model.Outputs();
}

void SetCapture(const std::optional<std::string> &Path)
{
    auto [Lib, Lock] = Hold();
    Lib.Capture.Set(Path, Lib.Plugged);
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
        Lib.Journal.Open(*Path);
    else
        Lib.Journal.Close();
}

void RecordCalls(bool Record)
{
    auto [Lib, Lock] = Hold();
    Lib.Journal.Recording = Record;
    if (!Record) Lib.Journal.Recorded.clear();
}

std::vector<std::string> TakeRecordedCalls()
{
    auto [Lib, Lock] = Hold();
    return std::exchange(Lib.Journal.Recorded, {});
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
    CallLine Line;
    const Answer Reply = Lib.Maker ? Lib.ForwardGetDevices(Line) : Lib.SimulateGetDevices();
    Lib.TellGetDevices(Reply, Line);
    return Reply.Result;
}

extern "C" BREMMEL_API std::uint32_t QueryDeviceInfo(std::uint32_t DeviceIndex, std::uint32_t *PID,
                                                     std::uint32_t *NameSize, char *Name, void *Extra1, void *Extra2)
{
    auto Holding = HoldForCall();
    if (!Holding) [[unlikely]]
        return RefuseCallBack(StatusMakersFault);
    Library &Lib = Holding->Lib;
    ++Lib.Calls;
    const InfoCall Call{
        DeviceIndex, PID, NameSize, Name, Extra1, Extra2, NameSize ? std::optional(*NameSize) : std::nullopt};
    CallLine Line;
    const Answer Reply = Lib.Maker ? Lib.Forward(Call, Line) : Lib.Simulate(Call);
    Lib.Tell(Call, Reply, Line);
    return Reply.Result;
}

extern "C" BREMMEL_API std::uint32_t CTR_8254Mode(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                                  std::uint32_t CounterIndex, std::uint32_t Mode)
{
    return Program({DeviceIndex, BlockIndex, CounterIndex, Mode, std::nullopt});
}

extern "C" BREMMEL_API std::uint32_t CTR_8254ModeLoad(std::uint32_t DeviceIndex, std::uint32_t BlockIndex,
                                                      std::uint32_t CounterIndex, std::uint32_t Mode,
                                                      std::uint16_t LoadValue)
{
    return Program({DeviceIndex, BlockIndex, CounterIndex, Mode, LoadValue});
}
