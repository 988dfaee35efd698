// The program as it starts, under a driver: the application object, the control
// window's start-up (through the selection dialog when asked: "dialog"), then a sweep
// of every slider over its range, then the window closed as the user closes it.
// Exits non-zero when a slider move did not make exactly one device call.
//
// Usage: memcheck_driver [dialog]. scripts/memcheck.sh runs it under valgrind.
#include "control/MainUnit.h"
#include "platform/Forms.h"
#include "selection/DetectUnit.h"
#include "simulator/Simulator.h"

#include "tests/support/QtToolkit.h"
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int PositionsPerSlider = 300;

// Redetects, then picks the compatible board at index 5 and clicks Go.
void DriveDialog()
{
    auto *Dialog = ActiveModalForm<TDetectForm>();
    if (!Dialog) {
        QTimer::singleShot(10, DriveDialog);
        return;
    }
    Dialog->DetectButton->Click();
    Dialog->GoButton->Click();  // no row selected after Redetect: a beep
    Dialog->DeviceList->SetItemIndex(5);
    Dialog->GoButton->Click();
}

bool Sweep(TMainForm &Form)
{
    bool Right = true;
    for (int Tag = 1; Tag <= 14; ++Tag) {
        TTrackBar *Track = Form.PulseOutTrack[Tag];
        const int Step = std::max(1, (Track->Max() - Track->Min()) / PositionsPerSlider);
        for (int Position = Track->Min();; Position = std::min(Position + Step, Track->Max())) {
            const bool Change = Position != Track->Position();
            const std::uint64_t Before = bremmel::sim::CallCount();
            Track->SetPosition(Position);
            if (bremmel::sim::CallCount() - Before != (Change ? 1u : 0u)) {
                std::fprintf(stderr, "memcheck_driver: channel %d at %d: %llu device calls\n", Tag, Position,
                             static_cast<unsigned long long>(bremmel::sim::CallCount() - Before));
                Right = false;
            }
            if (Position == Track->Max()) break;
        }
        QApplication::processEvents();  // paints the window with the new labels
    }
    return Right;
}

}  // namespace

int main(int argc, char *argv[])
{
    const bool ThroughDialog = argc > 1 && std::strcmp(argv[1], "dialog") == 0;
    if (ThroughDialog)
        setenv("BREMMEL_BOARDS", "2:0x1234:Bench meter;5:0x8020:Korvalt", 1);
    else
        unsetenv("BREMMEL_BOARDS");
    unsetenv("BREMMEL_JOURNAL");

    TApplication Application(argc, argv);
    if (ThroughDialog) QTimer::singleShot(10, DriveDialog);
    TMainForm *MainForm = nullptr;
    Application.CreateForm(MainForm);
    bool Right = false;
    QTimer::singleShot(0, [&] {
        Right = Sweep(*MainForm);
        MainForm->Close();
    });
    Application.Run();
    if (ThroughDialog && MainForm->DeviceIndex != 5) {
        std::fprintf(stderr, "memcheck_driver: the dialog did not settle on device 5\n");
        return 1;
    }
    return Right ? 0 : 1;
}
