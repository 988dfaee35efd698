// The simulated library passing every call to the maker's library (BREMMEL_FORWARD),
// the same on Linux (libbremmel.so) and on Windows (Bremmel.dll under Wine), with a
// stand-in maker's library that answers from a script and logs what it received
// (MakersLibrary.cpp):
// - every refusal: one message each, then no board at all, and nothing reaches the
//   stand-in or comes back into this library;
// - the calls, their arguments, statuses and name bytes pass through unchanged, and
//   the journal shows the stand-in's statuses and the time each call took;
// - the emulated board follows what the real board took: its outputs are those of a
//   board model given the same programming, and so is the feed's replay;
// - a stand-in that misbehaves: one that calls back into this library is refused
//   there and does not hold the program, one that hangs is said after 2 s, one that
//   writes past the name buffer is caught before the program's memory.
//
// forward_script STAND_IN LACKING_MODE SHIM FORWARDER OWN_LIBRARY FIFO WORK_FOLDER
//   FORWARDER is a DLL whose calls are this library's (Windows), or "-";
//   WORK_FOLDER holds "open", a folder anyone may change, and "anyone-may-change",
//   a copy of the stand-in anyone may change, made by the test's fixture.
// forward_script load PATH...
//   prints, for each PATH, "PATH: taken" or "PATH: " and why it was refused.
#include "device/Bremmel.h"
#include "simulator/Board.h"
#include "simulator/Simulator.h"
#include "simulator/traces/FeedReader.h"
#include "simulator/traces/Replay.h"
#include "tests/support/ScriptChecks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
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

// A copy of the library at From that says it is built for another processor: ARM64
// in an ELF file, 32-bit x86 in a Windows DLL.
void StoreForeign(const fs::path &From, const fs::path &To)
{
    std::string Bytes = Contents(From);
    if (Bytes.starts_with("\x7f"
                          "ELF")) {
        Bytes[18] = static_cast<char>(0xB7);  // EM_AARCH64
        Bytes[19] = 0;
    } else if (Bytes.size() > 0x40) {
        const auto At = [&](std::size_t I) { return static_cast<std::size_t>(static_cast<unsigned char>(Bytes[I])); };
        const std::size_t Header = At(0x3C) | At(0x3D) << 8 | At(0x3E) << 16 | At(0x3F) << 24;
        Bytes[Header + 4] = 0x4C;  // IMAGE_FILE_MACHINE_I386
        Bytes[Header + 5] = 0x01;
    }
    Store(To, Bytes);
}

// Each refused library: one line said, then no board, every call "no device", and
// nothing reaching the stand-in (or, for this library itself, coming back into it).
void Refusals(const fs::path &StandIn, const fs::path &Lacking, const fs::path &Shim,
              [[maybe_unused]] const fs::path &Forwarder, const fs::path &Own, const fs::path &Fifo,
              const fs::path &Work)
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
    StoreForeign(StandIn, Copies / ("foreign" + StandIn.extension().string()));
#ifdef _WIN32
    fs::create_hard_link(Own, Copies / Linked, Left);
#else
    fs::create_symlink(Own, Copies / Linked, Left);
    fs::create_symlink(Work / "open" / StandIn.filename(), Copies / "to-open.so", Left);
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
        {"a path in cmd's quotes", "\"" + LibraryPath(StandIn) + "\"",
         "is not an absolute path; name the maker's library by its full path (the quotes are part of the value: set "
         "BREMMEL_FORWARD=" +
             LibraryPath(StandIn) + " without them)"},
#ifdef _WIN32
        {"a named pipe", "\\\\.\\pipe\\varnock-forward-test", "is a named pipe"},
        {"a named pipe, with slashes", "//./pipe/varnock-forward-test", "is a named pipe"},
        {"a named pipe, long form", "\\\\?\\PIPE\\varnock-forward-test", "is a named pipe"},
        // A device's name opens the device in any folder.
        {"a device", LibraryPath(Work / "NUL"), "is a FIFO, a pipe or a device"},
        {"a DLL whose calls are forwarded to this one", LibraryPath(Forwarder), "is this simulated board library"},
        {"a DLL for another processor", LibraryPath(Copies / "foreign.dll"),
         "is a DLL for x86 (32-bit), and this program is x64: name the maker's x64 DLL"},
        // Under Wine a file's access list is made from its mode: other users' write bit
        // reads as an entry for Everyone (and the group's is not read at all).
        {"a DLL anyone may change", LibraryPath(Work / "anyone-may-change.dll"), "may be changed by Everyone"},
        {"a DLL in a folder anyone may change", LibraryPath(Work / "open" / StandIn.filename()),
         "the folder \"" + LibraryPath(Work / "open") + "\", on the way to"},
#else
        {"a device", "/dev/null", "is not a regular file"},
        {"a library anyone may change", LibraryPath(Copies / "anyone-may-change.so"), "may be changed by any user"},
        {"a library in a folder anyone may change", LibraryPath(Work / "open" / StandIn.filename()),
         "the folder \"" + LibraryPath(Work / "open") + "\", on the way to \"" +
             LibraryPath(Work / "open" / StandIn.filename()) + "\", may be changed by any user"},
        {"a library under a folder anyone may change", LibraryPath(Work / "open" / "safe" / StandIn.filename()),
         "the folder \"" + LibraryPath(Work / "open") + "\", on the way to"},
        {"a link to a library in a folder anyone may change", LibraryPath(Copies / "to-open.so"),
         "the folder \"" + LibraryPath(Work / "open") + "\", on the way to"},
        {"a library for another processor", LibraryPath(Copies / "foreign.so"),
         "is a library for ARM64 (64-bit), and this program runs on x86-64 (64-bit): name the maker's library for "
         "x86-64"},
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
        Check(Fault.find("%1") == std::string::npos, R.Case + ": the system's text keeps its \"%1\": " + Fault);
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

    // Each call timed from here too: the time its journal line says it took in the
    // stand-in cannot be longer.
    std::vector<std::uint32_t> Statuses;
    std::vector<double> Outer;  // µs
    const auto Timed = [&](auto &&Call) {
        const auto Start = std::chrono::steady_clock::now();
        Statuses.push_back(Call());
        Outer.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count());
    };
    Timed([] { return GetDevices(); });
    std::uint32_t Pid = 0;
    Timed([&] { return QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr); });
    Check(Pid == 0x8020, "the default device's product id came through: " + std::to_string(Pid));
    std::vector<std::string> Names;
    for (std::uint32_t Index = 0; Index < 8; ++Index) {
        std::uint32_t BoardPid = 0xAAAA, Size = 256;
        char Name[256];
        std::fill(std::begin(Name), std::end(Name), '#');
        Timed([&] { return QueryDeviceInfo(Index, &BoardPid, &Size, Name, nullptr, nullptr); });
        Names.push_back(Statuses.back() == 0 ? std::string(Name, Size) : std::string(Name, 4));
        if (Index == 5) Check(BoardPid == 0x1234, "board 5's product id came through");
        if (Index == 3) Check(BoardPid == 0xAAAA && Size == 256, "nothing was written for board 3, which is absent");
    }
    Check(Names[2] == "Korvalt \xe4\xf6\xfc\xff", "board 2's name came through byte for byte: " + Names[2]);
    Check(Names[5] == "Bench \x80 meter", "board 5's name came through byte for byte: " + Names[5]);
    Check(Names[3] == "####", "nothing was written into board 3's name");
    int Extra1 = 0, Extra2 = 0;
    Timed([&] { return QueryDeviceInfo(5, nullptr, nullptr, nullptr, &Extra1, &Extra2); });
    Timed([] { return CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200); });
    Timed([] { return CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150); });
    Timed([] { return CTR_8254Mode(2, 0, 4, 1); });
    Timed([] { return CTR_8254ModeLoad(7, 0, 1, 1, 100); });
    Timed([] { return CTR_8254ModeLoad(2, 1, 20, 9, 0); });
    Timed([] { return CTR_8254ModeLoad(5, 0, 14, 3, 65535); });
    // Modes no counter has, which the maker's library must see as they are.
    Timed([] { return CTR_8254Mode(5, 0, 1, 6); });
    Timed([] { return CTR_8254Mode(5, 0, 2, 0xFFFFFFFFu); });
    const std::vector<std::uint32_t> Answered{0x24, 0, 13, 13, 0, 13, 13, 0, 13, 13, 0, 0, 7, 57005, 13, 0, 0, 0, 0};
    Check(Statuses == Answered, "every status came back as the stand-in answered it");

    const std::vector<std::string> Journal = sim::TakeRecordedCalls();
    sim::RecordCalls(false);
    const std::vector<std::string> Received = Lines(Contents(Log));
    std::vector<std::string> Made;
    for (const std::string &Line : Journal) Made.push_back(CallOf(Line));
    Check(Received == Made, "the stand-in received every call as it was made, byte for byte");
    Check(Journal.size() == Answered.size(), "one journal line per call");
    for (std::size_t I = 0; I < Journal.size() && I < Answered.size() && I < Outer.size(); ++I) {
        const std::string Status = I == 0 ? std::string("0x00000024") : std::to_string(Answered[I]);
        Check(Journal[I].find(" -> " + Status + " in ") != std::string::npos,
              "the journal shows the stand-in's status: " + Journal[I]);
        const std::optional<double> Took = TookOf(Journal[I]);
        Check(Took && *Took >= 2000 && *Took <= Outer[I] + 0.1,
              "the journal shows the 2 ms the call took, no more than the " + std::to_string(Outer[I]) +
                  " us it took here: " + Journal[I]);
    }
    // What the boards took is emulated; what they refused, or what no counter can be,
    // is not.
    Check(sim::Programming(2, 0) == bremmel::CounterProgramming{2, 200}, "board 2's counter 0 follows the call");
    Check(sim::Programming(2, 3) == bremmel::CounterProgramming{}, "board 2's counter 3 refused its call");
    Check(sim::Programming(2, 4) == bremmel::CounterProgramming{}, "board 2's counter 4 refused its call");
    Check(sim::Programming(5, 14) == bremmel::CounterProgramming{3, 65535}, "board 5's counter 14 follows the call");
    Check(!sim::Outputs(7), "no board is emulated where the stand-in had none");
    Check(sim::Programming(5, 1) == bremmel::CounterProgramming{} &&
              sim::Programming(5, 2) == bremmel::CounterProgramming{},
          "a mode no counter has is not emulated");

    // Board 5 unplugged: the maker's library no longer lists it, and it is no longer
    // emulated; board 2, still listed, keeps its counters.
    Store(Work / "passed.script", "devices 0x04\nboard 2 0x8020 Korvalt\n");
    Check(GetDevices() == 0x04, "the stand-in lists board 2 alone");
    Check(!sim::Outputs(5), "board 5, no longer listed, is no longer emulated");
    Check(sim::Programming(2, 0) == bremmel::CounterProgramming{2, 200}, "board 2 keeps its counters");
    sim::SetForward(std::nullopt);
}

// Runs Call on a thread of its own and waits for it for no more than a minute: a call
// that never returns (a lock that is never given back) ends the test, said.
template <typename Function>
void Bounded(const std::string &What, Function &&Call)
{
    auto Done = std::async(std::launch::async, std::forward<Function>(Call));
    if (Done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return Done.get();
    Fail(What + " has not returned in a minute: the test ends here");
    std::fflush(stdout);
    std::_Exit(1);
}

// Waits, for no more than a minute, until Path holds Text; whether it came.
bool WaitFor(const fs::path &Path, const std::string &Text)
{
    for (int Look = 0; Look < 6000; ++Look) {
        if (Contents(Path).find(Text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A stand-in that calls back into this library from each of its calls: the inner call
// is refused with StatusMakersFault (GetDevices lists no board) rather than waiting
// for the lock its outer call holds, reaches no library, and is said once in all; the
// outer call answers as the stand-in did.
void CallingBack(const fs::path &StandIn, const fs::path &Work)
{
    struct Case {
        const char *Call;
        std::uint32_t (*Make)();
        std::uint32_t Inner;  // what the call back answered
    };
    const std::vector<Case> Cases{
        {"CTR_8254ModeLoad", [] { return CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 50); },
         bremmel::StatusMakersFault},
        {"CTR_8254Mode", [] { return CTR_8254Mode(0, 0, 4, 1); }, bremmel::StatusMakersFault},
        {"QueryDeviceInfo",
         [] {
             std::uint32_t Pid = 0, Size = 16;
             char Name[16];
             return QueryDeviceInfo(0, &Pid, &Size, Name, nullptr, nullptr);
         },
         bremmel::StatusMakersFault},
        {"GetDevices", [] { return GetDevices() == 1 ? 0u : 1u; }, 0},
    };
    const fs::path Log = Work / "called-back.log";
    SetVariable("MAKERS_LOG", LibraryPath(Log));
    std::string Said;
    for (const Case &C : Cases) {
        fs::remove(Log);
        Store(Work / "called-back.script", std::string("devices 1\nboard 0 0x8020 Korvalt\ncallback ") + C.Call + "\n");
        SetVariable("MAKERS_SCRIPT", LibraryPath(Work / "called-back.script"));
        Check(sim::SetForward(LibraryPath(StandIn)).empty(), "the stand-in is taken");
        std::uint32_t Status = 1;
        Said += StandardError(Work / "stderr.txt", [&] {
            Bounded(std::string("a ") + C.Call + " that calls back", [&] { Status = C.Make(); });
        });
        Check(Status == 0, std::string(C.Call) + ": the outer call answered as the stand-in did");
        const std::vector<std::string> Received = Lines(Contents(Log));
        Check(Received.size() == 2 && Received[0].starts_with(C.Call) &&
                  Received[1] == "called back: " + std::to_string(C.Inner),
              std::string(C.Call) + ": the call back was refused, and went to no library: " + Contents(Log));
    }
    Check(Said == "bremmel: BREMMEL_FORWARD: the maker's library called back into the simulated one\n",
          "the call back is said once: " + Said);
    sim::SetForward(std::nullopt);
}

// A stand-in whose GetDevices does not return until told: after 2 s its wait is said,
// once, and the journal says it too once the call is back, after the call's line
// with the time it took.
void Hanging(const fs::path &StandIn, const fs::path &Work)
{
    const fs::path Release = Work / "release", Journal = Work / "hanging.journal", Said = Work / "stderr.txt";
    fs::remove(Release);
    fs::remove(Journal);
    Store(Work / "hanging.script", "devices 1\nboard 0 0x8020 Korvalt\nhang GetDevices " + LibraryPath(Release) + "\n");
    SetVariable("MAKERS_SCRIPT", LibraryPath(Work / "hanging.script"));
    SetVariable("MAKERS_LOG", LibraryPath(Work / "hanging.log"));
    Check(sim::SetForward(LibraryPath(StandIn)).empty(), "the stand-in is taken");
    sim::SetJournal(LibraryPath(Journal));
    const std::string Line = "bremmel: BREMMEL_FORWARD: the maker's library has not answered GetDevices for 2 s";
    bool Came = false;
    const std::string Whole = StandardError(Said, [&] {
        auto Call = std::async(std::launch::async, [] { return GetDevices(); });
        Came = WaitFor(Said, Line);
        Store(Release, "");
        Bounded("the released GetDevices", [&] { Check(Call.get() == 1, "GetDevices answered the stand-in's mask"); });
    });
    Check(Came, "the wait was said while the call waited: \"" + Whole + "\"");
    Check(Whole == Line + "\n", "the wait was said once, and nothing else: \"" + Whole + "\"");
    sim::SetJournal(std::nullopt);
    const std::vector<std::string> Logged = Lines(Contents(Journal));
    Check(Logged.size() == 2 && Logged[0].starts_with("GetDevices -> 0x00000001 in ") &&
              TookOf(Logged[0]).value_or(0) >= 2'000'000 &&
              Logged[1] == "the maker's library has not answered GetDevices for 2 s",
          "the journal says the call with its time, then the wait: " + Contents(Journal));
    sim::SetForward(std::nullopt);
}

// A stand-in whose QueryDeviceInfo writes more than the capacity it was given: caught
// in the library's own buffer, said, and answered with StatusMakersFault, nothing of
// the program's written; one that fills the buffer exactly is answered as it is.
void Overflowing(const fs::path &StandIn, const fs::path &Work)
{
    struct Case {
        std::uint32_t Capacity, Writes;
    };
    const std::vector<Case> Cases{{256, 300}, {256, 257}, {16, 17}, {16, 2000}, {256, 256}, {1, 1}};
    SetVariable("MAKERS_LOG", LibraryPath(Work / "overflow.log"));
    for (const Case &C : Cases) {
        const std::string Named = std::to_string(C.Writes) + " bytes into " + std::to_string(C.Capacity);
        Store(Work / "overflow.script",
              "devices 1\nboard 0 0x8020 Korvalt\noverflow " + std::to_string(C.Writes) + "\n");
        SetVariable("MAKERS_SCRIPT", LibraryPath(Work / "overflow.script"));
        Check(sim::SetForward(LibraryPath(StandIn)).empty(), "the stand-in is taken");
        std::vector<char> Name(C.Capacity + 64, '@');
        std::uint32_t Pid = 0xAAAA, Size = C.Capacity, Status = 0;
        const std::string Said = StandardError(
            Work / "stderr.txt", [&] { Status = QueryDeviceInfo(0, &Pid, &Size, Name.data(), nullptr, nullptr); });
        const bool Over = C.Writes > C.Capacity;
        const std::string Past(Name.begin() + C.Capacity, Name.end());
        Check(Past == std::string(64, '@'), Named + ": nothing was written past the capacity");
        if (Over) {
            Check(Status == bremmel::StatusMakersFault, Named + ": the call failed, with " + std::to_string(Status));
            Check(std::string(Name.begin(), Name.begin() + C.Capacity) == std::string(C.Capacity, '@') &&
                      Pid == 0xAAAA && Size == C.Capacity,
                  Named + ": nothing of the program's was written");
            Check(Said == "bremmel: BREMMEL_FORWARD: the maker's library's QueryDeviceInfo on board 0 wrote " +
                              (C.Writes > C.Capacity + 4096 ? std::to_string(C.Capacity + 4096) + " bytes or more"
                                                            : std::to_string(C.Writes) + " bytes") +
                              " into a name buffer of " + std::to_string(C.Capacity) + "; the call fails\n",
                  Named + ": said \"" + Said + "\"");
        } else {
            Check(Status == 0 && Pid == 0x8020 && Size == C.Writes &&
                      std::string(Name.begin(), Name.begin() + Size) ==
                          std::string("Korvalt").substr(0, C.Writes) +
                              std::string(C.Writes > 7 ? C.Writes - 7 : 0, '#'),
                  Named + ": the full buffer came back as written");
            Check(Said.empty(), Named + ": nothing said: " + Said);
        }
    }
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
    if (argc >= 2 && std::string(argv[1]) == "load") {
        for (int I = 2; I < argc; ++I) {
            const std::string Fault = sim::SetForward(argv[I]);
            std::printf("%s: %s\n", argv[I], Fault.empty() ? "taken" : Fault.c_str());
        }
        sim::SetForward(std::nullopt);
        return 0;
    }
    if (argc != 8) {
        std::fprintf(stderr, "usage: forward_script STAND_IN LACKING_MODE SHIM FORWARDER OWN_LIBRARY FIFO WORK_FOLDER\n"
                             "       forward_script load PATH...\n");
        return 2;
    }
    const fs::path StandIn = fs::absolute(argv[1]), Lacking = fs::absolute(argv[2]), Shim = fs::absolute(argv[3]),
                   Forwarder = fs::absolute(argv[4]), Own = fs::absolute(argv[5]), Fifo = fs::absolute(argv[6]),
                   Work = fs::absolute(argv[7]);
    fs::create_directories(Work);
    sim::UseManualClock(true);
    Refusals(StandIn, Lacking, Shim, Forwarder, Own, Fifo, Work);
    PassThrough(StandIn, Work);
    Emulation(StandIn, Work);
    CallingBack(StandIn, Work);
    Hanging(StandIn, Work);
    Overflowing(StandIn, Work);
    if (Failures)
        std::printf("%d checks failed\n", Failures);
    else
        std::printf("every check passed\n");
    return Failures ? 1 : 0;
}
