// The program the scope shows: started by the scope with a fresh feed name in its
// environment, or a program started with BREMMEL_FEED=NAME that the scope attaches
// to, waiting for it when it is not running yet. A session is stepped from the
// scope's timer and never blocks; it keeps the timer's schedule: how often it looks,
// and when the picture is worked out again.
#pragma once

#include "FeedReader.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bremmel::scope {

// A name nobody can guess and that nothing holds yet: "scope-" and 16 random hex
// digits, drawn again while the name is taken.
std::string FreshFeedName();

class Session {
public:
    enum class Status {
        Waiting,  // no feed of that name yet
        Live,     // reading the program's feed
        Stopped,  // the program ended; the last of its feed stays (attached by NAME, a
                  // new run of the program is followed)
        Refused,  // the feed is bad, or the program could not start: see Message()
    };

    // Attaches to the feed NAME.
    static std::unique_ptr<Session> Attach(const std::string &Name);
    // Starts Command (the program and its arguments, found on PATH) with
    // BREMMEL_FEED set to Name, a fresh one unless given, and attaches to that. On
    // Linux the name is held for the program's whole run (feed::Hold), and each of
    // its processes that writes the feed is shown in turn.
    static std::unique_ptr<Session> Launch(const std::vector<std::string> &Command,
                                           const std::string &Name = FreshFeedName());
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // One look at the feed and the program: true when what the scope shows must
    // change (new calls or boards, another status).
    bool Step();

    // How often the scope's timer looks, in ms: at the pace of a live feed (a change
    // is drawn within one frame of 33 ms), and slowly once the program stopped.
    static constexpr int PollInterval = 20, ReapInterval = 250;
    // What a tick of the scope's timer asks of its window.
    enum class Refresh {
        Nothing,
        Status,   // the status alone: the window holds a frozen picture
        Rebuild,  // the picture worked out again from the feed
    };
    // One tick of the scope's timer: a look (Step), and what the window is to do;
    // Frozen, the window holds its picture while the program goes on.
    Refresh Tick(bool Frozen);
    // The timer's interval now, and whether it is to go on at all.
    int TickInterval() const { return Interval; }
    bool Ticking() const { return KeepTicking; }

    Status State() const { return Current; }
    const std::string &Message() const { return Said; }
    const std::string &FeedName() const { return Name; }
    const FeedReader &Reader() const { return *Feed; }
    // Whether the program the scope started has ended (always false when attached).
    bool ProgramEnded();
    // The system's id of the program the scope started, 0 when attached.
    std::int64_t ProgramId() const;
    // Whether a stopped session goes on looking for a new run under its NAME (one
    // attached by NAME does; one that started its program does not).
    bool Follows() const { return !Started; }

private:
    struct Child;
    Session();

    bool OpenFeed();
    void Ended();
    // The program the scope started has ended: its feed's name goes.
    void LetGo();
    // Another process of the program the scope started writes the feed now.
    void NextProcess();

    std::string Name;
    std::unique_ptr<FeedReader> Feed = std::make_unique<FeedReader>();
    Status Current = Status::Waiting;
    std::string Said;
    std::string Showing;  // what Said is while the feed comes in
    bool Opened = false;
    bool Stalled = false;
    bool Between = false;  // started: its feed's writer ended, the program runs on
    std::chrono::steady_clock::time_point LastLook{};
    std::unique_ptr<Child> Started;
    int Interval = PollInterval;
    bool KeepTicking = true;
    // Ticks since the feed last changed: the measurements settle over the next
    // moments of board time, so the picture is worked out again a few times after.
    unsigned TicksSinceChange = 0;
};

}  // namespace bremmel::scope
