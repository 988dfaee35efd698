// What the forwarding benchmarks share: one slider move's device call, made on the
// simulated board or passed to the stand-in maker's library (tests/forward), with
// the journal and the board feed on, as a user who watches a real board has them,
// in a process of more than one thread, as the program's always is (its widgetset's
// threads; the pass-through's own watch of the maker's calls): the C library's calls
// take their longer way for both, as in the program.
#pragma once

#include "device/Bremmel.h"
#include "simulator/Simulator.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace forwarded_calls {

enum class Kind { Simulated, Forwarded };

// The library set up for Kind; false, with the reason said, when it cannot be.
inline bool Prepare(Kind What)
{
    namespace sim = bremmel::sim;
    // A second thread, which sleeps, before either kind is measured.
    static const bool Threaded = [] {
        std::thread([] {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        return true;
    }();
    static_cast<void>(Threaded);
    const std::string Own = "forward-bench-" + std::to_string(getpid());
    const std::string Journal = (std::filesystem::temp_directory_path() / (Own + ".journal")).string();
    std::filesystem::remove(Journal);
    sim::SetJournal(Journal);
    if (const std::string Fault = sim::SetFeed(Own); !Fault.empty()) {
        std::fprintf(stderr, "no feed: %s\n", Fault.c_str());
        return false;
    }
    if (What == Kind::Forwarded) {
        if (const std::string Fault = sim::SetForward(STAND_IN); !Fault.empty()) {
            std::fprintf(stderr, "the stand-in is refused: %s\n", Fault.c_str());
            return false;
        }
    } else {
        sim::SetForward(std::nullopt);
        sim::SetBoardList(std::nullopt);
    }
    // The start-up's clock counter, so that the moved counter runs gated as it does.
    return CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200) == 0;
}

inline void Finish()
{
    bremmel::sim::SetForward(std::nullopt);
    bremmel::sim::SetFeed(std::nullopt);
    bremmel::sim::SetJournal(std::nullopt);
    std::filesystem::remove(std::filesystem::temp_directory_path() /
                            ("forward-bench-" + std::to_string(getpid()) + ".journal"));
}

// Channel 3's one-shot to another count at every call, as a slider moves it.
inline std::uint32_t Move(unsigned Step)
{
    return CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, static_cast<std::uint16_t>(50 + Step % 100));
}

// The stand-in's own CTR_8254ModeLoad, loaded beside the library's copy of it: the
// maker's library's share of a forwarded call, measured apart.
using ModeLoad = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t);
inline ModeLoad MakersModeLoad()
{
    void *Handle = dlopen(STAND_IN, RTLD_NOW | RTLD_LOCAL);
    return Handle ? reinterpret_cast<ModeLoad>(dlsym(Handle, "CTR_8254ModeLoad")) : nullptr;
}

}  // namespace forwarded_calls
