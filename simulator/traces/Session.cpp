#include "Session.h"

#include "simulator/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace bremmel::scope {
namespace {

#ifdef _WIN32
// One argument as the C runtime's command line parser reads it back.
std::wstring Quoted(const std::wstring &Argument)
{
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return Argument;
    std::wstring Text = L"\"";
    std::size_t Backslashes = 0;
    for (wchar_t C : Argument) {
        if (C == L'\\') {
            ++Backslashes;
            continue;
        }
        Text.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
        Backslashes = 0;
        Text += C;
    }
    Text.append(2 * Backslashes, L'\\');
    return Text + L"\"";
}

// Where the system looks for Program, as CreateProcess does: the path found, or the
// places looked in where it is found nowhere.
std::string TriedPath(const std::string &Program)
{
    const std::wstring Name = Widened(Program);
    std::wstring Found(MAX_PATH, L'\0');
    const DWORD Length =
        SearchPathW(nullptr, Name.c_str(), L".exe", static_cast<DWORD>(Found.size()), Found.data(), nullptr);
    if (Length > 0 && Length < Found.size()) return " (" + Narrowed(Found.substr(0, Length)) + ")";
    if (Program.find_first_of("\\/:") != std::string::npos) return {};
    return " (looked for in the scope's folder, the current folder and PATH)";
}
#endif

// How often a stopped session attached by NAME looks for a new run.
constexpr std::chrono::milliseconds FollowEvery{400};

// Looks in a row at a header in the middle of a change before the scope says the
// feed stopped changing: half a second at the window's pace.
constexpr int StalledPolls = 25;

// The picture is worked out again this many ticks after the feed changed, as the
// measurements take in more cycles of the new programming: about 0.1 s, 0.5 s and
// 2 s later.
constexpr unsigned SettleTicks[] = {5, 25, 100};
// Slow ticks a stopped program the scope started is waited for, to be reaped.
constexpr unsigned ReapTicks = 40;

}  // namespace

struct Session::Child {
#ifdef _WIN32
    HANDLE Process = nullptr;
    ~Child()
    {
        if (Process) CloseHandle(Process);
    }
#else
    pid_t Process = -1;
    int Held = -1;  // holds the feed's name for the run (feed::Hold)
    ~Child()
    {
        LetGo();
    }
    void LetGo()
    {
        if (Held >= 0) close(Held);
        Held = -1;
    }
#endif
    bool Ended = false;
};

std::string FreshFeedName()
{
    std::random_device Source;
    std::string Name;
    for (int Attempt = 0; Attempt < 16; ++Attempt) {
        const std::uint64_t Value = (std::uint64_t{Source()} << 32) ^ Source();
        char Digits[17];
        std::snprintf(Digits, sizeof Digits, "%016llx", static_cast<unsigned long long>(Value));
        Name = std::string("scope-") + Digits;
        if (feed::Look(Name).What == feed::Looked::Free) break;
    }
    return Name;
}

Session::Session() = default;

Session::~Session()
{
    // A program that ended leaves nothing behind; one that runs on keeps its feed,
    // whose name goes with its last process.
    if (Started && ProgramEnded()) LetGo();
}

void Session::LetGo()
{
#if !defined(_WIN32) && !defined(BREMMEL_FEED_IN_MEMORY)
    if (Started) Started->LetGo();
#endif
    feed::RemoveLeftBehind(Name);
}

std::unique_ptr<Session> Session::Attach(const std::string &Name)
{
    std::unique_ptr<Session> S(new Session);
    S->Name = Name;
    if (std::string Fault = feed::CheckName(Name); !Fault.empty()) {
        S->Current = Status::Refused;
        S->Said = "BREMMEL_FEED name \"" + Name + "\": " + Fault;
    } else {
        S->Said = "waiting for a program with BREMMEL_FEED=" + Name;
    }
    return S;
}

std::unique_ptr<Session> Session::Launch(const std::vector<std::string> &Command, const std::string &Name)
{
    std::unique_ptr<Session> S = Attach(Name);
    if (S->Current == Status::Refused) return S;
    if (Command.empty()) {
        S->Current = Status::Refused;
        S->Said = "no program to start";
        return S;
    }
#ifdef __EMSCRIPTEN__
    // A page starts no programs: the program runs in the page beside the scope.
    S->Current = Status::Refused;
    S->Said = "cannot start \"" + Command.front() + "\": a page starts no programs";
    return S;
#elif defined(_WIN32)
    S->Started = std::make_unique<Child>();
    std::wstring Line;
    for (const std::string &Argument : Command) Line += (Line.empty() ? L"" : L" ") + Quoted(Widened(Argument));
    // The child inherits this environment, with the feed's name in it.
    SetEnvironmentVariableW(L"BREMMEL_FEED", Widened(S->Name).c_str());
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info{};
    const BOOL Made =
        CreateProcessW(nullptr, Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info);
    SetEnvironmentVariableW(L"BREMMEL_FEED", nullptr);
    if (!Made) {
        S->Current = Status::Refused;
        const DWORD Error = GetLastError();
        S->Said = "cannot start \"" + Command.front() + "\"" + TriedPath(Command.front()) + ": " +
                  SystemMessage(Error) + " (error " + std::to_string(Error) + ")";
        S->Started.reset();
        return S;
    }
    CloseHandle(Info.hThread);
    S->Started->Process = Info.hProcess;
#else
    S->Started = std::make_unique<Child>();
    std::vector<std::string> Environment;
    for (char **Entry = environ; *Entry; ++Entry)
        if (std::strncmp(*Entry, "BREMMEL_FEED=", 13) != 0) Environment.emplace_back(*Entry);
    Environment.push_back("BREMMEL_FEED=" + S->Name);
    std::vector<char *> Env, Argv;
    for (std::string &E : Environment) Env.push_back(E.data());
    Env.push_back(nullptr);
    std::vector<std::string> Arguments = Command;
    for (std::string &A : Arguments) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    // The name is the run's from now on: no process of the program finds it free,
    // and nobody else can take it between two of them.
#ifndef BREMMEL_FEED_IN_MEMORY
    std::string Unheld;
    S->Started->Held = feed::Hold(S->Name, Unheld);
#endif
    pid_t Process = -1;
    if (const int Error = posix_spawnp(&Process, Argv[0], nullptr, nullptr, Argv.data(), Env.data()); Error != 0) {
        S->Current = Status::Refused;
        const bool Searched = Command.front().find('/') == std::string::npos;
        S->Said = "cannot start \"" + Command.front() + "\"" + (Searched ? " (looked for on PATH)" : "") + ": " +
                  std::strerror(Error);
        S->LetGo();
        S->Started.reset();
        return S;
    }
    S->Started->Process = Process;
#endif
    S->Said = "started " + Command.front() + " with BREMMEL_FEED=" + S->Name;
    return S;
}

std::int64_t Session::ProgramId() const
{
    if (!Started) return 0;
#ifdef _WIN32
    return GetProcessId(Started->Process);
#else
    return Started->Process > 0 ? Started->Process : 0;
#endif
}

bool Session::ProgramEnded()
{
    if (!Started) return false;
    if (Started->Ended) return true;
#ifdef _WIN32
    Started->Ended = WaitForSingleObject(Started->Process, 0) == WAIT_OBJECT_0;
#else
    int Status = 0;
    const pid_t Done = waitpid(Started->Process, &Status, WNOHANG);
    Started->Ended = Done == Started->Process || (Done < 0 && errno == ECHILD);
#endif
    return Started->Ended;
}

// The feed opened at the first look that finds it; false while it is not there yet.
bool Session::OpenFeed()
{
    std::string Fault;
    switch (Feed->Open(Name, Fault)) {
    case FeedReader::Opened::Yes:
        Opened = true;
        return true;
    case FeedReader::Opened::Missing:
        if (ProgramEnded()) {
            Current = Status::Stopped;
            Said = "the program ended before it opened its feed";
            LetGo();
        }
        return false;
    case FeedReader::Opened::Refused:
        Current = Status::Refused;
        Said = "feed \"" + Name + "\": " + Fault;
        return false;
    }
    return false;
}

void Session::Ended()
{
    // What the program did last stays; a poll more takes in its last calls. Where
    // that look finds the feed broken, the picture is the last whole one, and the
    // status says why its last calls are not in it.
    std::string Fault;
    Feed->Poll(Fault);
    Current = Status::Stopped;
    Said = "stopped: the program with BREMMEL_FEED=" + Name + " has ended";
    if (!Fault.empty()) Said += "; its last calls are not shown: feed \"" + Name + "\": " + Fault;
    // A program the scope started leaves nothing behind, however it ended.
    if (Started) LetGo();
}

bool Session::Step()
{
    if (Current == Status::Refused) return false;
    if (Current == Status::Stopped) {
        // Attached by NAME: a new run under the same name is shown, looked for a few
        // times a second.
        const auto Moment = std::chrono::steady_clock::now();
        if (Started || !Opened || Moment - LastLook < FollowEvery) return false;
        LastLook = Moment;
        if (!Feed->NewerRun(Name)) return false;
        Feed = std::make_unique<FeedReader>();
        Opened = false;
        Stalled = false;
        Current = Status::Waiting;
        Showing = "showing a new run of the program with BREMMEL_FEED=" + Name;
    }
    if (Between) {
        // The process that wrote the feed has ended, and the program runs on: its
        // next process takes the feed's object over, and is shown.
        if (ProgramEnded()) {
            Between = false;
            Ended();
            return true;
        }
        // In place (the name held), or under the name anew (not held: Windows'
        // next generation, or a name the scope could not hold).
        if (Feed->WriterEnded() && !Feed->NewerRun(Name)) return false;
        NextProcess();
    }
    if (!Opened && !OpenFeed()) return Current != Status::Waiting;
    std::string Fault;
    bool Changed = Feed->Poll(Fault);
    if (Feed->TakenOver()) {
        // The program's next process took the object over before this one's end
        // was seen.
        NextProcess();
        return true;
    }
    if (!Fault.empty()) {
        Current = Status::Refused;
        Said = "feed \"" + Name + "\": " + Fault;
        return true;
    }
    if (Current == Status::Waiting) {
        Current = Status::Live;
        if (Showing.empty()) Showing = "showing the program with BREMMEL_FEED=" + Name;
        Said = Showing;
        Changed = true;
    }
    if (Feed->WriterEnded() || ProgramEnded()) {
        if (Started && !ProgramEnded()) {
            // Its last calls; the picture stays while the program runs on.
            Feed->Poll(Fault);
            Between = true;
            Said = "the process that wrote BREMMEL_FEED=" + Name + " has ended; the program runs on";
            return true;
        }
        Ended();
        return true;
    }
    // A header that stays in the middle of a change is not shown as if it were live.
    const bool NowStalled = Feed->UnsettledPolls() >= StalledPolls;
    if (NowStalled != Stalled) {
        Stalled = NowStalled;
        Said = Stalled ? "the feed stopped changing: its header has stayed in the middle of a change for " +
                             std::to_string(StalledPolls) + " looks; the picture is its last whole one"
                       : Showing;
        Changed = true;
    }
    return Changed;
}

void Session::NextProcess()
{
    Feed = std::make_unique<FeedReader>();
    Opened = false;
    Stalled = false;
    Between = false;
    Current = Status::Waiting;
    Showing = "showing the next process of the program with BREMMEL_FEED=" + Name;
}

Session::Refresh Session::Tick(bool Frozen)
{
    const bool Changed = Step();
    if (Changed) TicksSinceChange = 0;
    if (Current == Status::Stopped || Current == Status::Refused) {
        // Nothing more will come: what the program did last stays on the screen (a
        // frozen moment under the program's new state). A program the scope started
        // may say it ended a moment before its process is gone; it is looked for a
        // little longer, slowly, so that it is reaped.
        if (Changed) {
            Interval = ReapInterval;
            TicksSinceChange = 0;
        }
        // Attached by NAME, it goes on looking, slowly, for a new run under that name.
        if (Current == Status::Refused || (!Follows() && (ProgramEnded() || ++TicksSinceChange > ReapTicks)))
            KeepTicking = false;
        return Changed ? Refresh::Rebuild : Refresh::Nothing;
    }
    // A new run followed: back to the pace of a live feed.
    Interval = PollInterval;
    if (Frozen) return Changed ? Refresh::Status : Refresh::Nothing;
    if (Changed) return Refresh::Rebuild;
    if (TicksSinceChange <= SettleTicks[std::size(SettleTicks) - 1]) {
        ++TicksSinceChange;
        if (std::find(std::begin(SettleTicks), std::end(SettleTicks), TicksSinceChange) != std::end(SettleTicks))
            return Refresh::Rebuild;
    }
    return Refresh::Nothing;
}

}  // namespace bremmel::scope
