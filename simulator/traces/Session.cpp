#include "Session.h"

#include "Launch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace bremmel::scope {
namespace {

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
    std::unique_ptr<StartedProgram> Program;
#ifndef _WIN32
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
    S->Started = std::make_unique<Child>();
#if !defined(_WIN32) && !defined(BREMMEL_FEED_IN_MEMORY)
    // The name is the run's from now on: no process of the program finds it free,
    // and nobody else can take it between two of them.
    std::string Unheld;
    S->Started->Held = feed::Hold(S->Name, Unheld);
#endif
    S->Started->Program = StartedProgram::Start(Command, S->Name, S->Said);
    if (!S->Started->Program) {
        S->Current = Status::Refused;
        S->LetGo();
        S->Started.reset();
        return S;
    }
    S->Said = "started " + Command.front() + " with BREMMEL_FEED=" + S->Name;
    return S;
}

std::int64_t Session::ProgramId() const
{
    return Started ? Started->Program->Id() : 0;
}

bool Session::ProgramEnded()
{
    return Started && Started->Program->Ended();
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
