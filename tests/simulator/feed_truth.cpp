// Signal truth across processes, the same on Linux and on Windows (under Wine): a
// child program drives the simulated library at random on a manual clock, and at
// each of several board times says what sim::Outputs shows; this process, reading
// the child's feed, replays it to the same board time and must see the same
// OUT0..OUT14 on every board. The feed is watched twice: by a session that waits
// for it before the child starts, and by the session that starts the child; both
// must see the child end.
//
// feed_truth                          the test
// feed_truth --child SEED ROUNDS DIR  the program under test (started by the test)
// feed_truth --name-check             one call, then "feed" or "no feed"
#include "device/Bremmel.h"
#include "simulator/Simulator.h"
#include "simulator/traces/Replay.h"
#include "simulator/traces/Session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace sim = bremmel::sim;
using bremmel::scope::Session;

namespace {

constexpr std::uint32_t BoardIndices[] = {0, 5};
constexpr int Rounds = 12;

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Waits up to a minute for Ready; false when it never came.
template <class Condition>
bool WaitFor(Condition Ready)
{
    const auto Until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Ready()) {
        if (std::chrono::steady_clock::now() > Until) return false;
        Pause();
    }
    return true;
}

void SetEnvironment(const char *Name, const char *Value)
{
#ifdef _WIN32
    _putenv_s(Name, Value);  // an empty value removes it
#else
    if (*Value)
        setenv(Name, Value, 1);
    else
        unsetenv(Name);
#endif
}

int Child(unsigned Seed, int Count, const fs::path &Folder)
{
    sim::UseManualClock(true);
    std::mt19937 Random(Seed);
    for (int Round = 0; Round < Count; ++Round) {
        for (unsigned Call = 0, Calls = 1 + Random() % 12; Call < Calls; ++Call) {
            const std::uint32_t Board = BoardIndices[Random() % 2];
            // Counter 0 often, as it drives the gated counters 1 to 9.
            const std::uint32_t Counter = Random() % 3 == 0 ? 0 : Random() % 15;
            const std::uint32_t Mode = Random() % 6;
            const auto Count16 = static_cast<std::uint16_t>(Random() % 4 == 0 ? Random() : Random() % 300);
            if (Random() % 5 == 0)
                CTR_8254Mode(Board, 0, Counter, Mode);
            else
                CTR_8254ModeLoad(Board, 0, Counter, Mode, Count16);
            const unsigned Gap = Random() % 4;
            sim::AdvanceClock(Gap == 0 ? 0 : Gap == 1 ? Random() % 7 : Gap == 2 ? Random() % 700 : Random() % 90000);
        }
        sim::AdvanceClock(1 + Random() % 5000);
        std::ostringstream Line;
        Line << sim::BoardTime();
        for (std::uint32_t Board : BoardIndices) Line << ' ' << *sim::Outputs(Board);
        {
            std::ofstream(Folder / "next") << Line.str() << '\n';
        }
        fs::rename(Folder / "next", Folder / ("round-" + std::to_string(Round)));
        if (!WaitFor([&] { return fs::exists(Folder / ("ack-" + std::to_string(Round))); })) return 3;
    }
    return 0;
}

int NameCheck()
{
    if (CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200) != 0) return 1;
    const char *Name = std::getenv("BREMMEL_FEED");
    bremmel::scope::FeedReader Reader;
    std::string Fault;
    const bool Open = Name && Reader.Open(Name, Fault) == bremmel::scope::FeedReader::Opened::Yes;
    std::printf("%s\n", Open ? "feed" : "no feed");
    return 0;
}

int Failures = 0;

void Check(bool Holds, const std::string &What)
{
    if (Holds) return;
    std::printf("FAIL: %s\n", What.c_str());
    ++Failures;
}

int Test(const char *Self)
{
    const fs::path Folder = fs::current_path() / ("feed-truth-" + bremmel::scope::FreshFeedName());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    SetEnvironment("BREMMEL_BOARDS", "0:0x8020:Korvalt;5:0x8020:Korvalt (spare)");
    for (const char *Unset : {"BREMMEL_JOURNAL", "BREMMEL_CAPTURE"}) SetEnvironment(Unset, "");

    const std::string Name = bremmel::scope::FreshFeedName();
    const auto Watcher = Session::Attach(Name);
    Watcher->Step();
    Check(Watcher->State() == Session::Status::Waiting, "a session started before the program waits");
    const unsigned Seed = 1800 + static_cast<unsigned>(std::random_device{}() % 1000);
    std::printf("seed %u, feed %s\n", Seed, Name.c_str());
    const auto Starter =
        Session::Launch({Self, "--child", std::to_string(Seed), std::to_string(Rounds), Folder.string()}, Name);
    Check(Starter->State() != Session::Status::Refused, "the child starts: " + Starter->Message());

    for (int Round = 0; Round < Rounds && Failures == 0; ++Round) {
        const fs::path Said = Folder / ("round-" + std::to_string(Round));
        if (!WaitFor([&] {
                Watcher->Step();
                Starter->Step();
                return fs::exists(Said) || Starter->ProgramEnded();
            }) ||
            !fs::exists(Said)) {
            Check(false, "round " + std::to_string(Round) + " never came: " + Starter->Message());
            break;
        }
        // The child published the board time before it wrote the line: one step more
        // sees it. A line is taken once it is whole.
        std::istringstream Line;
        WaitFor([&] {
            std::ifstream File(Said, std::ios::binary);
            const std::string Text{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
            Line.str(Text);
            return !Text.empty() && Text.back() == '\n';
        });
        Watcher->Step();
        Starter->Step();
        std::uint64_t Time = 0;
        Line >> Time;
        for (const Session *Seen : {Watcher.get(), Starter.get()}) {
            const bremmel::scope::FeedState &State = Seen->Reader().State();
            Check(State.Present == Time, "the feed's present is the child's board time " + std::to_string(Time));
            Check(State.Boards.size() == 2, "two boards in the feed");
        }
        for (std::size_t I = 0; I < 2 && Watcher->Reader().State().Boards.size() == 2; ++I) {
            unsigned Expected = 0;
            Line >> Expected;
            const bremmel::scope::FeedBoard &Board = Watcher->Reader().State().Boards[I];
            bremmel::scope::Replay Run(Board);
            Run.RunTo(Time);
            Check(Run.Outputs() == Expected,
                  "round " + std::to_string(Round) + ", board " + std::to_string(Board.Index) + ": replayed " +
                      std::to_string(Run.Outputs()) + ", library " + std::to_string(Expected));
        }
        std::ofstream(Folder / ("ack-" + std::to_string(Round))) << "ok\n";
    }
    // After a failure the child is let go at once.
    for (int Round = 0; Round < Rounds; ++Round) std::ofstream(Folder / ("ack-" + std::to_string(Round))) << "ok\n";
    const bool Ended = WaitFor([&] {
        Watcher->Step();
        Starter->Step();
        return Watcher->State() == Session::Status::Stopped && Starter->State() == Session::Status::Stopped;
    });
    Check(Ended, "both sessions see the program end: " + Watcher->Message() + "; " + Starter->Message());
    Check(Watcher->Reader().State().Boards.size() == 2, "the last of the feed stays after the end");
    std::error_code Ignored;
    fs::remove_all(Folder, Ignored);
    std::printf("%s\n", Failures == 0 ? "PASS" : "FAILED");
    return Failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> Args(argv + 1, argv + argc);
    if (Args.size() == 4 && Args[0] == "--child")
        return Child(static_cast<unsigned>(std::stoul(Args[1])), std::stoi(Args[2]), fs::path(Args[3]));
    if (Args.size() == 1 && Args[0] == "--name-check") return NameCheck();
    if (!Args.empty()) {
        std::fprintf(stderr, "usage: feed_truth [--child SEED ROUNDS DIR | --name-check]\n");
        return 2;
    }
    return Test(argv[0]);
}
