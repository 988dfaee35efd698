// The one creation path, driven by a row per kind: a native window is made when the
// toolkit says, at its place, from what its control holds; a memo's made again; a
// timer's message-only window.
#include "Private.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace Win32 {

namespace {

// A multi-line edit control wraps its lines unless it scrolls sideways.
DWORD MemoStyle(const TControl &Control)
{
    const auto &Memo = static_cast<const TMemo &>(Control);
    DWORD Style = 0;
    if (!Memo.WordWrap()) Style |= ES_AUTOHSCROLL | WS_HSCROLL;
    if (Memo.VerticalScrollBar()) Style |= WS_VSCROLL;
    return Style;
}

}  // namespace

// A button's style from its part as the default, at its making and after
// (Properties.cpp).
DWORD ButtonStyle(const TControl &Control)
{
    return static_cast<const TButton &>(Control).Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

namespace {

TString FormText(const TControl &Control)
{
    return static_cast<const TForm &>(Control).Caption();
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

// Child windows are WS_CHILD | WS_VISIBLE besides. A panel with a bevel is a
// container Tab goes through to its controls; it takes no focus itself, and a new one
// is drawn whole; one without a bevel, and a label, have no window (Drawn.cpp). A new
// track bar's ticks are laid out once, by its range, at its frequency; its thumb's
// length is sized again at a new DPI.
const Win32Widgetset::NativeKind &Win32Widgetset::KindOf(const TControl &Control)
{
    using P = TProperty;
    using W = Win32Widgetset;
    static const NativeKind Kinds[] = {
        {.Class = ContainerClassName,
         .ExStyle = FormExStyle,
         .Style = FormStyle,
         .TextOf = FormText,
         .GivenAtCreation = Given({P::Caption}),
         .Apply = &W::ApplyAs<TForm, &W::ApplyForm>,
         .Message = &W::AnswersAs<TForm, &W::FormAnswers>},
        {.Class = ContainerClassName,
         .ExStyle = WS_EX_CONTROLPARENT,
         .Style = WS_CLIPCHILDREN,
         .GivenAtCreation = Given({P::Bevel, P::Bounds}),
         .Apply = &W::ApplyAs<TPanel, &W::ApplyPanel>,
         .Message = &W::AnswersAs<TPanel, &W::PanelAnswers>,
         .DrawnByParent = [](const TControl &Panel) { return !static_cast<const TPanel &>(Panel).BevelRaised(); }},
        // Drawn by the window it stands in: no class of its own.
        {.Apply = &W::ApplyAs<TLabel, &W::ApplyLabel>, .DrawnByParent = [](const TControl &) { return true; }},
        {.Class = TRACKBAR_CLASSW,
         .Style = WS_TABSTOP | TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS | TBS_FIXEDLENGTH,
         .GivenAtCreation = Given({P::Frequency, P::Bounds}),
         .Finish = FinishTrackBar,
         .Apply = &W::ApplyAs<TTrackBar, &W::ApplyTrackBar>,
         .Notified = &W::NotifiedAs<TTrackBar, &W::TrackBarNotified>,
         .SizedByDpi = Given({P::ThumbLength})},
        {.Class = L"LISTBOX",
         .ExStyle = WS_EX_CLIENTEDGE,
         .Style = WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
         .GivenAtCreation = Given({P::Bounds}),
         .Apply = &W::ApplyAs<TListBox, &W::ApplyListBox>,
         .Notified = &W::NotifiedAs<TListBox, &W::ListBoxNotified>,
         .FontTaken = &W::ListBoxFontTaken},
        {.Class = L"EDIT",
         .ExStyle = WS_EX_CLIENTEDGE,
         .Style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
         .StyleOf = MemoStyle,
         .TextOf = MemoText,
         .Subclass = &W::MemoProc,
         .GivenAtCreation = Given({P::WordWrap, P::ScrollBars, P::Text, P::Bounds}),
         .Apply = &W::ApplyAs<TMemo, &W::ApplyMemo>,
         .Notified = &W::NotifiedAs<TMemo, &W::MemoNotified>},
        {.Class = L"BUTTON",
         .Style = WS_TABSTOP,
         .StyleOf = ButtonStyle,
         .TextOf = ButtonText,
         .Subclass = &W::ButtonProc,
         .GivenAtCreation = Given({P::Caption, P::Default, P::Bounds}),
         .Apply = &W::ApplyAs<TButton, &W::ApplyButton>,
         .Notified = &W::NotifiedAs<TButton, &W::ButtonNotified>},
        // A paint box is painted whole from its own picture (WindowProcs.cpp).
        {.Class = ContainerClassName,
         .GivenAtCreation = Given({P::Color, P::Bounds}),
         .Apply = &W::ApplyAs<TPaintBox, &W::ApplyPaintBox>,
         .Message = &W::AnswersAs<TPaintBox, &W::PaintBoxAnswers>},
    };
    static_assert(std::size(Kinds) == ControlKindCount, "one row for each kind of control");
    return Kinds[static_cast<int>(Control.Kind())];
}

TString Win32Widgetset::NativeText(const TControl &Control)
{
    const NativeKind &Kind = KindOf(Control);
    return Kind.TextOf ? Kind.TextOf(Control) : TString();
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
    if (DrawnByParent(Control)) {
        CreateDrawn(Control);
        return;
    }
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
        State.MonitorDpi = GetDpiForWindow(Window);
        if (State.MonitorDpi == 0) State.MonitorDpi = USER_DEFAULT_SCREEN_DPI;
        State.Dpi = FittingDpi(static_cast<TForm &>(Control), MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY),
                               State.MonitorDpi);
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
    if (Drawn(Control)) {
        DestroyDrawn(Control);
        return;
    }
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
    if (const auto Named = FGroupNames.find(&Control); Named != FGroupNames.end()) {
        if (!Named->second.empty() && Control.AccessibleName().empty()) Annotate(Window, PROPID_ACC_NAME, {});
        FGroupNames.erase(Named);
    }
    DestroyWindow(Window);
    if (Control.Kind() == TControlKind::Form) {
        const auto Found = FForms.find(&Control);
        if (Found != FForms.end()) {
            if (Found->second.Font) DeleteObject(Found->second.Font);
            FForms.erase(Found);
        }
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

void Win32Widgetset::DestroyTimer(TTimer &Timer)
{
    HWND Window = static_cast<HWND>(Timer.Handle());
    Timer.SetHandle(nullptr);
    if (!Window) return;
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    KillTimer(Window, 1);
    DestroyWindow(Window);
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

}  // namespace Win32
