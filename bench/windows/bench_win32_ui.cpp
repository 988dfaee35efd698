// The cost of one slider move on the control window under Windows: the position set
// on a real track bar (TBM_SETPOS), its change notification, the device call into
// the simulated Bremmel.dll, the label's new text (drawn by the channel panel, which
// is told to draw the label's rectangle again). Beside it, in the same run, the least
// a Win32 program can do for the same move: TBM_SETPOS and SetWindowTextW of the
// number on a track bar and a STATIC label of the same sizes and font, in a row and
// panel placed as the window's are.
// The NoBoard variants make the same moves with nothing plugged in, so that the
// library answers every call at once: what the program itself costs per move,
// without the simulated board's work.
#include "bench/SliderMoves.h"
#include "control/MainUnit.h"
#include "platform/Forms.h"
#include "platform/Widgetset.h"
#include "simulator/Simulator.h"

#include <windows.h>

#include <commctrl.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {

HWND Native(const TControl &Control)
{
    return static_cast<HWND>(Control.Handle());
}

// Where a native window sits in its parent's client area.
RECT PlaceOf(HWND Window)
{
    RECT Place{};
    GetWindowRect(Window, &Place);
    MapWindowPoints(HWND_DESKTOP, GetParent(Window), reinterpret_cast<POINT *>(&Place), 2);
    return Place;
}

HWND CreateChild(const wchar_t *Class, DWORD Style, const RECT &Place, HWND Parent, const wchar_t *Text = L"")
{
    return CreateWindowExW(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, Place.left, Place.top,
                           Place.right - Place.left, Place.bottom - Place.top, Parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Runs the messages that are waiting: paints, and whatever the moves queued.
void RunWaitingMessages()
{
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
}

constexpr const wchar_t *BareClass = L"BareWindow";

// The two windows, both shown, built once for every benchmark of the run.
struct Windows {
    TMainForm Form;

    // The bare copy of the form's channel rows: each row's label and track bar at the
    // same places and sizes as the form's, with the form's font, in a panel at the
    // place of the form's channel panel.
    HWND Bare = nullptr;
    struct Row {
        HWND Track = nullptr;
        HWND Label = nullptr;
    };
    std::array<Row, 16> Rows{};

    Windows()
    {
        Form.Show();
        WNDCLASSEXW Class{};
        Class.cbSize = sizeof Class;
        Class.lpfnWndProc = DefWindowProcW;
        Class.hInstance = GetModuleHandleW(nullptr);
        Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        Class.lpszClassName = BareClass;
        RegisterClassExW(&Class);

        HWND FormWindow = Native(Form);
        RECT Frame{};
        GetWindowRect(FormWindow, &Frame);
        Bare = CreateWindowExW(0, BareClass, L"Bare", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                               CW_USEDEFAULT, Frame.right - Frame.left, Frame.bottom - Frame.top, nullptr, nullptr,
                               Class.hInstance, nullptr);
        // The form's font, as its memo was given it.
        const auto Font = static_cast<WPARAM>(SendMessageW(Native(*Form.Memo1), WM_GETFONT, 0, 0));
        HWND Panel = CreateChild(BareClass, WS_CLIPCHILDREN, PlaceOf(Native(*Form.Panel15)), Bare);
        for (int Tag = 1; Tag <= 14; ++Tag) {
            const TTrackBar &Track = *Form.PulseOutTrack[Tag];
            const TLabel &FormLabel = *Form.PulseOutLabel[Tag];
            HWND FormTrack = Native(Track);
            // Each row where the form's row is in the channel panel (at 96 dpi), its
            // label and track bar where the form's are in the row.
            const TControl &FormRow = *Track.Parent();
            const RECT RowPlace{FormRow.Left(), FormRow.Top(), FormRow.Left() + FormRow.Width(),
                                FormRow.Top() + FormRow.Height()};
            const RECT LabelPlace{FormLabel.Left(), FormLabel.Top(), FormLabel.Left() + FormLabel.Width(),
                                  FormLabel.Top() + FormLabel.Height()};
            const RECT TrackPlace{Track.Left(), Track.Top(), Track.Left() + Track.Width(),
                                  Track.Top() + Track.Height()};
            HWND BareRow = CreateChild(BareClass, WS_CLIPCHILDREN, RowPlace, Panel);
            const auto TrackStyle = static_cast<DWORD>(GetWindowLongPtrW(FormTrack, GWL_STYLE));
            HWND Label = CreateChild(L"STATIC", SS_NOPREFIX | SS_LEFT | SS_CENTERIMAGE, LabelPlace, BareRow,
                                     std::to_wstring(Track.Position()).c_str());
            HWND Bar = CreateChild(TRACKBAR_CLASSW, TrackStyle, TrackPlace, BareRow);
            SendMessageW(Label, WM_SETFONT, Font, FALSE);
            SendMessageW(Bar, WM_SETFONT, Font, FALSE);
            SendMessageW(Bar, TBM_SETRANGEMIN, FALSE, Track.Min());
            SendMessageW(Bar, TBM_SETRANGEMAX, FALSE, Track.Max());
            SendMessageW(Bar, TBM_SETPAGESIZE, 0, Track.PageSize());
            SendMessageW(Bar, TBM_SETTICFREQ, static_cast<WPARAM>(Track.Frequency()), 0);
            SendMessageW(Bar, TBM_SETTHUMBLENGTH, SendMessageW(FormTrack, TBM_GETTHUMBLENGTH, 0, 0), 0);
            SendMessageW(Bar, TBM_SETPOS, TRUE, Track.Position());
            Rows[static_cast<std::size_t>(Tag)] = {Bar, Label};
        }
        ShowWindow(Bare, SW_SHOWNOACTIVATE);
        RunWaitingMessages();
    }
    ~Windows() { DestroyWindow(Bare); }
};

// Made in main, after the application object, and destroyed before it.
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
                            [&](const TLabel &Label, const TTrackBar &Track) -> std::string {
                                if (Label.Caption() != LastLabel) return "unexpected text on the label";
                                if (SendMessageW(Native(Track), TBM_GETPOS, 0, 0) != Positions[Size - 1])
                                    return "the track bar is not where the program put it";
                                return {};
                            });
    RunWaitingMessages();
}

template <std::size_t Size>
void MoveBare(benchmark::State &State, int Tag, const std::array<int, Size> &Positions)
{
    const Windows::Row &Row = TheWindows().Rows[static_cast<std::size_t>(Tag)];
    std::size_t Next = 0;
    for (auto _ : State) {
        const int Position = Positions[Next];
        SendMessageW(Row.Track, TBM_SETPOS, TRUE, Position);
        SetWindowTextW(Row.Label, std::to_wstring(Position).c_str());
        Next = (Next + 1) % Size;
    }
    RunWaitingMessages();
}

TString PulseLabel()
{
    return u"CTR3: 100%";
}
// The readout takes the decimal separator of the user's locale.
TString FrequencyLabel()
{
    return u"CTR10: 1953" + Widgetset().DecimalSeparator() + u"13 Hz";
}

void BM_PulseOutTrackChange(benchmark::State &State)
{
    MoveTrack(State, PulseTag, PulsePositions, PulseLabel());
}
void BM_PulseOutTrackChangeBaseline(benchmark::State &State)
{
    MoveBare(State, PulseTag, PulsePositions);
}
void BM_FGOChange(benchmark::State &State)
{
    MoveTrack(State, FrequencyTag, FrequencyPositions, FrequencyLabel());
}
void BM_FGOChangeBaseline(benchmark::State &State)
{
    MoveBare(State, FrequencyTag, FrequencyPositions);
}

void BM_PulseOutTrackChangeNoBoard(benchmark::State &State)
{
    MoveTrack(State, PulseTag, PulsePositions, PulseLabel(), Device::NoBoard);
}
void BM_FGOChangeNoBoard(benchmark::State &State)
{
    MoveTrack(State, FrequencyTag, FrequencyPositions, FrequencyLabel(), Device::NoBoard);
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
    // The default board, neither journal nor capture, whatever the environment said
    // when the library loaded.
    bremmel::sim::SetBoardList(std::nullopt);
    bremmel::sim::SetJournal(std::nullopt);
    bremmel::sim::SetCapture(std::nullopt);
    TApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto Built = std::make_unique<Windows>();
    TheWindowsInstance = Built.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
