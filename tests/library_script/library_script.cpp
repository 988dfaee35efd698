// The simulated board library through one fixed script of calls, the same on Linux
// (libbremmel.so) and on Windows (Bremmel.dll under Wine): a start-up and a
// detection over several boards, programming calls with the manual clock moved on
// between some of them, and every capture they leave. The journal and the captures
// must come out byte for byte as the expected files, which the Linux build wrote;
// so the two builds give the same lines and the same signals. Then the capture's
// rules for what is at its path: the null device, a folder, a FIFO or named pipe.
//
// library_script EXPECTED_FOLDER [--write]
// BREMMEL_BOARDS=@FILE, BREMMEL_JOURNAL and BREMMEL_CAPTURE come from the
// environment, as a user sets them; the journal and the capture sit in one folder
// of their own. --write makes the expected files instead of comparing with them.
#include "device/Bremmel.h"
#include "simulator/Simulator.h"
#include "tests/support/ScriptChecks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
namespace sim = bremmel::sim;
using namespace script;

namespace {

fs::path PathFromEnvironment(const char *Name)
{
#ifdef _WIN32
    const std::wstring Wide(Name, Name + std::char_traits<char>::length(Name));
    const wchar_t *Value = _wgetenv(Wide.c_str());
    return Value ? fs::path(Value) : fs::path();
#else
    const char *Value = std::getenv(Name);
    return Value ? fs::path(Value) : fs::path();
#endif
}

// A line as the failure message shows it: a carriage return made visible.
std::string Shown(std::string Line)
{
    for (std::size_t At = Line.find('\r'); At != std::string::npos; At = Line.find('\r', At + 2))
        Line.replace(At, 1, "\\r");
    return Line;
}

// The first line where two texts part, for the failure message.
std::string FirstDifference(const std::string &Got, const std::string &Expected)
{
    const auto A = Lines(Got), B = Lines(Expected);
    for (std::size_t I = 0; I < std::max(A.size(), B.size()); ++I) {
        const std::string Left = I < A.size() ? A[I] : "<end>", Right = I < B.size() ? B[I] : "<end>";
        if (Left != Right)
            return "line " + std::to_string(I + 1) + ": \"" + Shown(Left) + "\", expected \"" + Shown(Right) + "\"";
    }
    return "the same lines, other bytes (line ends?)";
}

// A capture with the board ticks of its $comment counted from Start: board time
// runs from the moment the library loads until the script stops the clock, which
// differs from run to run; everything after that moment is the script's own.
std::string FromStart(std::string Capture, std::uint64_t Start)
{
    for (const char *Before : {"at board tick ", "time 0 is board tick "}) {
        const std::size_t At = Capture.find(Before);
        if (At == std::string::npos) continue;
        const std::size_t From = At + std::char_traits<char>::length(Before);
        const std::size_t To = Capture.find_first_not_of("0123456789", From);
        const std::uint64_t Tick = std::stoull(Capture.substr(From, To - From));
        const std::string Relative =
            Tick >= Start ? "start+" + std::to_string(Tick - Start) : "start-" + std::to_string(Start - Tick);
        Capture.replace(From, To - From, Relative);
    }
    return Capture;
}

// The script. Every capture the calls leave is kept, in order, after a line that
// names the call it follows.
std::string RunScript(const fs::path &CapturePath)
{
    sim::UseManualClock(true);
    // A capture reaches back one cycle (200 ticks) before its call, but never before
    // the board was plugged in, which the library's load did on the running clock
    // some moments ago: a few cycles first, so the first capture has its whole cycle.
    sim::AdvanceClock(1000);
    const std::uint64_t Start = sim::BoardTime();
    std::string Captures;
    int Call = 0;
    auto Program = [&](std::uint32_t Status, std::uint32_t Expected) {
        ++Call;
        Check(Status == Expected, "call " + std::to_string(Call) + " answered " + std::to_string(Status));
        if (Status != 0) return;
        Captures += "=== after call " + std::to_string(Call) + "\n";
        Captures += FromStart(Contents(CapturePath), Start);
    };
    // The start-up: the default device's product, then the detection's queries.
    Check(GetDevices() == 0x4Au, "GetDevices");
    std::uint32_t Pid = 0;
    Check(QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr) == 0, "default query");
    Check(Pid == 0x8001u, "default product");
    for (std::uint32_t Index = 0; Index < 8; ++Index) {
        char Name[16];
        std::uint32_t Size = Index == 6 ? 4 : sizeof Name;  // board 6's name cut to its first 4 bytes
        QueryDeviceInfo(Index, &Pid, &Size, Name, nullptr, nullptr);
    }
    QueryDeviceInfo(3, nullptr, nullptr, reinterpret_cast<char *>(&Pid), nullptr, nullptr);  // a name without its size

    // Board 3 programmed as the control window does, the clock moved on between.
    Program(CTR_8254ModeLoad(3, 0, 0, 2, 200), 0);
    sim::AdvanceClock(1000);
    for (std::uint32_t Counter = 1; Counter <= 4; ++Counter) {
        Program(CTR_8254ModeLoad(3, 0, Counter, 1, static_cast<std::uint16_t>(Counter * 45)), 0);
        sim::AdvanceClock(137 * Counter);
    }
    Program(CTR_8254ModeLoad(3, 0, 9, 1, 150), 0);
    Program(CTR_8254ModeLoad(3, 0, 10, 3, 100), 0);
    sim::AdvanceClock(4321);
    Program(CTR_8254ModeLoad(3, 0, 11, 3, 1024), 0);
    Program(CTR_8254Mode(3, 0, 12, 3), 0);
    sim::AdvanceClock(77);
    Program(CTR_8254ModeLoad(3, 0, 12, 2, 60), 0);
    // Calls that fail leave no capture: a counter, a mode and a block out of range, a board not there.
    Program(CTR_8254ModeLoad(3, 0, 15, 1, 10), bremmel::StatusBadArgument);
    Program(CTR_8254Mode(3, 0, 2, 6), bremmel::StatusBadArgument);
    Program(CTR_8254Mode(3, 1, 2, 1), bremmel::StatusBadArgument);
    Program(CTR_8254ModeLoad(2, 0, 1, 1, 10), bremmel::StatusNoDevice);
    // The default device and another board, which runs counters of its own.
    Program(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200), 0);
    sim::AdvanceClock(250'000);
    Program(CTR_8254ModeLoad(6, 0, 13, 1, 0), 0);
    Program(CTR_8254ModeLoad(3, 0, 2, 1, 20), 0);
    return Captures;
}

// The capture's rules for what is at its path, each through one programming call.
void CheckCaptureTargets(const fs::path &Folder)
{
    const fs::path Scratch = Folder / "stderr.txt";
    auto CaptureTo = [&](const std::string &Path, int Calls) {
        sim::SetCapture(Path);
        return StandardError(Scratch, [&] {
            for (int I = 0; I < Calls; ++I) Check(CTR_8254Mode(3, 0, 5, 1) == 0, "a call with the capture elsewhere");
        });
    };
    const std::set<fs::path> Before{fs::directory_iterator(Folder), fs::directory_iterator()};

    // The null device is written through: nothing said, nothing made beside it. On
    // Linux a node of its own (as root, as CI runs), so that no fault can touch /dev.
#ifdef _WIN32
    const std::string Null = "NUL";
    const fs::path NullFolder = fs::current_path();
#else
    const std::string Null = LibraryPath(Folder / "null");
    const fs::path NullFolder = Folder;
    Check(mknod(Null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0, "a null device node (needs root)");
#endif
    auto NullNamed = [&] {
        std::set<std::string> Names;
        for (const auto &Entry : fs::directory_iterator(NullFolder))
            if (Entry.path().filename().string().starts_with("NUL") ||
                Entry.path().filename().string().starts_with("null"))
                Names.insert(Entry.path().filename().string());
        return Names;
    };
    const auto NullBefore = NullNamed();
    Check(CaptureTo(Null, 2).empty(), "the null device is written to without a word");
    Check(NullNamed() == NullBefore, "nothing is made beside the null device");
#ifndef _WIN32
    struct stat Node;
    Check(lstat(Null.c_str(), &Node) == 0 && S_ISCHR(Node.st_mode), "the null device node stays");
    fs::remove(Null);
#endif

    // A folder is left as it is, said once however many calls find it.
    const fs::path Inside = Folder / "a folder";
    fs::create_directory(Inside);
    const auto Said = Lines(CaptureTo(LibraryPath(Inside), 3));
    const std::string Refusal = "bremmel: BREMMEL_CAPTURE: \"" + LibraryPath(Inside) + "\" is a directory";
    Check(Said.size() == 1 && Said[0].starts_with(Refusal), "a folder is refused and said once, said " +
                                                                std::to_string(Said.size()) +
                                                                " times: " + (Said.empty() ? "" : Said[0]));
    Check(fs::is_directory(Inside) && fs::is_empty(Inside), "the folder is left as it was");
    fs::remove(Inside);

    // A FIFO (on Windows a named pipe) that another thread reads gets the capture whole.
    std::string Read;
#ifdef _WIN32
    const std::string Pipe = "\\\\.\\pipe\\library_script-" + std::to_string(GetCurrentProcessId());
    HANDLE Server = CreateNamedPipeA(Pipe.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0,
                                     1 << 16, 0, nullptr);
    Check(Server != INVALID_HANDLE_VALUE, "a named pipe to read from");
    // Listening before the library opens the pipe; every wait is bounded, so that a
    // library that never comes fails the test rather than hanging it.
    OVERLAPPED Connect{};
    Connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool Connected = ConnectNamedPipe(Server, &Connect) || GetLastError() == ERROR_PIPE_CONNECTED;
    std::thread Reader([&] {
        if (!Connected && WaitForSingleObject(Connect.hEvent, 10'000) != WAIT_OBJECT_0) return;
        char Block[4096];
        for (;;) {
            OVERLAPPED Part{};
            Part.hEvent = Connect.hEvent;
            ResetEvent(Part.hEvent);
            DWORD Got = 0;
            if (!ReadFile(Server, Block, sizeof Block, &Got, &Part)) {
                if (GetLastError() != ERROR_IO_PENDING) break;  // the writer closed: the capture ends
                if (WaitForSingleObject(Part.hEvent, 10'000) != WAIT_OBJECT_0) {
                    CancelIo(Server);
                    GetOverlappedResult(Server, &Part, &Got, TRUE);
                    break;
                }
                if (!GetOverlappedResult(Server, &Part, &Got, FALSE)) break;
            }
            if (Got == 0) break;
            Read.append(Block, Got);
        }
    });
#else
    const std::string Pipe = LibraryPath(Folder / "fifo");
    Check(mkfifo(Pipe.c_str(), 0666) == 0, "a FIFO to read from");
    // Opened before the library looks for a reader, without waiting for a writer.
    const int Fifo = open(Pipe.c_str(), O_RDONLY | O_NONBLOCK);
    std::thread Reader([&] {
        char Block[4096];
        for (;;) {
            pollfd Wait{Fifo, POLLIN, 0};
            if (poll(&Wait, 1, 10'000) <= 0) break;
            const ssize_t Got = read(Fifo, Block, sizeof Block);
            if (Got > 0) Read.append(Block, static_cast<std::size_t>(Got));
            if (Got == 0 || (Got < 0 && errno != EAGAIN)) break;
        }
    });
#endif
    const std::string PipeSaid = CaptureTo(Pipe, 1);
#ifdef _WIN32
    Reader.join();
    CloseHandle(Server);
    CloseHandle(Connect.hEvent);
#else
    Reader.join();
    close(Fifo);
    fs::remove(Pipe);
#endif
    Check(PipeSaid.empty(), "the pipe is written to without a word: " + PipeSaid);
    Check(Read.starts_with("$comment") && Read.ends_with("\n") &&
              Read.find("$enddefinitions $end") != std::string::npos,
          "the pipe's reader got a whole capture (" + std::to_string(Read.size()) + " bytes)");

    // A reader that holds the pipe and takes nothing does not hold the call: the
    // capture (a long one, far beyond the pipe's buffer) is cut short and said, and
    // the capture stops there, so that the next call does not wait again.
#ifdef _WIN32
    const std::string Idle = Pipe + "-idle";
    HANDLE IdleServer = CreateNamedPipeA(Idle.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0,
                                         4096, 0, nullptr);
    OVERLAPPED IdleConnect{};
    IdleConnect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(IdleServer, &IdleConnect);
#else
    const std::string Idle = Pipe;
    Check(mkfifo(Idle.c_str(), 0666) == 0, "a FIFO to hold");
    const int IdleReader = open(Idle.c_str(), O_RDONLY | O_NONBLOCK);
#endif
    sim::SetCapture(Idle);
    const auto Started = std::chrono::steady_clock::now();
    const auto IdleSaid = Lines(StandardError(Scratch, [] {
        for (int Call = 0; Call < 3; ++Call) CTR_8254ModeLoad(3, 0, 11, 3, 0);
    }));
    const auto Took = std::chrono::steady_clock::now() - Started;
#ifdef _WIN32
    CancelIo(IdleServer);
    CloseHandle(IdleServer);
    CloseHandle(IdleConnect.hEvent);
#else
    close(IdleReader);
    fs::remove(Idle);
#endif
    const std::string Cut =
        "bremmel: BREMMEL_CAPTURE: the reader of \"" + Idle + "\" took nothing for 2 s; the capture stops";
    Check(IdleSaid.size() == 1 && IdleSaid[0] == Cut,
          "a reader that takes nothing is said once: " + (IdleSaid.empty() ? std::string("nothing") : IdleSaid[0]));
    Check(Took < std::chrono::seconds(4), "a reader that takes nothing held three calls for 4 s or more");

    // Another user's file is neither replaced by the capture nor appended to by the
    // journal, and so said (the file made by the test's fixture).
    const fs::path Theirs = Folder / "theirs";
    Check(Contents(Theirs) == "theirs\n", "another user's file, from the fixture library_script_others");
    const std::string TheirsPath = LibraryPath(Theirs);
    const auto CaptureSaid = Lines(CaptureTo(TheirsPath, 2));
    Check(CaptureSaid.size() == 1 && CaptureSaid[0] == "bremmel: BREMMEL_CAPTURE: \"" + TheirsPath +
                                                           "\" is another user's file; left as it is",
          "another user's file is left as it is: " + (CaptureSaid.empty() ? std::string() : CaptureSaid[0]));
    const auto JournalSaid = Lines(StandardError(Scratch, [&] {
        sim::SetJournal(TheirsPath);
        Check(GetDevices() != 0, "a call with the journal at another user's file");
        sim::SetJournal(std::nullopt);
    }));
    Check(JournalSaid.size() == 1 && JournalSaid[0] == "bremmel: BREMMEL_JOURNAL: \"" + TheirsPath +
                                                           "\" is another user's file; the journal is not written",
          "another user's file gets no journal: " + (JournalSaid.empty() ? std::string() : JournalSaid[0]));
    Check(Contents(Theirs) == "theirs\n", "another user's file is as it was");

    sim::SetCapture(std::nullopt);
    const std::set<fs::path> After{fs::directory_iterator(Folder), fs::directory_iterator()};
    Check(Before == After, "nothing is left beside the capture");
}

// Board list files as editors on Windows save them, with a byte-order mark: their
// names reach the program in the system code page (on Linux, UTF-8).
void CheckBoardFileEncodings(const fs::path &Folder)
{
    const std::u16string Text = u"# saved as Unicode\r\n4:0x8020:Z\u00e4hler\r\n";
    std::string Utf16Le = "\xff\xfe", Utf16Be = "\xfe\xff";
    for (char16_t Unit : Text) {
        Utf16Le += static_cast<char>(Unit & 0xff);
        Utf16Le += static_cast<char>(Unit >> 8);
        Utf16Be += static_cast<char>(Unit >> 8);
        Utf16Be += static_cast<char>(Unit & 0xff);
    }
#ifdef _WIN32
    char Expected[16] = {};
    WideCharToMultiByte(CP_ACP, 0, L"Z\u00e4hler", -1, Expected, sizeof Expected, nullptr, nullptr);
#else
    const char *Expected = "Z\xc3\xa4hler";
#endif
    const fs::path File = Folder / "boards-unicode.txt";
    for (const auto &[Kind, Bytes] :
         {std::pair<std::string, std::string>{"UTF-8", "\xef\xbb\xbf# saved as UTF-8\n4:0x8020:Z\xc3\xa4hler\n"},
          {"UTF-16 LE", Utf16Le},
          {"UTF-16 BE", Utf16Be}}) {
        Store(File, Bytes);
        const std::string Said =
            StandardError(Folder / "stderr.txt", [&] { sim::SetBoardList("@" + LibraryPath(File)); });
        char Name[16] = {};
        std::uint32_t Size = sizeof Name - 1;
        Check(Said.empty() && GetDevices() == 0x10u &&
                  QueryDeviceInfo(4, nullptr, &Size, Name, nullptr, nullptr) == 0 && std::string(Name) == Expected,
              "a board file in " + Kind + " with a byte-order mark gives its name: \"" + Name + "\" " + Said);
    }
    fs::remove(File);
}

#ifdef _WIN32
// What the library says reaches the debugger output too, where a debug viewer reads
// it: the viewer's side of that exchange, for one message.
void CheckDebuggerOutput(const fs::path &Folder)
{
    HANDLE BufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    HANDLE DataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    HANDLE Buffer = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    const char *View = Buffer ? static_cast<const char *>(MapViewOfFile(Buffer, FILE_MAP_READ, 0, 0, 4096)) : nullptr;
    Check(BufferReady && DataReady && View, "a debug viewer's buffer and events");
    if (!View) return;
    SetEvent(BufferReady);
    // The library says its line on a thread of its own: the writer waits for the
    // buffer to be free, and when another program of the prefix took it first, only
    // this viewer, reading on, frees it again.
    std::thread Writer([&] { StandardError(Folder / "stderr.txt", [] { sim::SetBoardList("@"); }); });
    // Every program of the prefix writes to the same debugger output, as the other
    // tests running beside this one do: the viewer takes this process's message, the
    // buffer's first word being the writer's process id, and lets the others' pass.
    std::string Message;
    const ULONGLONG Until = GetTickCount64() + 10'000;
    for (ULONGLONG Now = GetTickCount64(); Now < Until; Now = GetTickCount64()) {
        if (WaitForSingleObject(DataReady, static_cast<DWORD>(Until - Now)) != WAIT_OBJECT_0) break;
        DWORD Writer = 0;
        std::memcpy(&Writer, View, sizeof Writer);
        if (Writer == GetCurrentProcessId()) {
            Message = View + sizeof(DWORD);
            break;
        }
        SetEvent(BufferReady);
    }
    // A writer still waiting for the buffer gives up on its own after 10 s.
    SetEvent(BufferReady);
    Writer.join();
    Check(Message == "bremmel: BREMMEL_BOARDS: no file named after \"@\"\n",
          "the message in the debugger output: \"" + Message + "\"");
    UnmapViewOfFile(View);
    CloseHandle(Buffer);
    CloseHandle(DataReady);
    CloseHandle(BufferReady);
}
#endif

}  // namespace

int main(int Arguments, char **Argument)
{
    if (Arguments < 2) {
        std::fprintf(stderr, "usage: library_script EXPECTED_FOLDER [--write]\n");
        return 2;
    }
    const fs::path Expected = Argument[1];
    const bool Write = Arguments > 2 && std::string(Argument[2]) == "--write";
    const fs::path JournalPath = PathFromEnvironment("BREMMEL_JOURNAL");
    const fs::path CapturePath = PathFromEnvironment("BREMMEL_CAPTURE");
    if (JournalPath.empty() || CapturePath.empty() || JournalPath.parent_path() != CapturePath.parent_path()) {
        std::fprintf(stderr, "library_script: set BREMMEL_JOURNAL and BREMMEL_CAPTURE, in one folder\n");
        return 2;
    }
    const fs::path Folder = CapturePath.parent_path();
    // The journal is appended to; each run starts it afresh, before the library loads.
    fs::remove(JournalPath);
    fs::remove(CapturePath);

    std::string Captures;
    const std::string Said = StandardError(Folder / "stderr.txt", [&] { Captures = RunScript(CapturePath); });
    Check(Said.empty(), "the script makes the library say nothing, it said: " + Said);
    const std::string Journal = Contents(JournalPath);

    if (Write) {
        Store(Expected / "journal.txt", Journal);
        Store(Expected / "captures.txt", Captures);
    } else {
        const std::string ExpectedJournal = Contents(Expected / "journal.txt");
        const std::string ExpectedCaptures = Contents(Expected / "captures.txt");
        Check(!ExpectedJournal.empty() && !ExpectedCaptures.empty(), "the expected files are there");
        if (Journal != ExpectedJournal) Fail("journal: " + FirstDifference(Journal, ExpectedJournal));
        if (Captures != ExpectedCaptures) Fail("captures: " + FirstDifference(Captures, ExpectedCaptures));
    }
    CheckCaptureTargets(Folder);
    CheckBoardFileEncodings(Folder);
#ifdef _WIN32
    CheckDebuggerOutput(Folder);
#endif

    std::printf("%s: %zu journal bytes, %zu capture bytes, %d failures\n", Failures ? "FAILED" : "passed",
                Journal.size(), Captures.size(), Failures);
    return Failures ? 1 : 0;
}
