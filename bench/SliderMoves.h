// The slider moves that both slider benchmarks, under Qt and under Windows, make on
// the real control window, and the checks that make the figure mean something: the
// positions, the channels, and the program's side of each move.
#pragma once

#include "control/MainUnit.h"
#include "simulator/Simulator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace slider_moves {

// Positions visited in turn; neighbours differ, so every set is a real change.
// Pulse positions give whole, half and quarter percents; frequency divisors give
// short and long numbers of hertz.
constexpr std::array<int, 4> PulsePositions{37, 150, 1, 200};
constexpr std::array<int, 4> FrequencyPositions{1024, 3, 65535, 5120};

constexpr int PulseTag = 3;
constexpr int FrequencyTag = 10;

// Where the device calls go: to the simulated board, or, to show what the program
// itself costs, to an index where no board is plugged in, so that the library
// answers at once. Either way every move makes its call.
enum class Device { Board, NoBoard };

// Moves channel Tag's track bar to the next of Positions at every iteration. Then each
// move must have reached the library, and after one more move to the last position
// the label must read LastLabel; NativeFault(Label, Track) says what is wrong with the
// native controls then, or nothing.
// State is the benchmark's state, or anything that runs a loop over it as that does
// and takes the same errors.
template <typename State, std::size_t Size, typename Check>
void MoveTrack(State &Run, TMainForm &Form, int Tag, const std::array<int, Size> &Positions, const TString &LastLabel,
               Device Calls, Check NativeFault)
{
    TTrackBar *Track = Form.PulseOutTrack[static_cast<std::size_t>(Tag)];
    const TLabel *Label = Form.PulseOutLabel[static_cast<std::size_t>(Tag)];
    if (Calls == Device::NoBoard) bremmel::sim::SetBoardList(std::string());
    const std::uint64_t CallsBefore = bremmel::sim::CallCount();
    std::size_t Next = 0;
    for (auto _ : Run) {
        Track->SetPosition(Positions[Next]);
        Next = (Next + 1) % Size;
    }
    const std::uint64_t Made = bremmel::sim::CallCount() - CallsBefore;
    if (Made != static_cast<std::uint64_t>(Run.iterations())) Run.SkipWithError("a move made no device call");
    Track->SetPosition(Positions[Size - 1] + 1);
    Track->SetPosition(Positions[Size - 1]);
    if (Label->Caption() != LastLabel) Run.SkipWithError("unexpected label text");
    if (const std::string Fault = NativeFault(*Label, *Track); !Fault.empty()) Run.SkipWithError(Fault.c_str());
    if (Calls == Device::NoBoard) {
        // The board comes back afresh: program it again as the start-up does.
        bremmel::sim::SetBoardList(std::nullopt);
        Form.FormCreate(&Form);
    }
}

}  // namespace slider_moves
