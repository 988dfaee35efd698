// The cost of one slider move on the control window: the position set on a real
// track bar, its change notification, the device call into the simulated library,
// the label text. Beside it, in the same run, the least a Qt program can do for the
// same move: QSlider::setValue and QLabel::setText(QString::number(...)) on a slider
// and a label of the same sizes, in a row and panel laid out like the window's.
// The NoBoard variants make the same moves with nothing plugged in, so that the
// library answers every call at once: what the program itself costs per move,
// without the simulated board's work. The Feed variants make them with the board
// feed on, against the same moves with it off.
#include "bench/SliderMoves.h"
#include "control/MainUnit.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The two windows, both shown, built once for every benchmark of the run.
struct Windows {
    TMainForm Form;

    // The bare copy of the form's left panel: one row per channel the benchmarks
    // move, at the same place and size as the form's, with the form's font.
    QWidget Bare;
    struct Row {
        QSlider *Slider;
        QLabel *Label;
    };
    std::array<Row, 16> Rows{};

    Windows()
    {
        // The form's own widgets, to copy their looks from.
        const QWidget *Window = Native(&Form);
        const auto *Left = Native<QFrame>(Form.Panel15);
        Bare.setFont(Window->font());
        Bare.resize(Window->size());
        auto *Panel = new QFrame(&Bare);
        Panel->setFrameStyle(Left->frameStyle());
        Panel->setGeometry(Left->geometry());
        for (int Tag = 1; Tag <= 14; ++Tag) {
            const auto *Track = Native<QSlider>(Form.PulseOutTrack[Tag]);
            const auto *Caption = Native<QLabel>(Form.PulseOutLabel[Tag]);
            auto *Frame = new QFrame(Panel);
            Frame->setGeometry(Track->parentWidget()->geometry());
            Frame->setContentsMargins(Track->parentWidget()->contentsMargins());
            auto *Label = new QLabel(Frame);
            Label->setGeometry(Caption->geometry());
            Label->setAlignment(Caption->alignment());
            Label->setText(QString::number(Track->value()));
            auto *Slider = new QSlider(Qt::Horizontal, Frame);
            Slider->setGeometry(Track->geometry());
            Slider->setTickPosition(Track->tickPosition());
            Slider->setRange(Track->minimum(), Track->maximum());
            Slider->setPageStep(Track->pageStep());
            Slider->setTickInterval(Track->tickInterval());
            Slider->setValue(Track->value());
            Rows[Tag] = {Slider, Label};
        }
        Form.Show();
        Bare.show();
        QApplication::processEvents();
    }
};

// Made in main, after the application object and destroyed before it.
Windows *TheWindowsInstance = nullptr;

Windows &TheWindows()
{
    return *TheWindowsInstance;
}

using slider_moves::Device;
using slider_moves::FrequencyPositions;
using slider_moves::FrequencyTag;
using slider_moves::PulsePositions;
using slider_moves::PulseTag;

template <std::size_t Size>
void MoveTrack(benchmark::State &State, int Tag, const std::array<int, Size> &Positions, const TString &LastLabel,
               Device Calls = Device::Board)
{
    slider_moves::MoveTrack(State, TheWindows().Form, Tag, Positions, LastLabel, Calls,
                            [&](const TLabel &Label, const TTrackBar &) -> std::string {
                                if (Native<QLabel>(&Label)->text() != ToQString(LastLabel))
                                    return "unexpected text on the native label";
                                return {};
                            });
    QApplication::processEvents();
}

template <std::size_t Size>
void MoveBare(benchmark::State &State, int Tag, const std::array<int, Size> &Positions)
{
    Windows &W = TheWindows();
    QSlider *Slider = W.Rows[Tag].Slider;
    QLabel *Label = W.Rows[Tag].Label;
    std::size_t Next = 0;
    for (auto _ : State) {
        const int Position = Positions[Next];
        Slider->setValue(Position);
        Label->setText(QString::number(Position));
        Next = (Next + 1) % Size;
    }
    QApplication::processEvents();
}

void BM_PulseOutTrackChange(benchmark::State &State)
{
    MoveTrack(State, PulseTag, PulsePositions, u"CTR3: 100%");
}
void BM_PulseOutTrackChangeBaseline(benchmark::State &State)
{
    MoveBare(State, PulseTag, PulsePositions);
}
void BM_FGOChange(benchmark::State &State)
{
    MoveTrack(State, FrequencyTag, FrequencyPositions, u"CTR10: 1953.13 Hz");
}
void BM_FGOChangeBaseline(benchmark::State &State)
{
    MoveBare(State, FrequencyTag, FrequencyPositions);
}

void BM_PulseOutTrackChangeNoBoard(benchmark::State &State)
{
    MoveTrack(State, PulseTag, PulsePositions, u"CTR3: 100%", Device::NoBoard);
}
void BM_FGOChangeNoBoard(benchmark::State &State)
{
    MoveTrack(State, FrequencyTag, FrequencyPositions, u"CTR10: 1953.13 Hz", Device::NoBoard);
}

// The same moves with the board feed on: every call is also published for a scope.
template <std::size_t Size>
void MoveTrackFed(benchmark::State &State, int Tag, const std::array<int, Size> &Positions, const TString &LastLabel)
{
    const std::string Name = "bench-ui-" + std::to_string(getpid());
    if (const std::string Fault = bremmel::sim::SetFeed(Name); !Fault.empty()) {
        State.SkipWithError(Fault.c_str());
        return;
    }
    MoveTrack(State, Tag, Positions, LastLabel);
    bremmel::sim::SetFeed(std::nullopt);
}
void BM_PulseOutTrackChangeFeed(benchmark::State &State)
{
    MoveTrackFed(State, PulseTag, PulsePositions, u"CTR3: 100%");
}
void BM_FGOChangeFeed(benchmark::State &State)
{
    MoveTrackFed(State, FrequencyTag, FrequencyPositions, u"CTR10: 1953.13 Hz");
}

BENCHMARK(BM_PulseOutTrackChange);
BENCHMARK(BM_PulseOutTrackChangeFeed);
BENCHMARK(BM_PulseOutTrackChangeBaseline);
BENCHMARK(BM_PulseOutTrackChangeNoBoard);
BENCHMARK(BM_FGOChange);
BENCHMARK(BM_FGOChangeFeed);
BENCHMARK(BM_FGOChangeBaseline);
BENCHMARK(BM_FGOChangeNoBoard);

}  // namespace

int main(int argc, char **argv)
{
    // Offscreen unless told otherwise; always C numbers, so the label texts are known.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The default board, neither journal nor capture.
    for (const char *Name : {"BREMMEL_BOARDS", "BREMMEL_JOURNAL", "BREMMEL_CAPTURE", "BREMMEL_FEED"}) unsetenv(Name);
    QApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto Built = std::make_unique<Windows>();
    TheWindowsInstance = Built.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
