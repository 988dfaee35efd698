// Another program's window on Windows: the top-level windows of its process, and the
// form moved beside the largest one shown and brought to the front.
#include "Private.h"

#include "platform/Beside.h"

namespace {

struct Search {
    DWORD Process = 0;
    RECT Found{};
    long long Largest = 0;
};

BOOL CALLBACK LookAtWindow(HWND Window, LPARAM Parameter)
{
    auto &Looking = *reinterpret_cast<Search *>(Parameter);
    DWORD Owner = 0;
    GetWindowThreadProcessId(Window, &Owner);
    RECT Outer{};
    // Its main window, not a tool window nor one it owns (a dialog).
    if (Owner != Looking.Process || !IsWindowVisible(Window) || IsIconic(Window) ||
        GetWindow(Window, GW_OWNER) != nullptr || !GetWindowRect(Window, &Outer))
        return TRUE;
    if (const long long Area = static_cast<long long>(Outer.right - Outer.left) * (Outer.bottom - Outer.top);
        Area > Looking.Largest) {
        Looking.Largest = Area;
        Looking.Found = Outer;
    }
    return TRUE;
}

}  // namespace

bool FrameOfProcessWindow(std::int64_t Id, TRect &Frame)
{
    if (Id <= 0 || Id > MAXDWORD) return false;
    Search Looking;
    Looking.Process = static_cast<DWORD>(Id);
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&Looking));
    if (Looking.Largest == 0) return false;
    const RECT &R = Looking.Found;
    Frame = {R.left, R.top, R.right - R.left, R.bottom - R.top};
    return true;
}

namespace Win32 {

bool Win32Widgetset::PlaceBeside(TForm &Form, const TRect &Other)
{
    HWND Window = WindowOf(Form);
    RECT Outer{};
    if (!Window || IsIconic(Window) || !GetWindowRect(Window, &Outer)) return false;
    const RECT OtherRect{Other.Left, Other.Top, Other.Right(), Other.Bottom()};
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    if (!GetMonitorInfoW(MonitorFromRect(&OtherRect, MONITOR_DEFAULTTONEAREST), &Monitor)) return false;
    const RECT &W = Monitor.rcWork;
    RECT Client{};
    GetClientRect(Window, &Client);
    const UINT Dpi = DpiOf(Form);
    const int FrameWide = Outer.right - Outer.left - Client.right, FrameTall = Outer.bottom - Outer.top - Client.bottom;
    const TRect Place = PlaceBesideFrame(
        {W.left, W.top, W.right - W.left, W.bottom - W.top}, Other, Outer.right - Outer.left, Outer.bottom - Outer.top,
        Scale(Form.MinClientWidth(), Dpi) + FrameWide, Scale(Form.MinClientHeight(), Dpi) + FrameTall);
    // Placed by the program: no longer fitted as a new window is.
    if (FormWindow *State = WindowStateOf(Form)) State->New = false;
    ++FPlacing;
    SetWindowPos(Window, HWND_TOP, Place.Left, Place.Top, Place.Width, Place.Height, 0);
    --FPlacing;
    ReportClientSize(Form, Window, Dpi);
    // A window moved onto another monitor takes that monitor's DPI as the system tells
    // it (WM_DPICHANGED); the front is the scope's while it may take it.
    SetForegroundWindow(Window);
    return true;
}

}  // namespace Win32
