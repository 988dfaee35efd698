// The board feed's name, the same on Linux and on Windows (under Wine): a second run
// of a program under the same NAME takes the name while a scope still shows the first
// one, and the scope follows it and says so; bytes scribbled over a live feed are
// refused as such, never taken for the program's end; what the library says reaches
// the scope through the feed. On Windows, a mapping of the
// feed's name whose pages are not all committed, or whose size is not what its header
// says, is refused, and a writer then takes the name's next generation, beside which
// a second writer is refused; an object at the name that cannot be opened as a
// mapping is said in the system's words.
#include "device/Bremmel.h"
#include "simulator/Feed.h"
#include "simulator/Simulator.h"
#include "simulator/scope/FeedReader.h"
#include "simulator/scope/Session.h"
#include "tests/support/ScriptChecks.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sim = bremmel::sim;
using namespace script;
namespace feed = bremmel::feed;
using bremmel::scope::FeedReader;
using bremmel::scope::Session;

namespace {

std::string NameFor(const char *What)
{
#ifdef _WIN32
    const unsigned long Process = GetCurrentProcessId();
#else
    const unsigned long Process = static_cast<unsigned long>(getpid());
#endif
    return std::string("safety-") + What + "-" + std::to_string(Process);
}

// Steps the session at the window's pace until it is in State, for up to 10 s.
bool StepUntil(Session &S, Session::Status State)
{
    for (int Step = 0; Step < 500; ++Step) {
        S.Step();
        if (S.State() == State) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void NewRunUnderTheSameName()
{
    const std::string Name = NameFor("run");
    Check(sim::SetFeed(Name).empty(), "the first run opens its feed");
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    const auto Scope = Session::Attach(Name);
    Check(StepUntil(*Scope, Session::Status::Live), "the scope shows the first run");
    for (int Run = 2; Run <= 4; ++Run) {
        sim::SetFeed(std::nullopt);
        Check(StepUntil(*Scope, Session::Status::Stopped), "the scope sees run " + std::to_string(Run - 1) + " end");
        // The scope still holds the ended run's feed.
        const std::string Fault = sim::SetFeed(Name);
        Check(Fault.empty(), "run " + std::to_string(Run) + " opens its feed under the same name: " + Fault);
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, static_cast<std::uint16_t>(50 * Run));
        Check(StepUntil(*Scope, Session::Status::Live), "the scope follows run " + std::to_string(Run));
        Check(Scope->Message() == "showing a new run of the program with BREMMEL_FEED=" + Name,
              "the scope says it shows a new run: " + Scope->Message());
        bool Shown = false;
        for (int Step = 0; Step < 50 && !Shown; ++Step) {
            Scope->Step();
            const auto &Boards = Scope->Reader().State().Boards;
            Shown = !Boards.empty() && !Boards.front().Calls.empty() &&
                    Boards.front().Calls.back().Count == static_cast<std::uint32_t>(50 * Run);
        }
        Check(Shown, "the scope shows run " + std::to_string(Run) + "'s calls");
    }
    sim::SetFeed(std::nullopt);
}

// Writes Bytes at Offset over the live feed NAME, as a stray tool of the user's might.
bool Scribble(const std::string &Name, std::size_t Offset, const void *Bytes, std::size_t Size)
{
#ifdef _WIN32
    const std::string Object = feed::ObjectName(Name);
    HANDLE Handle = OpenFileMappingW(FILE_MAP_WRITE, FALSE, std::wstring(Object.begin(), Object.end()).c_str());
    if (!Handle) return false;
    void *Base = MapViewOfFile(Handle, FILE_MAP_WRITE, 0, 0, Offset + Size);
    if (Base) {
        std::memcpy(static_cast<char *>(Base) + Offset, Bytes, Size);
        UnmapViewOfFile(Base);
    }
    CloseHandle(Handle);
    return Base != nullptr;
#else
    const int File = open(feed::ObjectPath(Name).c_str(), O_WRONLY | O_NOFOLLOW);
    if (File < 0) return false;
    const bool Written = pwrite(File, Bytes, Size, static_cast<off_t>(Offset)) == static_cast<ssize_t>(Size);
    close(File);
    return Written;
#endif
}

void ScribbledFeedIsRefused()
{
    const std::string Name = NameFor("scribbled");
    Check(sim::SetFeed(Name).empty(), "the program opens its feed");
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    const auto Scope = Session::Attach(Name);
    Check(StepUntil(*Scope, Session::Status::Live), "the scope shows the program");
    // The fields outside the header's sequence that only say who wrote it and whether
    // it ended: the writer runs on, and the scope goes by that.
    const std::uint32_t Noise32 = 0x5A5A5A5A;
    Check(Scribble(Name, offsetof(feed::Header, Ended), &Noise32, sizeof Noise32) &&
              Scribble(Name, offsetof(feed::Header, WriterProcess), &Noise32, sizeof Noise32),
          "the header's end and writer are scribbled over");
    for (int Step = 0; Step < 30; ++Step) Scope->Step();
    Check(Scope->State() == Session::Status::Live, "the scope still shows the running program: " + Scope->Message());
    // Every byte of the header turned.
    char Noise[sizeof(feed::Header)];
    for (std::size_t I = 0; I < sizeof Noise; ++I) Noise[I] = static_cast<char>(0x5A ^ (I * 37));
    Check(Scribble(Name, 0, Noise, sizeof Noise), "the header is scribbled over");
    // The program goes on over the scribbled header: a board plugged in and programmed.
    sim::SetBoardList(std::string("0:0x8020:Korvalt;5:0x8020:Spare"));
    Check(CTR_8254ModeLoad(5, 0, 0, 2, 100) == 0, "the program programs a board over the scribbled feed");
    sim::SetBoardList(std::nullopt);
    Check(StepUntil(*Scope, Session::Status::Refused), "the scope refuses the scribbled feed");
    Check(Scope->Message() == "feed \"" + Name + "\": not a board feed (its first bytes are not the feed's mark)",
          "the scope says the feed is not one: " + Scope->Message());
    sim::SetFeed(std::nullopt);
}

// A line the library says (here a refused board list) is in the feed for a scope,
// through the system's shared memory as on either system.
void LibraryLinesAreCarried()
{
    const std::string Name = NameFor("said");
    Check(sim::SetFeed(Name).empty(), "the program opens its feed");
    sim::SetBoardList(std::string("@"));
    FeedReader Reader;
    std::string Fault;
    Check(Reader.Open(Name, Fault) == FeedReader::Opened::Yes, "the feed is read: " + Fault);
    Reader.Poll(Fault);
    const auto &Said = Reader.State().LibrarySaid;
    Check(Fault.empty() && !Said.empty() && Said.back() == "BREMMEL_BOARDS: no file named after \"@\"",
          "the scope has the library's line: " + (Said.empty() ? Fault : Said.back()));
    sim::SetBoardList(std::nullopt);
    sim::SetFeed(std::nullopt);
}

#ifdef _WIN32
// A mapping at the feed's name made by someone else: SizeBytes big, its first Committed
// bytes committed (all of them when 0), with a sound header that says TotalSize.
HANDLE Squat(const std::string &Name, std::uint64_t SizeBytes, std::size_t Committed)
{
    const std::string Object = feed::ObjectName(Name);
    HANDLE Handle =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | (Committed ? SEC_RESERVE : 0), 0,
                           static_cast<DWORD>(SizeBytes), std::wstring(Object.begin(), Object.end()).c_str());
    if (!Handle) return nullptr;
    void *Base = MapViewOfFile(Handle, FILE_MAP_WRITE, 0, 0, 0);
    if (Base && Committed) Base = VirtualAlloc(Base, Committed, MEM_COMMIT, PAGE_READWRITE) ? Base : nullptr;
    if (Base) {
        const feed::Header H = feed::NewHeader();
        std::memcpy(Base, &H, sizeof H);
        UnmapViewOfFile(Base);
    }
    return Handle;
}

void SquattedMappingsAreRefused()
{
    struct Case {
        const char *What;
        std::uint64_t Size;
        std::size_t Committed;
        std::string Said;
    };
    const Case Cases[] = {
        {"uncommitted", feed::TotalSize, 4096, "its pages are not all committed (4096 bytes are)"},
        {"oversized", 2 * feed::TotalSize, 0,
         "holds " + std::to_string((2 * feed::TotalSize + 4095) / 4096 * 4096) + " bytes, but its header says " +
             std::to_string(feed::TotalSize)},
    };
    for (const Case &C : Cases) {
        const std::string Name = NameFor(C.What);
        HANDLE Held = Squat(Name, C.Size, C.Committed);
        Check(Held != nullptr, std::string(C.What) + ": the squatting mapping is made");
        FeedReader Reader;
        std::string Fault;
        Check(Reader.Open(Name, Fault) == FeedReader::Opened::Refused, std::string(C.What) + ": refused");
        Check(Fault == "\"" + feed::ObjectName(Name) + "\": " + C.Said ||
                  Fault == "\"" + feed::ObjectName(Name) + "\" " + C.Said,
              std::string(C.What) + ": the reader says why: " + Fault);
        // The program takes the name's next generation, and a scope reads that one.
        Fault = sim::SetFeed(Name);
        Check(Fault.empty(), std::string(C.What) + ": the program opens its feed beside it: " + Fault);
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
        // A second writer is refused while this one runs, in whichever generation.
        std::string Second;
        const auto Other = feed::Writer::Open(Name, Second);
        Check(!Other && Second == "\"" + feed::ObjectName(Name, 1) + "\" is in use by a running program",
              std::string(C.What) + ": a second writer beside the one in generation 1 is refused: " + Second);
        FeedReader Live;
        Check(Live.Open(Name, Fault) == FeedReader::Opened::Yes, std::string(C.What) + ": the live feed is read");
        Check(Live.Poll(Fault) && Fault.empty(), std::string(C.What) + ": its calls come: " + Fault);
        sim::SetFeed(std::nullopt);
        CloseHandle(Held);
    }
}

// A writer's live event at the feed's name, and at the mapping's name an object that
// is no mapping: the reader cannot open it, and says why in the system's words.
void NoMappingAtTheNameIsSaidInWords()
{
    const std::string Name = NameFor("nomapping"), Object = feed::ObjectName(Name);
    const std::wstring Wide(Object.begin(), Object.end());
    HANDLE Live = CreateEventW(nullptr, TRUE, FALSE, (Wide + L".live").c_str());
    HANDLE Other = CreateEventW(nullptr, TRUE, FALSE, Wide.c_str());
    Check(Live && Other, "the live event and the object in the mapping's place are made");
    FeedReader Reader;
    std::string Fault;
    Check(Reader.Open(Name, Fault) == FeedReader::Opened::Refused, "an object that is no mapping is refused");
    const std::string Start = "cannot open \"" + Object + "\": ";
    const std::string Words = Fault.rfind(Start, 0) == 0 ? Fault.substr(Start.size()) : std::string();
    Check(!Words.empty() && Words.find("error") == std::string::npos &&
              Words.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos,
          "the reader says the system's words: " + Fault);
    CloseHandle(Other);
    CloseHandle(Live);
}
#endif

}  // namespace

int main()
{
    sim::UseManualClock(true);
    NewRunUnderTheSameName();
    ScribbledFeedIsRefused();
    LibraryLinesAreCarried();
#ifdef _WIN32
    SquattedMappingsAreRefused();
    NoMappingAtTheNameIsSaidInWords();
#endif
    if (Failures == 0) std::printf("feed_safety: every check held\n");
    return Failures == 0 ? 0 : 1;
}
