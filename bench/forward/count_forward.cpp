// The instructions of the calls bench_forward times, counted rather than timed, so
// that the figure holds still whatever the machine's load: the simulated call, the
// forwarded one and the stand-in maker's call alone, each run once to warm up and
// then again with callgrind collecting, each dumped under its name. The board runs
// on its manual clock, moved on by the same time between two calls. Run it under
//   valgrind --tool=callgrind --collect-atstart=no count_forward
// (scripts/bench.sh does): each dump's description is "NAME CALLS". Ends with status 1
// when the library cannot be set up or a call fails.
#include "bench/forward/ForwardedCalls.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

namespace {

constexpr unsigned CallCount = 2000;
constexpr std::uint64_t TicksPerCall = 15;  // as count_ui moves the board on

}  // namespace

int main()
{
    using namespace forwarded_calls;
    bremmel::sim::UseManualClock(true);
    int Status = 0;
    const ModeLoad Makers = MakersModeLoad();
    if (!Makers) {
        std::fprintf(stderr, "count_forward: the stand-in does not load\n");
        return 1;
    }
    struct Counted {
        const char *Name;
        Kind What;
        bool MakersAlone;
    };
    const Counted Table[] = {{"BM_SimulatedCall", Kind::Simulated, false},
                             {"BM_ForwardedCall", Kind::Forwarded, false},
                             {"BM_MakersCall", Kind::Simulated, true}};
    for (const Counted &Row : Table) {
        if (!Row.MakersAlone && !Prepare(Row.What)) {
            std::fprintf(stderr, "count_forward: %s: the library could not be set up\n", Row.Name);
            return 1;
        }
        for (const bool Collect : {false, true}) {
            for (unsigned Step = 0; Step < CallCount; ++Step) {
                if (Collect) CALLGRIND_TOGGLE_COLLECT;
                const std::uint32_t Answer =
                    Row.MakersAlone ? Makers(DefaultDeviceIndex, 0, 3, 1, static_cast<std::uint16_t>(50 + Step % 100))
                                    : Move(Step);
                if (Collect) CALLGRIND_TOGGLE_COLLECT;
                if (Answer != 0) Status = 1;
                bremmel::sim::AdvanceClock(TicksPerCall);
            }
        }
        if (!Row.MakersAlone) Finish();
        const std::string Dump = std::string(Row.Name) + ' ' + std::to_string(CallCount);
        CALLGRIND_DUMP_STATS_AT(Dump.c_str());
    }
    if (Status) std::fprintf(stderr, "count_forward: a call failed\n");
    return Status;
}
