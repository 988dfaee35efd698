// The cost of one slider move on the control window: the position set on a real
// track bar, its change notification, the device call into the simulated library,
// the label text. Beside it, in the same run, the least a Qt program can do for the
// same move: QSlider::setValue and QLabel::setText(QString::number(...)) on a slider
// and a label of the same sizes, in a row and panel laid out like the window's.
// The NoBoard variants make the same moves with nothing plugged in, so that the
// library answers every call at once: what the program itself costs per move,
// without the simulated board's work.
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

template <std::size_t Size>
void MoveTrack(benchmark::State &State, int Tag, const std::array<int, Size> &Positions, const char *LastLabel,
               Device Calls = Device::Board)
{
    Windows &W = TheWindows();
    TTrackBar *Track = W.Form.PulseOutTrack[Tag];
    if (Calls == Device::NoBoard) bremmel::sim::SetBoardList(std::string());
    const std::uint64_t CallsBefore = bremmel::sim::CallCount();
    std::size_t Next = 0;
    for (auto _ : State) {
        Track->SetPosition(Positions[Next]);
        Next = (Next + 1) % Size;
    }
    // Each move must have reached the library and the label, or the figure means nothing.
    const std::uint64_t Made = bremmel::sim::CallCount() - CallsBefore;
    if (Made != static_cast<std::uint64_t>(State.iterations())) State.SkipWithError("a move made no device call");
    Track->SetPosition(Positions[Size - 1] + 1);
    Track->SetPosition(Positions[Size - 1]);
    if (Native<QLabel>(W.Form.PulseOutLabel[Tag])->text() != QLatin1String(LastLabel))
        State.SkipWithError("unexpected label text");
    if (Calls == Device::NoBoard) {
        // The board comes back afresh: program it again as the start-up does.
        bremmel::sim::SetBoardList(std::nullopt);
        W.Form.FormCreate(&W.Form);
    }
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
    MoveTrack(State, PulseTag, PulsePositions, "CTR3: 100%");
}
void BM_PulseOutTrackChangeBaseline(benchmark::State &State)
{
    MoveBare(State, PulseTag, PulsePositions);
}
void BM_FGOChange(benchmark::State &State)
{
    MoveTrack(State, FrequencyTag, FrequencyPositions, "CTR10: 1953.13 Hz");
}
void BM_FGOChangeBaseline(benchmark::State &State)
{
    MoveBare(State, FrequencyTag, FrequencyPositions);
}

void BM_PulseOutTrackChangeNoBoard(benchmark::State &State)
{
    MoveTrack(State, PulseTag, PulsePositions, "CTR3: 100%", Device::NoBoard);
}
void BM_FGOChangeNoBoard(benchmark::State &State)
{
    MoveTrack(State, FrequencyTag, FrequencyPositions, "CTR10: 1953.13 Hz", Device::NoBoard);
}

BENCHMARK(BM_PulseOutTrackChange);
BENCHMARK(BM_PulseOutTrackChangeBaseline);
BENCHMARK(BM_PulseOutTrackChangeNoBoard);
BENCHMARK(BM_FGOChange);
BENCHMARK(BM_FGOChangeBaseline);
BENCHMARK(BM_FGOChangeNoBoard);

}  // namespace

int main(int argc, char **argv)
{
    // Offscreen unless told otherwise; always C numbers, so the label texts are known.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The default board, neither journal nor capture.
    for (const char *Name : {"BREMMEL_BOARDS", "BREMMEL_JOURNAL", "BREMMEL_CAPTURE"}) unsetenv(Name);
    QApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto Built = std::make_unique<Windows>();
    TheWindowsInstance = Built.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
