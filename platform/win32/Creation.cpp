// The one creation path, driven by a row per kind, and the properties: a native
// window is made when the toolkit says, at its place, from what its control holds.
#include "Private.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

DWORD LabelStyle(const TControl &Control)
{
    const auto &Label = static_cast<const TLabel &>(Control);
    DWORD Style = SS_LEFT;
    if (Label.Alignment() == TAlignment::Center) Style = SS_CENTER;
    if (Label.Alignment() == TAlignment::RightJustify) Style = SS_RIGHT;
    // A static control centres one line of text vertically, or puts it at its top.
    if (Label.Layout() == TTextLayout::Center) Style |= SS_CENTERIMAGE;
    return Style;
}

// A multi-line edit control wraps its lines unless it scrolls sideways.
DWORD MemoStyle(const TControl &Control)
{
    const auto &Memo = static_cast<const TMemo &>(Control);
    DWORD Style = 0;
    if (!Memo.WordWrap()) Style |= ES_AUTOHSCROLL | WS_HSCROLL;
    if (Memo.VerticalScrollBar()) Style |= WS_VSCROLL;
    return Style;
}

DWORD ButtonStyle(const TControl &Control)
{
    return static_cast<const TButton &>(Control).Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

TString FormText(const TControl &Control)
{
    return static_cast<const TForm &>(Control).Caption();
}
TString LabelText(const TControl &Control)
{
    return static_cast<const TLabel &>(Control).Caption();
}
TString MemoText(const TControl &Control)
{
    return ToNativeLines(static_cast<const TMemo &>(Control).Text());
}
TString ButtonText(const TControl &Control)
{
    return static_cast<const TButton &>(Control).Caption();
}

// One step a track bar needs: its keys move it one position; and it lays its channel
// out for its thumb length only when it is sized, so told its size again, it does
// that for the length it has now.
void FinishTrackBar(HWND Window, const RECT &Place)
{
    SendMessageW(Window, TBM_SETLINESIZE, 0, 1);
    SendMessageW(Window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Place.right - Place.left, Place.bottom - Place.top));
}

constexpr std::uint32_t Given(std::initializer_list<TProperty> Properties)
{
    std::uint32_t Bits = 0;
    for (TProperty Property : Properties) Bits |= 1u << static_cast<unsigned>(Property);
    return Bits;
}

}  // namespace

// What makes a kind's native window: its class and styles, the styles and the text
// its control's properties give it, the subclass procedure that changes its
// behaviour, what it is given at its making (so not given again after), and a last
// step once it holds its properties.
struct Win32Widgetset::NativeKind {
    const wchar_t *Class;
    DWORD ExStyle;
    DWORD Style;
    DWORD (*StyleOf)(const TControl &);
    TString (*TextOf)(const TControl &);
    SUBCLASSPROC Subclass;
    std::uint32_t GivenAtCreation;
    void (*Finish)(HWND, const RECT &);
};

// Child windows are WS_CHILD | WS_VISIBLE besides. A panel is a container Tab goes
// through to its controls; it takes no focus itself, and a new one is drawn whole. A
// new track bar's ticks are laid out once, by its range, at its frequency.
const Win32Widgetset::NativeKind &Win32Widgetset::KindOf(const TControl &Control)
{
    using P = TProperty;
    static const NativeKind Kinds[] = {
        {ContainerClassName, FormExStyle, FormStyle, nullptr, FormText, nullptr, Given({P::Caption}), nullptr},
        {ContainerClassName, WS_EX_CONTROLPARENT, WS_CLIPCHILDREN, nullptr, nullptr, nullptr,
         Given({P::Bevel, P::Bounds}), nullptr},
        {L"STATIC", 0, SS_NOPREFIX, LabelStyle, LabelText, nullptr, Given({P::TextLayout, P::Caption, P::Bounds}),
         nullptr},
        {TRACKBAR_CLASSW, 0, WS_TABSTOP | TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS | TBS_FIXEDLENGTH, nullptr, nullptr,
         nullptr, Given({P::Frequency, P::Bounds}), FinishTrackBar},
        {L"LISTBOX", WS_EX_CLIENTEDGE, WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
         nullptr, nullptr, nullptr, Given({P::Bounds}), nullptr},
        {L"EDIT", WS_EX_CLIENTEDGE, WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, MemoStyle, MemoText,
         &Win32Widgetset::MemoProc, Given({P::WordWrap, P::ScrollBars, P::Text, P::Bounds}), nullptr},
        {L"BUTTON", 0, WS_TABSTOP, ButtonStyle, ButtonText, &Win32Widgetset::ButtonProc,
         Given({P::Caption, P::Default, P::Bounds}), nullptr},
        // A paint box is painted whole from its own picture (WindowProcs.cpp).
        {ContainerClassName, 0, 0, nullptr, nullptr, nullptr, Given({P::Color, P::Bounds}), nullptr},
    };
    static_assert(std::size(Kinds) == ControlKindCount, "one row for each kind of control");
    return Kinds[static_cast<int>(Control.Kind())];
}

// A form's window is owned by its owner's and placed at its first show; a child's is
// made at its place.
HWND Win32Widgetset::CreateNative(TControl &Control, HWND Parent, const RECT &Place)
{
    const NativeKind &Kind = KindOf(Control);
    const bool TopLevel = Control.Kind() == TControlKind::Form;
    DWORD Style = Kind.Style | (TopLevel ? 0 : WS_CHILD | WS_VISIBLE);
    if (Kind.StyleOf) Style |= Kind.StyleOf(Control);
    const TString Text = Kind.TextOf ? Kind.TextOf(Control) : TString();
    // Ids start above IDOK and IDCANCEL, which the dialog keys would otherwise reach.
    const auto Id = TopLevel ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(FNextId++));
    // The program's own class takes its control from WM_NCCREATE, so that it reaches
    // it from its first message on.
    void *Param = Kind.Class == ContainerClassName ? &Control : nullptr;
    const int X = TopLevel ? CW_USEDEFAULT : Place.left, Y = TopLevel ? CW_USEDEFAULT : Place.top;
    const int W = TopLevel ? CW_USEDEFAULT : Place.right - Place.left;
    const int H = TopLevel ? CW_USEDEFAULT : Place.bottom - Place.top;
    HWND Window = CreateWindowExW(Kind.ExStyle, Kind.Class, ToWide(Text), Style, X, Y, W, H, Parent, Id,
                                  GetModuleHandleW(nullptr), Param);
    if (!Window) {
        SayFailed("CreateWindowExW");
        return nullptr;
    }
    // Each setting is a round trip to the server under Wine: set only where the
    // window does not hold its control already.
    if (!Param) SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Control));
    if (Kind.Subclass && !SetWindowSubclass(Window, Kind.Subclass, 0, 0)) SayFailed("SetWindowSubclass");
    return Window;
}

void Win32Widgetset::CreateHandle(TControl &Control)
{
    const bool TopLevel = Control.Kind() == TControlKind::Form;
    HWND Parent = nullptr;
    if (TopLevel) {
        if (const TForm *Owner = static_cast<TForm &>(Control).Owner()) Parent = WindowOf(*Owner);
    } else if (Control.Parent()) {
        Parent = WindowOf(*Control.Parent());
    }
    const RECT Place = TopLevel ? RECT{} : PlaceOf(Control, DpiOf(Control));
    HWND Window = CreateNative(Control, Parent, Place);
    if (!Window) return;
    Control.SetHandle(Window);
    if (TopLevel) {
        FormWindow &State = FForms[&Control];
        State.Dpi = GetDpiForWindow(Window);
        if (State.Dpi == 0) State.Dpi = USER_DEFAULT_SCREEN_DPI;
    } else if (HFONT Font = FontOf(Control)) {
        SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    }
    const NativeKind &Kind = KindOf(Control);
    for (TProperty Property : CreationProperties(Control.Kind())) {
        if (Kind.GivenAtCreation & (1u << static_cast<unsigned>(Property))) continue;
        // A new window has no accessible text to take back; most controls have none.
        if (Property == TProperty::AccessibleName && Control.AccessibleName().empty()) continue;
        if (Property == TProperty::AccessibleDescription && Control.AccessibleDescription().empty()) continue;
        PropertyChanged(Control, Property);
    }
    if (Kind.Finish) Kind.Finish(Window, Place);
}

void Win32Widgetset::DestroyHandle(TControl &Control)
{
    HWND Window = WindowOf(Control);
    Control.SetHandle(nullptr);
    if (!Window) return;
    // Whatever the window still says while it goes (a lost focus, a last size) is
    // about a control that is itself going.
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    if (const NativeKind &Kind = KindOf(Control); Kind.Subclass) RemoveWindowSubclass(Window, Kind.Subclass, 0);
    // Windows keeps a window's accessible texts until told to forget them.
    if (!Control.AccessibleName().empty()) Annotate(Window, PROPID_ACC_NAME, {});
    if (!Control.AccessibleDescription().empty()) Annotate(Window, PROPID_ACC_DESCRIPTION, {});
    DestroyWindow(Window);
    if (Control.Kind() == TControlKind::Form) {
        const auto Found = FForms.find(&Control);
        if (Found != FForms.end()) {
            if (Found->second.Font) DeleteObject(Found->second.Font);
            FForms.erase(Found);
        }
    }
}

void Win32Widgetset::PropertyChanged(TControl &Control, TProperty Property)
{
    HWND Window = WindowOf(Control);
    if (!Window) return;
    switch (Property) {
    case TProperty::Bounds:
        ApplyBounds(Control);
        break;
    case TProperty::Placement:
        PlaceForm(static_cast<TForm &>(Control), Window, DpiOf(Control));
        break;
    case TProperty::Visible: {
        auto &Form = static_cast<TForm &>(Control);
        if (Form.Visible())
            Show(Form, Window);
        else
            ShowWindow(Window, SW_HIDE);
        break;
    }
    case TProperty::Caption:
        if (const NativeKind &Kind = KindOf(Control); Kind.TextOf) SetWindowTextW(Window, ToWide(Kind.TextOf(Control)));
        break;
    case TProperty::Text:
        ApplyMemoText(static_cast<TMemo &>(Control));
        break;
    case TProperty::AccessibleName:
        Annotate(Window, PROPID_ACC_NAME, Control.AccessibleName());
        break;
    case TProperty::AccessibleDescription:
        Annotate(Window, PROPID_ACC_DESCRIPTION, Control.AccessibleDescription());
        break;
    case TProperty::TextLayout:
        ApplyLabelStyle(static_cast<TLabel &>(Control));
        break;
    case TProperty::Bevel:
        Redraw(Window);
        break;
    case TProperty::Range: {
        const auto &Track = static_cast<TTrackBar &>(Control);
        SendMessageW(Window, TBM_SETRANGEMIN, FALSE, Track.Min());
        SendMessageW(Window, TBM_SETRANGEMAX, FALSE, Track.Max());
        // The tick marks are laid out again for the new range.
        SendMessageW(Window, TBM_SETTICFREQ, static_cast<WPARAM>(std::max(Track.Frequency(), 1)), 0);
        SendMessageW(Window, TBM_SETPOS, IsWindowVisible(Window), Track.Position());
        break;
    }
    case TProperty::Position:
        // Sends no notification: the toolkit has raised OnChange for this move already.
        SendMessageW(Window, TBM_SETPOS, IsWindowVisible(Window), static_cast<TTrackBar &>(Control).Position());
        break;
    case TProperty::PageSize:
        SendMessageW(Window, TBM_SETPAGESIZE, 0, static_cast<TTrackBar &>(Control).PageSize());
        break;
    case TProperty::Frequency:
        SendMessageW(Window, TBM_SETTICFREQ,
                     static_cast<WPARAM>(std::max(static_cast<TTrackBar &>(Control).Frequency(), 1)), 0);
        break;
    case TProperty::ThumbLength:
        if (const int Length = static_cast<TTrackBar &>(Control).ThumbLength(); Length > 0)
            SendMessageW(Window, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(Scale(Length, DpiOf(Control))), 0);
        break;
    case TProperty::ItemAdded:
    case TProperty::Items:
        ApplyItems(static_cast<TListBox &>(Control), Property == TProperty::ItemAdded);
        break;
    case TProperty::ItemIndex:
        SendMessageW(Window, LB_SETCURSEL, static_cast<WPARAM>(static_cast<TListBox &>(Control).ItemIndex()), 0);
        break;
    case TProperty::ItemHeight:
        SendMessageW(Window, LB_SETITEMHEIGHT, 0,
                     MAKELPARAM(Scale(static_cast<TListBox &>(Control).ItemHeight(), DpiOf(Control)), 0));
        break;
    case TProperty::WordWrap:
    case TProperty::ScrollBars:
        RecreateMemo(static_cast<TMemo &>(Control));
        break;
    case TProperty::Default:
        SendMessageW(Window, BM_SETSTYLE, ButtonStyle(Control), TRUE);
        break;
    case TProperty::Font:
        ApplyFont(static_cast<TForm &>(Control));
        break;
    case TProperty::Constraints:
        // Read back at every WM_GETMINMAXINFO, at the window's DPI of the moment.
        break;
    case TProperty::Color:
    case TProperty::Repaint:
        // Painted at the next WM_PAINT, once for any number of these before it.
        if (IsWindowVisible(Window)) InvalidateRect(Window, nullptr, FALSE);
        break;
    }
}

// A timer's native timer is SetTimer's on a message-only window of its own, which
// tells the timer of each tick (WindowProcs.cpp).
void Win32Widgetset::CreateTimer(TTimer &Timer)
{
    HWND Window = CreateWindowExW(0, TimerClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), &Timer);
    if (!Window) {
        SayFailed("CreateWindowExW");
        return;
    }
    Timer.SetHandle(Window);
    TimerChanged(Timer);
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

void Win32Widgetset::DestroyTimer(TTimer &Timer)
{
    HWND Window = static_cast<HWND>(Timer.Handle());
    Timer.SetHandle(nullptr);
    if (!Window) return;
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    KillTimer(Window, 1);
    DestroyWindow(Window);
}

void Win32Widgetset::ApplyLabelStyle(TLabel &Label)
{
    HWND Window = WindowOf(Label);
    const LONG_PTR Before = GetWindowLongPtrW(Window, GWL_STYLE);
    const LONG_PTR Style = (Before & ~static_cast<LONG_PTR>(SS_TYPEMASK | SS_CENTERIMAGE)) | LabelStyle(Label);
    if (Style == Before) return;
    SetWindowLongPtrW(Window, GWL_STYLE, Style);
    Redraw(Window);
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

// An edit control takes its wrapping and scroll bars only when it is made, so a
// change makes it again, in the same place of the tab order.
void Win32Widgetset::RecreateMemo(TMemo &Memo)
{
    HWND Old = WindowOf(Memo);
    HWND Parent = GetParent(Old);
    const DWORD Style = static_cast<DWORD>(GetWindowLongPtrW(Old, GWL_STYLE));
    const bool Wraps = !(Style & ES_AUTOHSCROLL), Scrolls = (Style & WS_VSCROLL) != 0;
    if (Wraps == Memo.WordWrap() && Scrolls == Memo.VerticalScrollBar()) return;
    HWND Before = GetWindow(Old, GW_HWNDPREV);
    const bool Focused = GetFocus() == Old;
    HWND New = CreateNative(Memo, Parent, PlaceOf(Memo, DpiOf(Memo)));
    if (!New) return;
    SetWindowLongPtrW(Old, GWLP_USERDATA, 0);
    RemoveWindowSubclass(Old, &Win32Widgetset::MemoProc, 0);
    Memo.SetHandle(New);
    SetWindowPos(New, Before ? Before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (HFONT Font = FontOf(Memo)) SendMessageW(New, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    ApplyAccessibleTexts(Memo);
    if (Focused) SetFocus(New);
    if (FormWindow *State = WindowStateOf(Memo); State && State->LastFocus == Old) State->LastFocus = New;
    DestroyWindow(Old);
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
    if (HWND Window = WindowOf(Control)) {
        SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
        // A list box takes its row height from a new font; the design's stays.
        if (Control.Kind() == TControlKind::ListBox) {
            PropertyChanged(Control, TProperty::ItemHeight);
            ApplyHorizontalExtent(static_cast<TListBox &>(Control));
        }
    }
    for (TControl *Child : Control.Children()) ApplyFontTo(*Child, Font);
}

}  // namespace Win32
