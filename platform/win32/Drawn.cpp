// Controls with no window of their own: labels, and panels without a bevel, are
// drawn by the window they stand in, as the form designer's graphic controls are:
// under Wine each window would be twenty to forty round trips to the server to make
// and to paint. Such a control's handle is that window's (so its children find their
// parent window through it), its place there is its own bounds plus those of the
// panels without windows it stands in, and what a screen reader read from a label's
// window it reads from a control that has one: a readout is its slider's
// description, a panel's labels name the panel.
#include "Private.h"

namespace Win32 {

bool Win32Widgetset::DrawnByParent(const TControl &Control)
{
    const auto Drawn = KindOf(Control).DrawnByParent;
    return Control.Parent() && Drawn && Drawn(Control);
}

void Win32Widgetset::CreateDrawn(TControl &Control)
{
    HWND Window = WindowOf(*Control.Parent());
    Control.SetHandle(Window);
    FDrawn[&Control] = PlaceOf(Control, DpiOf(Control));
    InvalidateDrawn(Control);
    if (Control.Kind() == TControlKind::Label) ApplyGroupName(*Control.Parent());
}

void Win32Widgetset::DestroyDrawn(TControl &Control)
{
    InvalidateDrawn(Control);
    FDrawn.erase(&Control);
    FGroupNames.erase(&Control);
    Control.SetHandle(nullptr);
    if (Control.Kind() == TControlKind::Label && Control.Parent() && Control.Parent()->Handle())
        ApplyGroupName(*Control.Parent());
}

// Only the control's own rectangle is drawn again, and only on a window that shows.
void Win32Widgetset::InvalidateDrawn(const TControl &Control)
{
    HWND Window = WindowOf(Control);
    const auto Found = FDrawn.find(&Control);
    if (!Window || Found == FDrawn.end() || !IsWindowVisible(Window)) return;
    InvalidateRect(Window, &Found->second, TRUE);
}

void Win32Widgetset::DrawnChanged(TControl &Control, TProperty Property)
{
    switch (Property) {
    case TProperty::Bounds:
        ApplyBounds(Control);
        break;
    case TProperty::Caption:
        InvalidateDrawn(Control);
        ApplyGroupName(*Control.Parent());
        break;
    case TProperty::AccessibleName:
        if (Control.Kind() == TControlKind::Label) ApplyGroupName(*Control.Parent());
        break;
    case TProperty::TextLayout:
    case TProperty::Bevel:
        InvalidateDrawn(Control);
        break;
    default:
        break;
    }
}

// A windowed panel with no name of its own is named by the labels that stand on it
// (not those of its rows), in their order: the group captions of a panel.
void Win32Widgetset::ApplyGroupName(TControl &Panel)
{
    if (Panel.Kind() != TControlKind::Panel || Drawn(Panel) || !Panel.Handle() || !Panel.AccessibleName().empty())
        return;
    TString Name;
    for (const TControl *Child : Panel.Children()) {
        if (Child->Kind() != TControlKind::Label || !Child->Handle()) continue;
        const auto &Label = static_cast<const TLabel &>(*Child);
        const TString &Text = Label.AccessibleName().empty() ? Label.Caption() : Label.AccessibleName();
        if (Text.empty()) continue;
        if (!Name.empty()) Name.append(u"; ");
        Name.append(Text);
    }
    TString &Given = FGroupNames[&Panel];
    if (Given == Name) return;
    Given = Name;
    Annotate(WindowOf(Panel), PROPID_ACC_NAME, Name);
}

void Win32Widgetset::PaintDrawn(TControl &Container, HDC Context, const RECT &Area)
{
    for (TControl *Child : Container.Children()) {
        if (!Drawn(*Child)) continue;
        const auto Found = FDrawn.find(Child);
        if (Found == FDrawn.end()) continue;
        RECT Place = Found->second, Common{};
        if (Child->Kind() == TControlKind::Panel) {
            if (static_cast<TPanel *>(Child)->BevelRaised() && IntersectRect(&Common, &Place, &Area))
                DrawEdge(Context, &Place, BDR_RAISEDINNER, BF_RECT);
            PaintDrawn(*Child, Context, Area);
        } else if (Child->Kind() == TControlKind::Label && IntersectRect(&Common, &Place, &Area)) {
            PaintLabel(static_cast<TLabel &>(*Child), Context, Place);
        }
    }
}

// As Windows' static control draws its text: on the button face, in the window
// text's colour (greyed while the window takes no input), in the form's font, one
// line centred between top and bottom or lines from the top, broken at words.
void Win32Widgetset::PaintLabel(TLabel &Label, HDC Context, const RECT &Place)
{
    HWND Window = WindowOf(Label);
    FillRect(Context, &Place, GetSysColorBrush(COLOR_BTNFACE));
    if (Label.Caption().empty()) return;
    HGDIOBJ Previous = nullptr;
    if (HFONT Font = FontOf(Label)) Previous = SelectObject(Context, Font);
    const bool Enabled = IsWindowEnabled(Window) && IsWindowEnabled(GetAncestor(Window, GA_ROOT));
    SetTextColor(Context, GetSysColor(Enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(Context, GetSysColor(COLOR_BTNFACE));
    SetBkMode(Context, OPAQUE);
    UINT Format = DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;
    if (Label.Alignment() == TAlignment::Center) Format |= DT_CENTER;
    if (Label.Alignment() == TAlignment::RightJustify) Format |= DT_RIGHT;
    if (Label.Layout() == TTextLayout::Center) Format |= DT_SINGLELINE | DT_VCENTER;
    RECT Text = Place;
    DrawTextW(Context, ToWide(Label.Caption()), static_cast<int>(Label.Caption().size()), &Text, Format);
    if (Previous) SelectObject(Context, Previous);
}

}  // namespace Win32
