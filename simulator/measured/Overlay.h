// A capture laid beneath the scope's traces: the scope's Overlay over a logic
// analyser's capture file, its signals mapped to outputs as the probe maps them, and
// each output's verdict against the programming the scope replays.
#pragma once

#include "Mapping.h"
#include "Recording.h"
#include "Sigrok.h"
#include "simulator/Board.h"
#include "simulator/traces/Overlay.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bremmel::measured {

class MeasuredOverlay final : public scope::Overlay {
public:
    // The capture at Path, mapped by MapText ("D0=OUT0,D3=OUT3", or empty); nothing,
    // with Fault, where it cannot be read or holds no output.
    static std::unique_ptr<MeasuredOverlay> Load(const std::string &Path, const std::string &MapText,
                                                 std::string &Fault);
    // The same from a capture the analyser Request names takes now (on Linux, through
    // libsigrok; it returns within the capture's length and a few seconds); Name()
    // is then "the DRIVER analyser". Where there is no such analyser, nothing, with Fault.
    static std::unique_ptr<MeasuredOverlay> Live(const AnalyserRequest &Request, const std::string &MapText,
                                                 std::string &Fault);

    std::string Name() const override { return File; }
    std::string SignalOf(unsigned Output) const override;
    std::optional<scope::OutputWave> Placed(unsigned Output, std::optional<std::uint64_t> Anchor, std::uint64_t From,
                                            std::uint64_t To, std::uint64_t Resolution = 1) const override;
    std::string Verdict(const scope::FeedBoard &Board, unsigned Output) const override;

private:
    // Read by Take with a filter that keeps the mapped signals only, then mapped.
    static std::unique_ptr<MeasuredOverlay>
    Made(std::string Name, const std::string &MapText, std::string &Fault,
         const std::function<std::string(Recording &, const std::function<void(Recording &)> &)> &Take);
    std::string File;
    Recording Capture;
    std::array<std::optional<std::size_t>, Board::CounterCount> TrackOf{};
    std::vector<std::uint64_t> ClockRises;  // the capture's OUT0, rising
    // The last wave placed of each output, its times from the stretch's start, and
    // what it was placed for: the anchor's place in the stretch (or none), the
    // stretch's length and the resolution. A view that stands on counter 0's cycle
    // asks for the same again at every frame, a whole number of cycles later.
    struct Placing {
        std::optional<std::uint64_t> Before;
        std::uint64_t Span = 0, Resolution = 0;
        std::optional<scope::OutputWave> Wave;
    };
    mutable std::array<std::optional<Placing>, Board::CounterCount> LastPlaced;
    std::optional<scope::OutputWave> Place(unsigned Output, std::optional<std::uint64_t> Anchor, std::uint64_t From,
                                           std::uint64_t To, std::uint64_t Resolution) const;
    // The verdicts for the programming they were made for.
    mutable std::optional<std::pair<std::uint32_t, std::vector<feed::Call>>> JudgedFor;
    mutable std::array<std::string, Board::CounterCount> Verdicts;
};

}  // namespace bremmel::measured
