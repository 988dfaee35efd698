// Measured input over arbitrary bytes: read as a Value Change Dump, and as a journal.
// Whatever the bytes: no crash, no hang, a refusal is one line; a dump taken holds
// each signal's kept edges in ascending order within the capture, and measures
// within bounds; a journal taken replays to expectations within bounds.
#include "simulator/measured/Compare.h"
#include "simulator/measured/Journal.h"
#include "simulator/measured/Vcd.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace bremmel::measured;

[[noreturn]] void Fail(const char *What, const std::string &Detail)
{
    std::fprintf(stderr, "invariant broken: %s: %s\n", What, Detail.c_str());
    std::abort();
}

void OneLine(const std::string &Fault)
{
    if (Fault.find('\n') != std::string::npos) Fail("a refusal of more than one line", Fault);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::string_view Bytes(reinterpret_cast<const char *>(Data), Size);
    Recording Capture;
    const auto Source = TextSource(Bytes);
    const std::string Fault = ReadVcd(*Source, Capture);
    OneLine(Fault);
    if (Fault.empty()) {
        if (Capture.End < Capture.Start || !(Capture.SecondsPerUnit > 0) || !(Capture.SampleSeconds > 0))
            Fail("a capture's times", std::to_string(Capture.Start) + ".." + std::to_string(Capture.End));
        for (const Track &T : Capture.Tracks) {
            if (!T.Known()) continue;
            std::uint64_t Last = T.From();
            if (Last < Capture.Start) Fail("a track known before the capture", T.Name);
            for (std::uint64_t Flip : T.Flips()) {
                if (Flip <= Last || Flip > Capture.End) Fail("a kept edge out of order", T.Name);
                Last = Flip;
            }
            const Figures F = Average(EdgesOf(T, Capture.End), {}, Capture.SecondsPerUnit);
            if (F.Periodic && !(F.HighPercent >= 0 && F.HighPercent <= 100 && F.FrequencyHz > 0))
                Fail("a measurement out of bounds", T.Name);
        }
    }
    JournalBoard Journal;
    const std::string JournalFault = ReadJournal(Bytes, std::nullopt, Journal);
    OneLine(JournalFault);
    if (JournalFault.empty()) {
        const unsigned Output = Size ? Data[0] % 15 : 0;
        const Expectation E = Expect(Journal.Calls, Output, true);
        if (E.Expected.Periodic && !(E.Expected.HighPercent >= 0 && E.Expected.HighPercent <= 100))
            Fail("an expectation out of bounds", std::to_string(Output));
    }
    return 0;
}
