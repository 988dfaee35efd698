// The window procedures: what the native windows tell, handed to their controls.
#include "Private.h"

#include <algorithm>
#include <span>
#include <vector>

namespace Win32 {

// A control's notifications go to its parent, a form or a panel; each passes on
// those of its own children to their controls.
void Win32Widgetset::Notify(HWND Container, UINT Message, WPARAM WParam, LPARAM LParam)
{
    HWND Child = reinterpret_cast<HWND>(LParam);
    // The dialog keys' WM_COMMAND reaches the top-level window for controls that are
    // not its children; those keys went to the form already.
    if (!Child || GetParent(Child) != Container) return;
    TControl *Control = ControlOf(Child);
    if (!Control) return;
    if (const TNotified Notified = KindOf(*Control).Notified)
        (this->*Notified)(*Control, Child, Message, HIWORD(WParam));
}

// One key press reports the move and then its end, both at the same position; the
// track bar raises OnChange only for the one that changes it.
void Win32Widgetset::TrackBarNotified(TTrackBar &Track, HWND Window, UINT Message, UINT)
{
    if (Message == WM_HSCROLL) Track.UserMoved(static_cast<int>(SendMessageW(Window, TBM_GETPOS, 0, 0)));
}

void Win32Widgetset::ListBoxNotified(TListBox &Box, HWND Window, UINT Message, UINT Code)
{
    if (Message != WM_COMMAND) return;
    const int Row = static_cast<int>(SendMessageW(Window, LB_GETCURSEL, 0, 0));
    if (Code == LBN_SELCHANGE)
        Box.UserSelected(Row);
    else if (Code == LBN_DBLCLK)
        Box.UserDoubleClicked(Row);
}

void Win32Widgetset::MemoNotified(TMemo &Memo, HWND Window, UINT Message, UINT Code)
{
    if (Message == WM_COMMAND && Code == EN_CHANGE && FSettingText == 0)
        Memo.UserEdited(FromNativeLines(WindowText(Window)));
}

void Win32Widgetset::ButtonNotified(TButton &Button, HWND, UINT Message, UINT Code)
{
    if (Message == WM_COMMAND && Code == BN_CLICKED) Button.UserClicked();
}

LRESULT Win32Widgetset::FormMessage(TForm &Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    FormWindow *State = WindowStateOf(Form);
    switch (Message) {
    case WM_CLOSE:
        // The form decides: a modal run ends, or the program ends; the window stays.
        Form.UserClosed();
        return 0;
    case WM_SYSCOMMAND:
        // Windows takes the focus away before it deactivates a window it minimises, so
        // WA_INACTIVE finds none: the control that has it is kept here, for the restore.
        if ((WParam & 0xFFF0) == SC_MINIMIZE && State) {
            HWND Focus = GetFocus();
            if (Focus && IsChild(Window, Focus)) State->LastFocus = Focus;
        }
        break;
    case WM_SIZE:
        if (WParam != SIZE_MINIMIZED && FPlacing == 0 && State)
            Form.UserResized(Unscale(LOWORD(LParam), State->Dpi), Unscale(HIWORD(LParam), State->Dpi));
        return 0;
    case WM_GETMINMAXINFO: {
        // The frame as it is drawn now, so that the smallest client size is exact.
        RECT Client{}, Outer{};
        if (!State || !GetClientRect(Window, &Client) || !GetWindowRect(Window, &Outer)) break;
        auto *Limits = reinterpret_cast<MINMAXINFO *>(LParam);
        Limits->ptMinTrackSize = {Scale(Form.MinClientWidth(), State->Dpi) + (Outer.right - Outer.left) - Client.right,
                                  Scale(Form.MinClientHeight(), State->Dpi) + (Outer.bottom - Outer.top) -
                                      Client.bottom};
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
        PlacedOrMoved(Form, Window);
        break;
    // A theme or the system's metrics change the frame; the taskbar or the screen, the
    // work area. A theme, and the system's colours (high contrast), change what the
    // window draws itself as well: the labels and bevels are drawn again.
    case WM_THEMECHANGED:
        RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        RefitNewForm(Form, Window);
        break;
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
        RefitNewForm(Form, Window);
        break;
    // New system colours (high contrast); and its labels are greyed while it takes
    // no input.
    case WM_SYSCOLORCHANGE:
    case WM_ENABLE:
        RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case WM_DPICHANGED:
        if (!State) break;
        DpiChanged(Form, Window, LOWORD(WParam), *reinterpret_cast<const RECT *>(LParam));
        return 0;
    case WM_ACTIVATE:
        if (!State) break;
        if (LOWORD(WParam) == WA_INACTIVE) {
            HWND Focus = GetFocus();
            if (Focus && IsChild(Window, Focus)) State->LastFocus = Focus;
        } else if (!HIWORD(WParam)) {
            FocusChild(Window, *State);
        }
        return 0;
    case WM_SETFOCUS:
        if (State) FocusChild(Window, *State);
        return 0;

    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

// A form: the dialog keys that no control took, or that another program sends, as
// its Enter and Escape; the controls drawn in it; and its frame's own messages.
bool Win32Widgetset::FormAnswers(TForm &Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result)
{
    switch (Message) {
    case WM_COMMAND:
        if (LParam != 0 || HIWORD(WParam) != BN_CLICKED || (LOWORD(WParam) != IDOK && LOWORD(WParam) != IDCANCEL))
            return false;
        Form.KeyDown(LOWORD(WParam) == IDOK ? TForm::TKey::Enter : TForm::TKey::Escape, nullptr);
        Result = 0;
        return true;
    case WM_HSCROLL:
        return false;
    case WM_PAINT:
        PaintContainer(Form, Window, false);
        Result = 0;
        return true;
    default:
        if (Form.Handle() != Window) return false;
        Result = FormMessage(Form, Window, Message, WParam, LParam);
        return true;
    }
}

// A windowed panel draws its bevel and the controls that stand in it with no window
// of their own.
bool Win32Widgetset::PanelAnswers(TPanel &Panel, HWND Window, UINT Message, WPARAM, LPARAM, LRESULT &Result)
{
    if (Message != WM_PAINT) return false;
    PaintContainer(Panel, Window, Panel.BevelRaised());
    Result = 0;
    return true;
}

// The paint box fills every pixel itself, in one piece.
bool Win32Widgetset::PaintBoxAnswers(TPaintBox &Box, HWND Window, UINT Message, WPARAM WParam, LPARAM, LRESULT &Result)
{
    switch (Message) {
    case WM_ERASEBKGND:
        Result = 1;
        return true;
    case WM_PRINTCLIENT:
        PaintBox(Box, Window, reinterpret_cast<HDC>(WParam));
        Result = 0;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT Paint;
        HDC Context = BeginPaint(Window, &Paint);
        PaintBox(Box, Window, Context);
        EndPaint(Window, &Paint);
        Result = 0;
        return true;
    }
    default:
        return false;
    }
}

void Win32Widgetset::PaintContainer(TControl &Container, HWND Window, bool Bevel)
{
    PAINTSTRUCT Paint;
    HDC Context = BeginPaint(Window, &Paint);
    if (Bevel) {
        RECT Client;
        GetClientRect(Window, &Client);
        DrawEdge(Context, &Client, BDR_RAISEDINNER, BF_RECT);
    }
    PaintDrawn(Container, Context, Paint.rcPaint);
    EndPaint(Window, &Paint);
}

LRESULT CALLBACK Win32Widgetset::ContainerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        const auto *Create = reinterpret_cast<const CREATESTRUCTW *>(LParam);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    TControl *Control = ControlOf(Window);
    if (!Control || !Instance) return DefWindowProcW(Window, Message, WParam, LParam);
    // What the kind answers itself, then its children's notifications.
    LRESULT Result = 0;
    if (const TMessage Answer = KindOf(*Control).Message;
        Answer && (Instance->*Answer)(*Control, Window, Message, WParam, LParam, Result))
        return Result;
    if (Message == WM_COMMAND || Message == WM_HSCROLL) {
        Instance->Notify(Window, Message, WParam, LParam);
        return 0;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

namespace {

COLORREF ToNative(TColor Color)
{
    return RGB(Color.R, Color.G, Color.B);
}

// A paint box's canvas on a device context, in 96-dpi pixels scaled to the form's DPI
// by edges, as the controls are placed.
class GdiCanvas final : public TCanvas {
public:
    GdiCanvas(HDC Context, UINT Dpi) : FContext(Context), FDpi(Dpi), FWidth(std::max(Scale(1, Dpi), 1))
    {
        SetBkMode(Context, TRANSPARENT);
    }
    ~GdiCanvas() override
    {
        if (FPen) {
            SelectObject(FContext, FPrevious);
            DeleteObject(FPen);
        }
    }

    void FillRect(const TRect &Rect, TColor Color) override
    {
        const RECT Native{Scale(Rect.Left, FDpi), Scale(Rect.Top, FDpi), Scale(Rect.Right(), FDpi),
                          Scale(Rect.Bottom(), FDpi)};
        SetDCBrushColor(FContext, ToNative(Color));
        ::FillRect(FContext, &Native, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    void Polyline(std::span<const TPoint> Points, TColor Color) override
    {
        if (Points.empty()) return;
        UsePen(Color);
        FNative.resize(Points.size());
        for (std::size_t I = 0; I < Points.size(); ++I)
            FNative[I] = {Scale(Points[I].X, FDpi), Scale(Points[I].Y, FDpi)};
        if (FNative.size() > 1) ::Polyline(FContext, FNative.data(), static_cast<int>(FNative.size()));
        // A line leaves out its last pixel, which the canvas takes in.
        const POINT End = FNative.back();
        const RECT Dot{End.x, End.y, End.x + FWidth, End.y + FWidth};
        SetDCBrushColor(FContext, ToNative(Color));
        ::FillRect(FContext, &Dot, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    void TextAt(int X, int Y, TStringView Text, TColor Color) override
    {
        SetTextColor(FContext, ToNative(Color));
        ::TextOutW(FContext, Scale(X, FDpi), Scale(Y, FDpi), reinterpret_cast<const wchar_t *>(Text.data()),
                   static_cast<int>(Text.size()));
    }

private:
    // One pen at a time, made again only when the colour changes.
    void UsePen(TColor Color)
    {
        if (FPen && Color == FPenColor) return;
        HPEN New = CreatePen(PS_SOLID, FWidth, ToNative(Color));
        if (!New) return;
        HGDIOBJ Old = SelectObject(FContext, New);
        if (FPen)
            DeleteObject(FPen);
        else
            FPrevious = Old;
        FPen = New;
        FPenColor = Color;
    }

    HDC FContext;
    UINT FDpi;
    int FWidth;
    HPEN FPen = nullptr;
    HGDIOBJ FPrevious = nullptr;
    TColor FPenColor;
    std::vector<POINT> FNative;
};

}  // namespace

// The picture is drawn whole into a bitmap and then put on the screen in one copy, so
// that no half-drawn picture ever shows.
void Win32Widgetset::PaintBox(TPaintBox &Box, HWND Window, HDC Target)
{
    RECT Client{};
    GetClientRect(Window, &Client);
    if (Client.right <= 0 || Client.bottom <= 0) return;
    HDC Memory = CreateCompatibleDC(Target);
    if (!Memory) {
        SayFailed("CreateCompatibleDC");
        return;
    }
    HBITMAP Bitmap = CreateCompatibleBitmap(Target, Client.right, Client.bottom);
    if (!Bitmap) {
        SayFailed("CreateCompatibleBitmap");
        DeleteDC(Memory);
        return;
    }
    HGDIOBJ OldBitmap = SelectObject(Memory, Bitmap);
    HGDIOBJ OldFont = nullptr;
    if (HFONT Font = FontOf(Box)) OldFont = SelectObject(Memory, Font);
    SetDCBrushColor(Memory, ToNative(Box.Color()));
    FillRect(Memory, &Client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    {
        GdiCanvas Canvas(Memory, DpiOf(Box));
        Box.Paint(Canvas);
    }
    BitBlt(Target, 0, 0, Client.right, Client.bottom, Memory, 0, 0, SRCCOPY);
    if (OldFont) SelectObject(Memory, OldFont);
    SelectObject(Memory, OldBitmap);
    DeleteObject(Bitmap);
    DeleteDC(Memory);
}

// A timer's message-only window tells its timer of each tick.
LRESULT CALLBACK Win32Widgetset::TimerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        const auto *Create = reinterpret_cast<const CREATESTRUCTW *>(LParam);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    if (Message == WM_TIMER && WParam == 1)
        if (auto *Timer = reinterpret_cast<TTimer *>(GetWindowLongPtrW(Window, GWLP_USERDATA))) {
            Timer->UserTimer();
            return 0;
        }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

// Tab and Escape are the form's, not the text's: the memo gives them up to the
// dialog keys as any single-line field does.
LRESULT CALLBACK Win32Widgetset::MemoProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR)
{
    if (Message == WM_GETDLGCODE) {
        LRESULT Code = DefSubclassProc(Window, Message, WParam, LParam);
        const auto *Key = reinterpret_cast<const MSG *>(LParam);
        if (Key && Key->message == WM_KEYDOWN && (Key->wParam == VK_TAB || Key->wParam == VK_ESCAPE))
            Code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
        return Code;
    }
    if (Message == WM_CHAR && WParam == L'\t') return 0;
    return DefSubclassProc(Window, Message, WParam, LParam);
}

// Enter clicks the focused button, or else the form's default button, which alone
// keeps the look of one: the dialog keys would give the look to whichever button has
// the focus, and leave none on the default button once the focus left the buttons.
LRESULT CALLBACK Win32Widgetset::ButtonProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR,
                                            DWORD_PTR)
{
    if (Message == BM_SETSTYLE)
        if (const TControl *Control = ControlOf(Window); Control && Control->Kind() == TControlKind::Button) {
            const bool Default = static_cast<const TButton *>(Control)->Default();
            WParam = (WParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | (Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        }
    return DefSubclassProc(Window, Message, WParam, LParam);
}

}  // namespace Win32
