// The properties: each the toolkit changes applied to the native window that shows
// its control, from what the control holds; fonts, a list box's sideways extent and
// the accessible texts.
#include "Private.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Win32 {

namespace {

// Under Wine every invalidation is a round trip to the server, and a form being built
// changes its controls many times over before it is first shown, which draws each
// whole anyway; so only a window on the screen is invalidated.
void Redraw(HWND Window)
{
    if (IsWindowVisible(Window)) InvalidateRect(Window, nullptr, TRUE);
}

}  // namespace

// What every kind takes is applied here; the rest by the kind's own apply, from its
// row (Creation.cpp).
void Win32Widgetset::PropertyChanged(TControl &Control, TProperty Property)
{
    HWND Window = WindowOf(Control);
    if (!Window) return;
    if (Drawn(Control)) {
        DrawnChanged(Control, Property);
        return;
    }
    switch (Property) {
    case TProperty::Bounds:
        ApplyBounds(Control);
        return;
    case TProperty::Caption:
        SetWindowTextW(Window, ToWide(NativeText(Control)));
        return;
    case TProperty::AccessibleName:
        Annotate(Window, PROPID_ACC_NAME, Control.AccessibleName());
        // A panel that no longer has a name of its own is named by its labels again.
        if (Control.AccessibleName().empty()) {
            FGroupNames.erase(&Control);
            ApplyGroupName(Control);
        }
        return;
    case TProperty::AccessibleDescription:
        Annotate(Window, PROPID_ACC_DESCRIPTION, Control.AccessibleDescription());
        return;
    default:
        (this->*KindOf(Control).Apply)(Control, Window, Property);
    }
}

void Win32Widgetset::ApplyForm(TForm &Form, HWND Window, TProperty Property)
{
    switch (Property) {
    case TProperty::Placement:
        PlaceForm(Form, Window, DpiOf(Form));
        break;
    case TProperty::Visible:
        if (Form.Visible())
            Show(Form, Window);
        else
            ShowWindow(Window, SW_HIDE);
        break;
    case TProperty::Font:
        ApplyFont(Form);
        break;
    default:
        // Constraints: read back at every WM_GETMINMAXINFO, at the window's DPI of the
        // moment.
        break;
    }
}

void Win32Widgetset::ApplyPanel(TPanel &, HWND Window, TProperty Property)
{
    if (Property == TProperty::Bevel) Redraw(Window);
}

// A label has no window: DrawnChanged draws it again.
void Win32Widgetset::ApplyLabel(TLabel &, HWND, TProperty) {}

void Win32Widgetset::ApplyTrackBar(TTrackBar &Track, HWND Window, TProperty Property)
{
    switch (Property) {
    case TProperty::Range:
        SendMessageW(Window, TBM_SETRANGEMIN, FALSE, Track.Min());
        SendMessageW(Window, TBM_SETRANGEMAX, FALSE, Track.Max());
        // The tick marks are laid out again for the new range.
        SendMessageW(Window, TBM_SETTICFREQ, static_cast<WPARAM>(std::max(Track.Frequency(), 1)), 0);
        SendMessageW(Window, TBM_SETPOS, IsWindowVisible(Window), Track.Position());
        break;
    case TProperty::Position:
        // Sends no notification: the toolkit has raised OnChange for this move already.
        SendMessageW(Window, TBM_SETPOS, IsWindowVisible(Window), Track.Position());
        break;
    case TProperty::PageSize:
        SendMessageW(Window, TBM_SETPAGESIZE, 0, Track.PageSize());
        break;
    case TProperty::Frequency:
        SendMessageW(Window, TBM_SETTICFREQ, static_cast<WPARAM>(std::max(Track.Frequency(), 1)), 0);
        break;
    case TProperty::ThumbLength:
        if (Track.ThumbLength() > 0)
            SendMessageW(Window, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(Scale(Track.ThumbLength(), DpiOf(Track))), 0);
        break;
    default:
        break;
    }
}

void Win32Widgetset::ApplyListBox(TListBox &Box, HWND Window, TProperty Property)
{
    switch (Property) {
    case TProperty::ItemAdded:
    case TProperty::Items:
        ApplyItems(Box, Property == TProperty::ItemAdded);
        break;
    case TProperty::ItemIndex:
        SendMessageW(Window, LB_SETCURSEL, static_cast<WPARAM>(Box.ItemIndex()), 0);
        break;
    case TProperty::ItemHeight:
        SendMessageW(Window, LB_SETITEMHEIGHT, 0, MAKELPARAM(Scale(Box.ItemHeight(), DpiOf(Box)), 0));
        break;
    default:
        break;
    }
}

void Win32Widgetset::ApplyMemo(TMemo &Memo, HWND, TProperty Property)
{
    if (Property == TProperty::Text) ApplyMemoText(Memo);
    if (Property == TProperty::WordWrap || Property == TProperty::ScrollBars) RecreateMemo(Memo);
}

void Win32Widgetset::ApplyButton(TButton &Button, HWND Window, TProperty Property)
{
    if (Property == TProperty::Default) SendMessageW(Window, BM_SETSTYLE, ButtonStyle(Button), TRUE);
}

// Painted at the next WM_PAINT, once for any number of these before it.
void Win32Widgetset::ApplyPaintBox(TPaintBox &, HWND Window, TProperty Property)
{
    if ((Property == TProperty::Color || Property == TProperty::Repaint) && IsWindowVisible(Window))
        InvalidateRect(Window, nullptr, FALSE);
}

void Win32Widgetset::TimerChanged(TTimer &Timer)
{
    HWND Window = static_cast<HWND>(Timer.Handle());
    if (!Window) return;
    if (!Timer.Enabled() || Timer.Interval() <= 0)
        KillTimer(Window, 1);
    else if (!SetTimer(Window, 1, static_cast<UINT>(Timer.Interval()), nullptr))
        SayFailed("SetTimer");
}

// The row just added, or all rows again.
void Win32Widgetset::ApplyItems(TListBox &Box, bool AddedOnly)
{
    HWND Window = WindowOf(Box);
    const std::vector<TString> &Rows = Box.Items();
    if (AddedOnly) {
        if (!Rows.empty()) SendMessageW(Window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(Rows.back())));
    } else {
        SendMessageW(Window, LB_RESETCONTENT, 0, 0);
        for (const TString &Row : Rows) SendMessageW(Window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(Row)));
    }
    ApplyHorizontalExtent(Box);
}

// A list box scrolls sideways only as far as it is told; it is told the longest
// row's extent in its own font.
void Win32Widgetset::ApplyHorizontalExtent(TListBox &Box)
{
    HWND Window = WindowOf(Box);
    HDC Context = GetDC(Window);
    if (!Context) return;
    HFONT Font = reinterpret_cast<HFONT>(SendMessageW(Window, WM_GETFONT, 0, 0));
    HGDIOBJ Previous = Font ? SelectObject(Context, Font) : nullptr;
    int Widest = 0;
    for (const TString &Row : Box.Items()) {
        SIZE Extent{};
        if (GetTextExtentPoint32W(Context, ToWide(Row), static_cast<int>(Row.size()), &Extent))
            Widest = std::max(Widest, static_cast<int>(Extent.cx));
    }
    if (Previous) SelectObject(Context, Previous);
    ReleaseDC(Window, Context);
    SendMessageW(Window, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(Widest), 0);
}

// An accessible text given to Windows' accessibility for the window itself; an empty
// one is taken back, so that the window is read as the standard control reads it (a
// label or button by its text, a track bar, list or edit box by the label before it).
void Win32Widgetset::Annotate(HWND Window, const MSAAPROPID &Property, const TString &Text)
{
    if (!FAnnotations && !FAnnotationsTried) {
        FAnnotationsTried = true;
        // Without COM there is no store to ask for; CoInitializeEx said so.
        if (!FComInitialised) return;
        if (const HRESULT Made = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IAccPropServices, reinterpret_cast<void **>(&FAnnotations));
            FAILED(Made)) {
            FAnnotations = nullptr;
            SayFailed("CoCreateInstance", Made);
        }
    }
    if (!FAnnotations) return;
    const HRESULT Result = Text.empty() ? FAnnotations->ClearHwndProps(Window, static_cast<DWORD>(OBJID_CLIENT),
                                                                       CHILDID_SELF, &Property, 1)
                                        : FAnnotations->SetHwndPropStr(Window, static_cast<DWORD>(OBJID_CLIENT),
                                                                       CHILDID_SELF, Property, ToWide(Text));
    // Said once: a readout's description changes at every slider move.
    if (FAILED(Result) && !std::exchange(FAnnotationSaid, true))
        SayFailed(Text.empty() ? "ClearHwndProps" : "SetHwndPropStr", Result);
}

// The texts the control holds, for a window made again.
void Win32Widgetset::ApplyAccessibleTexts(TControl &Control)
{
    HWND Window = WindowOf(Control);
    if (!Control.AccessibleName().empty()) Annotate(Window, PROPID_ACC_NAME, Control.AccessibleName());
    if (!Control.AccessibleDescription().empty())
        Annotate(Window, PROPID_ACC_DESCRIPTION, Control.AccessibleDescription());
}

void Win32Widgetset::ApplyMemoText(TMemo &Memo)
{
    HWND Window = WindowOf(Memo);
    const TString Native = ToNativeLines(Memo.Text());
    if (WindowText(Window) == Native) return;
    ++FSettingText;
    SetWindowTextW(Window, ToWide(Native));
    --FSettingText;
}
void Win32Widgetset::ApplyFont(TForm &Form)
{
    FormWindow *State = WindowStateOf(Form);
    if (!State) return;
    const TFont &Design = Form.Font();
    HFONT Old = State->Font;
    State->Font = nullptr;
    if (!Design.Name.empty() && Design.Height > 0) State->Font = CreateDesignFont(Design, State->Dpi);
    for (TControl *Child : Form.Children()) ApplyFontTo(*Child, State->Font);
    if (Old) DeleteObject(Old);
}

void Win32Widgetset::ApplyFontTo(TControl &Control, HFONT Font)
{
    if (Drawn(Control)) {
        InvalidateDrawn(Control);
    } else if (HWND Window = WindowOf(Control)) {
        SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
        if (const auto Taken = KindOf(Control).FontTaken) (this->*Taken)(Control);
    }
    for (TControl *Child : Control.Children()) ApplyFontTo(*Child, Font);
}

void Win32Widgetset::ListBoxFontTaken(TControl &Control)
{
    PropertyChanged(Control, TProperty::ItemHeight);
    ApplyHorizontalExtent(static_cast<TListBox &>(Control));
}
}  // namespace Win32
