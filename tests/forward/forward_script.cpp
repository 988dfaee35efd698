// The simulated library passing every call to the maker's library (BREMMEL_FORWARD),
// the same on Linux (libbremmel.so) and on Windows (Bremmel.dll under Wine), with a
// stand-in maker's library that answers from a script and logs what it received
// (MakersLibrary.cpp):
// - every refusal: one message each, then no board at all, and nothing reaches the
//   stand-in or comes back into this library;
// - the calls, their arguments, statuses and name bytes pass through unchanged, and
//   the journal shows the stand-in's statuses and the time each call took;
// - the emulated board follows what the real board took: its outputs are those of a
//   board model given the same programming, and so is the feed's replay.
//
// forward_script STAND_IN LACKING_MODE SHIM OWN_LIBRARY FIFO WORK_FOLDER
#include "device/Bremmel.h"
#include "simulator/Board.h"
#include "simulator/Simulator.h"
#include "simulator/scope/FeedReader.h"
#include "simulator/scope/Replay.h"
#include "tests/support/ScriptChecks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
namespace sim = bremmel::sim;
using namespace script;

namespace {

// A journal line without its answer: the call as it was made.
std::string CallOf(const std::string &Line)
{
    return Line.substr(0, Line.find(" -> "));
}

// The time a forwarded call's journal line says it took, in µs; nullopt without one.
std::optional<double> TookOf(const std::string &Line)
{
    const std::size_t In = Line.rfind(" in ");
    if (In == std::string::npos || !Line.ends_with(" us")) return std::nullopt;
    return std::strtod(Line.c_str() + In + 4, nullptr);
}

struct Refusal {
    std::string Case;
    std::string Path;
    std::string Said;  // what the message must hold
};

// Each refused library: one line said, then no board, every call "no device", and
// nothing reaching the stand-in (or, for this library itself, coming back into it).
void Refusals(const fs::path &StandIn, const fs::path &Lacking, const fs::path &Shim, const fs::path &Own,
              const fs::path &Fifo, const fs::path &Work)
{
    const fs::path Copies = Work / "copies";
    // Named as a library is, since a Windows library's name without one gets ".dll".
    const std::string Linked = "linked" + Own.extension().string();
    // Left from a run before: a link to a loaded library cannot be removed on Windows,
    // so the test's fixture empties the folder from the Linux side.
    std::error_code Left;
    fs::remove_all(Copies, Left);
    fs::create_directories(Copies);
    fs::copy_file(Own, Copies / Own.filename(), Left);
    Store(Copies / "junk.library", "these bytes are no library\n");
#ifdef _WIN32
    fs::create_hard_link(Own, Copies / Linked, Left);
#else
    fs::create_symlink(Own, Copies / Linked, Left);
    fs::copy_file(StandIn, Copies / "anyone-may-change.so", fs::copy_options::overwrite_existing);
    chmod((Copies / "anyone-may-change.so").c_str(), 0666);
#endif
    const std::vector<Refusal> Cases{
        {"a relative path", "Bremmel/" + StandIn.filename().string(), "is not an absolute path"},
        {"an empty path", "", "is not an absolute path"},
        {"a missing file", LibraryPath(Work / "no-such-library"), "there is no file"},
        {"a folder", LibraryPath(Work), "is a folder, not a library"},
        {"a FIFO", LibraryPath(Fifo), "FIFO"},
        {"a library without CTR_8254Mode", LibraryPath(Lacking), "does not export CTR_8254Mode"},
#ifdef _WIN32
        {"a library that only needs one with the calls", LibraryPath(Shim),
         "does not export GetDevices, QueryDeviceInfo, CTR_8254Mode, CTR_8254ModeLoad"},
#else
        {"a library that only needs one with the calls", LibraryPath(Shim),
         "does not define the calls itself: GetDevices comes from"},
#endif
        {"this simulated library", LibraryPath(Own), "is this simulated board library"},
        {"a copy of this simulated library", LibraryPath(Copies / Own.filename()), "is this simulated board library"},
        {"a link to this simulated library", LibraryPath(Copies / Linked), "is this simulated board library"},
        {"a file that is no library", LibraryPath(Copies / "junk.library"), "cannot load"},
#ifdef _WIN32
        {"a named pipe", "\\\\.\\pipe\\varnock-forward-test", "is a named pipe"},
#else
        {"a library anyone may change", LibraryPath(Copies / "anyone-may-change.so"), "may be changed by any user"},
#endif
    };
    const fs::path Log = Work / "refused.log";
    fs::remove(Log);
    SetVariable("MAKERS_LOG", LibraryPath(Log));
    SetVariable("MAKERS_SCRIPT", LibraryPath(Work / "no-script"));
    for (const Refusal &R : Cases) {
        std::string Fault;
        const std::string Said = StandardError(Work / "stderr.txt", [&] { Fault = sim::SetForward(R.Path); });
        const std::vector<std::string> Said_Lines = Lines(Said);
        Check(Fault.find(R.Said) != std::string::npos, R.Case + ": the fault is \"" + Fault + "\"");
        Check(Said_Lines.size() == 1 && Said_Lines[0] == "bremmel: BREMMEL_FORWARD: " + Fault + "; no board is seen",
              R.Case + ": one line said, not \"" + Said + "\"");
        const std::uint64_t Before = sim::CallCount();
        sim::RecordCalls(true);
        std::uint32_t Pid = 0xAAAA, Size = 256;
        char Name[256] = "untouched";
        Check(GetDevices() == 0, R.Case + ": GetDevices lists no board");
        Check(QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr) == bremmel::StatusNoDevice,
              R.Case + ": the default device is no device");
        Check(QueryDeviceInfo(0, &Pid, &Size, Name, nullptr, nullptr) == bremmel::StatusNoDevice,
              R.Case + ": device 0 is no device");
        Check(Pid == 0xAAAA && Size == 256 && std::string(Name) == "untouched", R.Case + ": nothing was written");
        Check(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200) == bremmel::StatusNoDevice,
              R.Case + ": CTR_8254ModeLoad finds no device");
        Check(CTR_8254Mode(0, 0, 1, 1) == bremmel::StatusNoDevice, R.Case + ": CTR_8254Mode finds no device");
        Check(!sim::Outputs(0), R.Case + ": no simulated board in its place");
        Check(sim::CallCount() - Before == 5, R.Case + ": every call came into this library once, and no more");
        for (const std::string &Line : sim::TakeRecordedCalls())
            Check(!TookOf(Line), R.Case + ": a call went nowhere, yet its line says how long it took: " + Line);
        sim::RecordCalls(false);
    }
    Check(!fs::exists(Log), "no call reached the stand-in while its library was refused: " + Contents(Log));
    sim::SetForward(std::nullopt);
}

constexpr const char *PassThroughScript = "devices 0x00000024\n"
                                          "board 2 0x8020 Korvalt \\xe4\\xf6\\xfc\\xff\n"
                                          "board 5 0x1234 Bench \\x80 meter\n"
                                          "status CTR_8254ModeLoad 3 7\n"
                                          "status CTR_8254Mode 4 57005\n"
                                          "delay 2000\n";

// Calls of every kind, with arguments the simulated board would refuse as well, pass
// to the stand-in as they were made, and its answers come back as it gave them.
void PassThrough(const fs::path &StandIn, const fs::path &Work)
{
    const fs::path Log = Work / "passed.log";
    fs::remove(Log);
    Store(Work / "passed.script", PassThroughScript);
    SetVariable("MAKERS_LOG", LibraryPath(Log));
    SetVariable("MAKERS_SCRIPT", LibraryPath(Work / "passed.script"));
    Check(sim::SetForward(LibraryPath(StandIn)).empty(), "the stand-in is taken");
    sim::RecordCalls(true);

    std::vector<std::uint32_t> Statuses;
    Statuses.push_back(GetDevices());
    std::uint32_t Pid = 0;
    Statuses.push_back(QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr));
    Check(Pid == 0x8020, "the default device's product id came through: " + std::to_string(Pid));
    std::vector<std::string> Names;
    for (std::uint32_t Index = 0; Index < 8; ++Index) {
        std::uint32_t BoardPid = 0xAAAA, Size = 256;
        char Name[256];
        std::fill(std::begin(Name), std::end(Name), '#');
        Statuses.push_back(QueryDeviceInfo(Index, &BoardPid, &Size, Name, nullptr, nullptr));
        Names.push_back(Statuses.back() == 0 ? std::string(Name, Size) : std::string(Name, 4));
        if (Index == 5) Check(BoardPid == 0x1234, "board 5's product id came through");
        if (Index == 3) Check(BoardPid == 0xAAAA && Size == 256, "nothing was written for board 3, which is absent");
    }
    Check(Names[2] == "Korvalt \xe4\xf6\xfc\xff", "board 2's name came through byte for byte: " + Names[2]);
    Check(Names[5] == "Bench \x80 meter", "board 5's name came through byte for byte: " + Names[5]);
    Check(Names[3] == "####", "nothing was written into board 3's name");
    int Extra1 = 0, Extra2 = 0;
    Statuses.push_back(QueryDeviceInfo(5, nullptr, nullptr, nullptr, &Extra1, &Extra2));
    Statuses.push_back(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200));
    Statuses.push_back(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150));
    Statuses.push_back(CTR_8254Mode(2, 0, 4, 1));
    Statuses.push_back(CTR_8254ModeLoad(7, 0, 1, 1, 100));
    Statuses.push_back(CTR_8254ModeLoad(2, 1, 20, 9, 0));
    Statuses.push_back(CTR_8254ModeLoad(5, 0, 14, 3, 65535));
    const std::vector<std::uint32_t> Answered{0x24, 0, 13, 13, 0, 13, 13, 0, 13, 13, 0, 0, 7, 57005, 13, 0, 0};
    Check(Statuses == Answered, "every status came back as the stand-in answered it");

    const std::vector<std::string> Journal = sim::TakeRecordedCalls();
    sim::RecordCalls(false);
    const std::vector<std::string> Received = Lines(Contents(Log));
    std::vector<std::string> Made;
    for (const std::string &Line : Journal) Made.push_back(CallOf(Line));
    Check(Received == Made, "the stand-in received every call as it was made, byte for byte");
    Check(Journal.size() == Answered.size(), "one journal line per call");
    for (std::size_t I = 0; I < Journal.size() && I < Answered.size(); ++I) {
        const std::string Status = I == 0 ? std::string("0x00000024") : std::to_string(Answered[I]);
        Check(Journal[I].find(" -> " + Status + " in ") != std::string::npos,
              "the journal shows the stand-in's status: " + Journal[I]);
        const std::optional<double> Took = TookOf(Journal[I]);
        Check(Took && *Took >= 2000 && *Took < 2'000'000, "the journal shows the 2 ms the call took: " + Journal[I]);
    }
    // What the boards took is emulated; what they refused, or what no counter can be,
    // is not.
    Check(sim::Programming(2, 0) == bremmel::CounterProgramming{2, 200}, "board 2's counter 0 follows the call");
    Check(sim::Programming(2, 3) == bremmel::CounterProgramming{}, "board 2's counter 3 refused its call");
    Check(sim::Programming(2, 4) == bremmel::CounterProgramming{}, "board 2's counter 4 refused its call");
    Check(sim::Programming(5, 14) == bremmel::CounterProgramming{3, 65535}, "board 5's counter 14 follows the call");
    Check(!sim::Outputs(7), "no board is emulated where the stand-in had none");
    sim::SetForward(std::nullopt);
}

// A start-up and some moves, as the program makes them, on a board that takes them
// all: the emulated outputs are those of a board model given the same programming
// at the same times, pulse by pulse, and the feed's replay gives them too; the
// capture follows what the board took, and not what it refused.
void Emulation(const fs::path &StandIn, const fs::path &Work)
{
    Store(Work / "emulated.script", "devices 1\nboard 0 0x8020 Korvalt\nstatus CTR_8254ModeLoad 11 9\n");
    SetVariable("MAKERS_SCRIPT", LibraryPath(Work / "emulated.script"));
    SetVariable("MAKERS_LOG", LibraryPath(Work / "emulated.log"));
    const std::string Feed = "forward-test-" + std::to_string(sim::CallCount()) + "-" + std::to_string(std::rand());
    Check(sim::SetFeed(Feed).empty(), "the feed is made");
    Check(sim::SetForward(LibraryPath(StandIn)).empty(), "the stand-in is taken");
    bremmel::scope::FeedReader Reader;
    std::string Fault;
    Check(Reader.Open(Feed, Fault) == bremmel::scope::FeedReader::Opened::Yes, "the feed opens: " + Fault);

    bremmel::Board Model;
    std::uint32_t Pid = 0;
    Check(QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr) == 0 && Pid == 0x8020,
          "the default device is a Korvalt board");
    struct Move {
        unsigned Counter, Mode;
        std::uint16_t Count;
        std::uint64_t After;  // board time before the call
    };
    const std::vector<Move> Moves{{0, 2, 200, 0}, {1, 1, 150, 3},  {2, 1, 100, 0},   {9, 3, 150, 17}, {10, 3, 12, 5},
                                  {11, 3, 60, 0}, {12, 3, 7, 131}, {3, 1, 50, 1000}, {0, 2, 200, 77}};
    for (const Move &M : Moves) {
        sim::AdvanceClock(M.After);
        Model.Advance(M.After);
        const std::uint32_t Status = CTR_8254ModeLoad(DefaultDeviceIndex, 0, M.Counter, M.Mode, M.Count);
        if (Status == 0) Model.Program(M.Counter, M.Mode, M.Count);
        Check(Status == (M.Counter == 11 ? 9u : 0u), "counter " + std::to_string(M.Counter) + "'s status came back");
    }
    bool Same = true;
    for (int Tick = 0; Tick < 2000 && Same; ++Tick) {
        Same = sim::Outputs(0) == Model.Outputs();
        sim::AdvanceClock(1);
        Model.Advance(1);
    }
    Check(Same, "the emulated board's outputs are the model's, pulse by pulse, for 2,000 pulses");

    Reader.Poll(Fault);
    Check(Fault.empty(), "the feed reads: " + Fault);
    Check(Reader.State().Forwarded, "the feed says a real board's calls are shown");
    Check(Reader.State().Boards.size() == 1 && Reader.State().Boards.front().Index == 0,
          "the feed lists the one board the calls went to");
    if (!Reader.State().Boards.empty()) {
        bremmel::scope::Replay Replayed(Reader.State().Boards.front());
        Replayed.RunTo(sim::BoardTime());
        Check(Replayed.Outputs() == Model.Outputs(), "the feed's replay gives the model's outputs");
    }

    const fs::path Capture = Work / "emulated.vcd";
    fs::remove(Capture);
    sim::SetCapture(LibraryPath(Capture));
    Check(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 11, 3, 60) == 9 && !fs::exists(Capture),
          "a call the board refused leaves no capture");
    Check(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 12, 3, 9) == 0 && fs::exists(Capture),
          "a call the board took leaves a capture");
    sim::SetCapture(std::nullopt);

    sim::SetForward(std::nullopt);
    Reader.Poll(Fault);
    Check(!Reader.State().Forwarded, "back on the simulated boards, the feed says so");
    sim::SetFeed(std::nullopt);
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: forward_script STAND_IN LACKING_MODE SHIM OWN_LIBRARY FIFO WORK_FOLDER\n");
        return 2;
    }
    const fs::path StandIn = fs::absolute(argv[1]), Lacking = fs::absolute(argv[2]), Shim = fs::absolute(argv[3]),
                   Own = fs::absolute(argv[4]), Fifo = fs::absolute(argv[5]), Work = fs::absolute(argv[6]);
    fs::create_directories(Work);
    sim::UseManualClock(true);
    Refusals(StandIn, Lacking, Shim, Own, Fifo, Work);
    PassThrough(StandIn, Work);
    Emulation(StandIn, Work);
    if (Failures)
        std::printf("%d checks failed\n", Failures);
    else
        std::printf("every check passed\n");
    return Failures ? 1 : 0;
}
