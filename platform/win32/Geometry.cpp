// Places and sizes: the toolkit's in pixels at 96 dpi, the windows' at their form's
// DPI, which follows the monitor the window is on.
#include "Private.h"

#include <algorithm>

namespace Win32 {

namespace {

bool WorkAreaOf(HWND Window, RECT &Work)
{
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &Monitor)) return false;
    Work = Monitor.rcWork;
    return true;
}

// Where a window of that outer size stands centred in its monitor's work area, its top
// left no higher and no further left than the work area's.
bool CentredPlace(HWND Window, int Wide, int Tall, POINT &Place)
{
    RECT Work{};
    if (!WorkAreaOf(Window, Work)) return false;
    Place = {std::max(Work.left + (Work.right - Work.left - Wide) / 2, Work.left),
             std::max(Work.top + (Work.bottom - Work.top - Tall) / 2, Work.top)};
    return true;
}

// A client size cut to what a frame of that size leaves of the monitor's work area,
// never below the smallest; whether it was cut.
bool FitToWorkArea(HWND Window, SIZE Frame, SIZE Smallest, int &Width, int &Height)
{
    RECT Work{};
    if (!WorkAreaOf(Window, Work)) return false;
    const int Wide =
        std::max(std::min(Width, static_cast<int>(Work.right - Work.left - Frame.cx)), static_cast<int>(Smallest.cx));
    const int Tall =
        std::max(std::min(Height, static_cast<int>(Work.bottom - Work.top - Frame.cy)), static_cast<int>(Smallest.cy));
    const bool Cut = Wide != Width || Tall != Height;
    Width = Wide;
    Height = Tall;
    return Cut;
}

}  // namespace

FormWindow *Win32Widgetset::WindowStateOf(TControl &Control)
{
    TForm *Form = Control.Form();
    if (!Form) return nullptr;
    const auto Found = FForms.find(Form);
    return Found == FForms.end() ? nullptr : &Found->second;
}

UINT Win32Widgetset::DpiOf(TControl &Control)
{
    const FormWindow *State = WindowStateOf(Control);
    return State ? State->Dpi : USER_DEFAULT_SCREEN_DPI;
}

HFONT Win32Widgetset::FontOf(TControl &Control)
{
    const FormWindow *State = WindowStateOf(Control);
    return State ? State->Font : nullptr;
}

// A child's place in its parent at the form's DPI. Edges are scaled rather than
// sizes, so that controls side by side at 96 dpi stay side by side at any DPI, with
// no gap or overlap from rounding; in a panel without a window, the panel's place,
// scaled, is added, as a window of its own would have placed it.
RECT Win32Widgetset::PlaceOf(const TControl &Control, UINT Dpi)
{
    const TRect &Bounds = Control.Bounds();
    int X = 0, Y = 0;
    for (const TControl *Panel = Control.Parent(); Panel && Drawn(*Panel); Panel = Panel->Parent()) {
        X += Scale(Panel->Left(), Dpi);
        Y += Scale(Panel->Top(), Dpi);
    }
    return {X + Scale(Bounds.Left, Dpi), Y + Scale(Bounds.Top, Dpi), X + Scale(Bounds.Right(), Dpi),
            Y + Scale(Bounds.Bottom(), Dpi)};
}

void Win32Widgetset::ApplyBounds(TControl &Control)
{
    HWND Window = WindowOf(Control);
    if (!Window) return;
    const UINT Dpi = DpiOf(Control);
    if (Control.Kind() == TControlKind::Form) {
        // The program sizes its window itself: its first size and place are over.
        if (FormWindow *State = WindowStateOf(Control)) State->New = false;
        SizeClient(Window, Scale(Control.Width(), Dpi), Scale(Control.Height(), Dpi), Dpi, nullptr);
        ReportClientSize(static_cast<TForm &>(Control), Window, Dpi);
        return;
    }
    const RECT Place = PlaceOf(Control, Dpi);
    if (Drawn(Control)) {
        // The old place and the new are drawn again; the children of a panel that
        // moved move with it in the window.
        RECT &Last = FDrawn[&Control];
        if (EqualRect(&Last, &Place)) return;
        const bool Moved = Last.left != Place.left || Last.top != Place.top;
        InvalidateDrawn(Control);
        Last = Place;
        InvalidateDrawn(Control);
        if (Moved)
            for (TControl *Child : Control.Children()) ApplyBounds(*Child);
        return;
    }
    SetWindowPos(Window, nullptr, Place.left, Place.top, Place.right - Place.left, Place.bottom - Place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The frame is what AdjustWindowRectExForDpi says, or, where the system draws it at
// another size (Wine keeps the frame of the system's DPI), what it takes now; the
// window is sized again by the difference.
void Win32Widgetset::SizeClient(HWND Window, int Width, int Height, UINT Dpi, const POINT *Place)
{
    RECT Frame{0, 0, Width, Height};
    AdjustWindowRectExForDpi(&Frame, FormStyle, FALSE, FormExStyle, Dpi);
    const UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE | (Place ? 0 : SWP_NOMOVE);
    const int Left = Place ? Place->x : 0, Top = Place ? Place->y : 0;
    ++FPlacing;
    SetWindowPos(Window, nullptr, Left, Top, Frame.right - Frame.left, Frame.bottom - Frame.top, Flags);
    RECT Client{}, Outer{};
    if (!IsIconic(Window) && GetClientRect(Window, &Client) && GetWindowRect(Window, &Outer) &&
        (Client.right != Width || Client.bottom != Height))
        SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left + Width - Client.right,
                     Outer.bottom - Outer.top + Height - Client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    --FPlacing;
}

// The form's first size and place, in one move where the frame is as the system says:
// its client size, centred in the work area of its monitor if it asks to be. Larger
// than the work area, it takes as much of it as there is, never less than its
// smallest, and is centred there. Until the user moves or resizes it, it is fitted
// so again from the same designed size when its frame, work area or DPI changes.
void Win32Widgetset::PlaceForm(TForm &Form, HWND Window, UINT Dpi)
{
    const SIZE Designed{Form.Width(), Form.Height()};
    FitForm(Form, Window, Dpi, Designed);
    if (FormWindow *State = WindowStateOf(Form)) {
        State->New = true;
        State->Designed = Designed;
    }
}

void Win32Widgetset::FitForm(TForm &Form, HWND Window, UINT Dpi, SIZE Designed)
{
    ++FPlacing;
    const int DesignedWidth = Scale(Designed.cx, Dpi), DesignedHeight = Scale(Designed.cy, Dpi);
    const SIZE Smallest{Scale(Form.MinClientWidth(), Dpi), Scale(Form.MinClientHeight(), Dpi)};
    RECT Frame{0, 0, DesignedWidth, DesignedHeight};
    AdjustWindowRectExForDpi(&Frame, FormStyle, FALSE, FormExStyle, Dpi);
    const SIZE FrameSize{Frame.right - Frame.left - DesignedWidth, Frame.bottom - Frame.top - DesignedHeight};
    int Width = DesignedWidth, Height = DesignedHeight;
    const bool Cut = FitToWorkArea(Window, FrameSize, Smallest, Width, Height);
    const SIZE Outer{Width + FrameSize.cx, Height + FrameSize.cy};
    POINT Place{};
    const bool Centred = (Form.Centred() || Cut) && CentredPlace(Window, Outer.cx, Outer.cy, Place);
    SizeClient(Window, Width, Height, Dpi, Centred ? &Place : nullptr);
    // A frame drawn at another size than the system said leaves the window off centre,
    // or, where it was cut to the work area, too large or too small for it.
    RECT Now{}, Client{};
    if (Centred && GetWindowRect(Window, &Now) && GetClientRect(Window, &Client) &&
        (Now.right - Now.left != Outer.cx || Now.bottom - Now.top != Outer.cy)) {
        const SIZE Drawn{Now.right - Now.left - Client.right, Now.bottom - Now.top - Client.bottom};
        int Wide = DesignedWidth, Tall = DesignedHeight;
        if (FitToWorkArea(Window, Drawn, Smallest, Wide, Tall) || Cut) SizeClient(Window, Wide, Tall, Dpi, nullptr);
        if (GetWindowRect(Window, &Now) && CentredPlace(Window, Now.right - Now.left, Now.bottom - Now.top, Place))
            SetWindowPos(Window, nullptr, Place.x, Place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (FormWindow *State = WindowStateOf(Form)) GetWindowRect(Window, &State->Placed);
    --FPlacing;
    ReportClientSize(Form, Window, Dpi);
}

// A new window whose frame, work area or DPI changed is fitted again as at its first
// show; one the user has moved or resized is left as it is.
void Win32Widgetset::RefitNewForm(TForm &Form, HWND Window)
{
    FormWindow *State = WindowStateOf(Form);
    if (!State || !State->New || IsIconic(Window) || IsZoomed(Window)) return;
    // A work area that changed (a taskbar shown after the window) may take another DPI
    // to fit the form in.
    if (const UINT Dpi = FittingDpi(Form, MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), State->MonitorDpi);
        Dpi != State->Dpi) {
        State->Dpi = Dpi;
        ApplyFont(Form);
    }
    FitForm(Form, Window, State->Dpi, State->Designed);
    ApplyDpi(Form);
    InvalidateRect(Window, nullptr, TRUE);
}

// The window moved or changed size: where the program did not do it, the user did
// (a minimized window is only put aside), and the window is the user's from then on.
void Win32Widgetset::PlacedOrMoved(TForm &Form, HWND Window)
{
    FormWindow *State = WindowStateOf(Form);
    RECT Now{};
    if (FPlacing != 0 || !State || !State->New || IsIconic(Window) || !GetWindowRect(Window, &Now)) return;
    if (!EqualRect(&Now, &State->Placed)) State->New = false;
}

// A window larger than the screen may be made smaller than asked; the form is then
// laid out for the size it got.
void Win32Widgetset::ReportClientSize(TForm &Form, HWND Window, UINT Dpi)
{
    RECT Client{};
    if (IsIconic(Window) || !GetClientRect(Window, &Client)) return;
    const int Width = Unscale(Client.right, Dpi), Height = Unscale(Client.bottom, Dpi);
    if (Width != Form.Width() || Height != Form.Height()) Form.UserResized(Width, Height);
}

// Everything sized in pixels is sized again for the form's new DPI.
void Win32Widgetset::ApplyDpi(TControl &Control)
{
    if (Control.Kind() != TControlKind::Form) ApplyBounds(Control);
    const std::uint32_t Sized = KindOf(Control).SizedByDpi;
    for (unsigned Property = 0; Property < 32; ++Property)
        if (Sized & (1u << Property)) PropertyChanged(Control, static_cast<TProperty>(Property));
    for (TControl *Child : Control.Children()) ApplyDpi(*Child);
}

// The DPI a form is laid out at on a monitor: the monitor's, unless the form's smallest
// size at that DPI, with its frame, is larger than the monitor's work area (800 x 600
// at 120 dpi, 1366 x 768 at 144); then the largest DPI, down to 96, at which it fits.
// Its rows, texts and font are all drawn smaller alike, as the design has them, rather
// than cut off by the screen's edge.
UINT Win32Widgetset::FittingDpi(const TForm &Form, HMONITOR Monitor, UINT MonitorDpi)
{
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    if (MonitorDpi <= USER_DEFAULT_SCREEN_DPI || !GetMonitorInfoW(Monitor, &Info)) return MonitorDpi;
    RECT Frame{};
    AdjustWindowRectExForDpi(&Frame, FormStyle, FALSE, FormExStyle, MonitorDpi);
    const long Wide = (Info.rcWork.right - Info.rcWork.left) - (Frame.right - Frame.left);
    const long Tall = (Info.rcWork.bottom - Info.rcWork.top) - (Frame.bottom - Frame.top);
    UINT Dpi = MonitorDpi;
    while (Dpi > USER_DEFAULT_SCREEN_DPI &&
           (Scale(Form.MinClientWidth(), Dpi) > Wide || Scale(Form.MinClientHeight(), Dpi) > Tall))
        --Dpi;
    return Dpi;
}

void Win32Widgetset::DpiChanged(TForm &Form, HWND Window, UINT Dpi, const RECT &Suggested)
{
    FormWindow *State = WindowStateOf(Form);
    if (!State) return;
    State->MonitorDpi = Dpi;
    Dpi = FittingDpi(Form, MonitorFromRect(&Suggested, MONITOR_DEFAULTTONEAREST), Dpi);
    State->Dpi = Dpi;
    ApplyFont(Form);
    // Not yet touched by the user, the window is fitted for the new DPI as it was at
    // its first show: the suggested rectangle keeps the size it was cut to, scaled,
    // which may no longer fit.
    if (State->New && !IsIconic(Window) && !IsZoomed(Window)) {
        RefitNewForm(Form, Window);
        return;
    }
    const POINT Place{Suggested.left, Suggested.top};
    SizeClient(Window, Scale(Form.Width(), Dpi), Scale(Form.Height(), Dpi), Dpi, &Place);
    ApplyDpi(Form);
    ReportClientSize(Form, Window, Dpi);
    InvalidateRect(Window, nullptr, TRUE);
}

}  // namespace Win32
