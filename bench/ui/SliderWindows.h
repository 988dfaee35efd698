// The control window and, beside it, a bare Qt copy of its left panel, both shown:
// what the slider benchmarks, timed (bench_ui) and counted (count_ui), move.
#pragma once

#include "bench/SliderMoves.h"
#include "control/MainUnit.h"
#include "tests/support/QtToolkit.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>

// Before the application object: offscreen unless told otherwise; always C numbers,
// so the label texts are known; the default board, neither journal nor capture.
inline void PrepareSliderEnvironment()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const char *Name : {"BREMMEL_BOARDS", "BREMMEL_JOURNAL", "BREMMEL_CAPTURE", "BREMMEL_FEED"}) unsetenv(Name);
}

// The two windows, built once for every benchmark of the run.
struct SliderWindows {
    TMainForm Form;

    // The bare copy of the form's left panel: one row per channel the benchmarks
    // move, at the same place and size as the form's, with the form's font.
    QWidget Bare;
    struct Row {
        QSlider *Slider;
        QLabel *Label;

        // The bare program's move: the least Qt does for it.
        void Move(int Position) const
        {
            Slider->setValue(Position);
            Label->setText(QString::number(Position));
        }
    };
    std::array<Row, 16> Rows{};

    SliderWindows()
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

    // The program's moves of channel Tag, with the checks of slider_moves::MoveTrack
    // and the native label's text; then the paints they left waiting.
    template <typename State, std::size_t Size>
    void MoveTrack(State &Run, int Tag, const std::array<int, Size> &Positions, const TString &LastLabel,
                   slider_moves::Device Calls = slider_moves::Device::Board)
    {
        slider_moves::MoveTrack(Run, Form, Tag, Positions, LastLabel, Calls,
                                [&](const TLabel &Label, const TTrackBar &) -> std::string {
                                    if (Native<QLabel>(&Label)->text() != ToQString(LastLabel))
                                        return "unexpected text on the native label";
                                    return {};
                                });
        QApplication::processEvents();
    }

    // The bare program's moves of the same channel.
    template <typename State, std::size_t Size>
    void MoveBare(State &Run, int Tag, const std::array<int, Size> &Positions)
    {
        const Row &Moved = Rows[static_cast<std::size_t>(Tag)];
        std::size_t Next = 0;
        for (auto _ : Run) {
            Moved.Move(Positions[Next]);
            Next = (Next + 1) % Size;
        }
        QApplication::processEvents();
    }
};
