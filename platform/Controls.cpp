#include "Controls.h"

#include "Forms.h"

#include <algorithm>

TControl::TControl(TControlKind Kind, TControl *Parent) : KindValue(Kind), ParentControl(Parent)
{
    if (ParentControl) ParentControl->ChildControls.push_back(this);
}

// Children go first, the last made first, so that a widgetset never sees a control
// outlive its parent's native control.
TControl::~TControl()
{
    DestroyChildren();
    if (HandleValue) Widgetset().DestroyHandle(*this);
    if (ParentControl) std::erase(ParentControl->ChildControls, this);
}

void TControl::DestroyChildren()
{
    while (!ChildControls.empty()) delete ChildControls.back();
}

void TControl::CreateHandle()
{
    Widgetset().CreateHandle(*this);
}

void TControl::Changed(TProperty Property)
{
    if (HandleValue) Widgetset().PropertyChanged(*this, Property);
}

TForm *TControl::Form()
{
    TControl *Control = this;
    while (Control->ParentControl) Control = Control->ParentControl;
    return Control->KindValue == TControlKind::Form ? static_cast<TForm *>(Control) : nullptr;
}

void TControl::SetBounds(int Left, int Top, int Width, int Height)
{
    PlaceBy({Left, Top, std::max(Width, 0), std::max(Height, 0)});
    RememberAnchorMargins();
}

// Stores new bounds, tells the widgetset, and lays out the children again when the
// size changed.
void TControl::PlaceBy(const TRect &Value)
{
    if (Value == BoundsValue) return;
    const bool Resized = Value.Width != BoundsValue.Width || Value.Height != BoundsValue.Height;
    BoundsValue = Value;
    Changed(TProperty::Bounds);
    if (Resized) AlignControls();
}

void TControl::BoundsChangedByUser(int Width, int Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == BoundsValue.Width && Height == BoundsValue.Height) return;
    BoundsValue.Width = Width;
    BoundsValue.Height = Height;
    AlignControls();
}

void TControl::SetAlign(TAlign Value)
{
    AlignValue = Value;
    if (ParentControl) ParentControl->AlignControls();
}

void TControl::SetAnchors(TAnchors Value)
{
    AnchorsValue = Value;
    RememberAnchorMargins();
}

void TControl::SetAccessibleName(TStringView Name)
{
    AccessibleNameValue = Name;
    Changed(TProperty::AccessibleName);
}

void TControl::SetAccessibleDescription(TStringView Description)
{
    if (AccessibleDescriptionValue == Description) return;
    AccessibleDescriptionValue = Description;
    Changed(TProperty::AccessibleDescription);
}

// Right and bottom anchors keep the distance to the parent's edge that the control
// had when it was placed.
void TControl::RememberAnchorMargins()
{
    if (!ParentControl) return;
    const TRect Client = ParentControl->ClientRect();
    RightMargin = Client.Right() - BoundsValue.Right();
    BottomMargin = Client.Bottom() - BoundsValue.Bottom();
}

void TControl::ApplyAnchors(const TRect &Client)
{
    TRect Placed = BoundsValue;
    if (AnchorsValue.Right) {
        const int Right = Client.Right() - RightMargin;
        if (AnchorsValue.Left)
            Placed.Width = std::max(Right - Placed.Left, 0);
        else
            Placed.Left = Right - Placed.Width;
    }
    if (AnchorsValue.Bottom) {
        const int Bottom = Client.Bottom() - BottomMargin;
        if (AnchorsValue.Top)
            Placed.Height = std::max(Bottom - Placed.Top, 0);
        else
            Placed.Top = Bottom - Placed.Height;
    }
    PlaceBy(Placed);
}

void TControl::AlignControls()
{
    const TRect Client = ClientRect();
    int Left = Client.Left, Top = Client.Top, Right = Client.Right(), Bottom = Client.Bottom();
    auto Place = [&](TAlign Which, auto Bounds) {
        for (TControl *Child : ChildControls)
            if (Child->AlignValue == Which) Child->PlaceBy(Bounds(*Child));
    };
    Place(TAlign::Top, [&](const TControl &C) {
        const TRect R{Left, Top, std::max(Right - Left, 0), C.Height()};
        Top += C.Height();
        return R;
    });
    Place(TAlign::Bottom, [&](const TControl &C) {
        const TRect R{Left, Bottom - C.Height(), std::max(Right - Left, 0), C.Height()};
        Bottom -= C.Height();
        return R;
    });
    Place(TAlign::Left, [&](const TControl &C) {
        const TRect R{Left, Top, C.Width(), std::max(Bottom - Top, 0)};
        Left += C.Width();
        return R;
    });
    Place(TAlign::Right, [&](const TControl &C) {
        const TRect R{Right - C.Width(), Top, C.Width(), std::max(Bottom - Top, 0)};
        Right -= C.Width();
        return R;
    });
    Place(TAlign::Client, [&](const TControl &) {
        return TRect{Left, Top, std::max(Right - Left, 0), std::max(Bottom - Top, 0)};
    });
    for (TControl *Child : ChildControls)
        if (Child->AlignValue == TAlign::None) Child->ApplyAnchors(Client);
}

TControl *AsControl(TObject *Sender)
{
    return Sender ? Sender->ThisControl() : nullptr;
}

TPanel::TPanel(TControl *Parent) : TControl(TControlKind::Panel, Parent)
{
    CreateHandle();
}

void TPanel::SetBevelRaised(bool Value)
{
    Raised = Value;
    Changed(TProperty::Bevel);
    AlignControls();
}

void TPanel::SetBorderWidth(int Value)
{
    Border = std::max(Value, 0);
    Changed(TProperty::Bevel);
    AlignControls();
}

TRect TPanel::ClientRect() const
{
    const int Inset = (Raised ? 1 : 0) + Border;
    return {Inset, Inset, std::max(Width() - 2 * Inset, 0), std::max(Height() - 2 * Inset, 0)};
}

TLabel::TLabel(TControl *Parent) : TControl(TControlKind::Label, Parent)
{
    CreateHandle();
}

void TLabel::SetCaption(TStringView Value)
{
    Text = Value;
    Changed(TProperty::Caption);
}

void TLabel::SetAlignment(TAlignment Value)
{
    AlignmentValue = Value;
    Changed(TProperty::TextLayout);
}

void TLabel::SetLayout(TTextLayout Value)
{
    LayoutValue = Value;
    Changed(TProperty::TextLayout);
}

TTrackBar::TTrackBar(TControl *Parent) : TControl(TControlKind::TrackBar, Parent)
{
    CreateHandle();
}

// A new range keeps Min <= Max and clamps Position into it; a Position moved by the
// clamp is a change like any other.
void TTrackBar::SetMin(int Value)
{
    MinValue = Value;
    MaxValue = std::max(MaxValue, MinValue);
    const int Clamped = std::clamp(PositionValue, MinValue, MaxValue);
    const bool Moved = Clamped != PositionValue;
    PositionValue = Clamped;
    Changed(TProperty::Range);
    if (Moved && OnChange) OnChange(this);
}

void TTrackBar::SetMax(int Value)
{
    MaxValue = Value;
    MinValue = std::min(MinValue, MaxValue);
    const int Clamped = std::clamp(PositionValue, MinValue, MaxValue);
    const bool Moved = Clamped != PositionValue;
    PositionValue = Clamped;
    Changed(TProperty::Range);
    if (Moved && OnChange) OnChange(this);
}

void TTrackBar::SetPosition(int Value)
{
    Move(Value, true);
}

void TTrackBar::UserMoved(int Value)
{
    Move(Value, false);
}

void TTrackBar::Move(int Value, bool ApplyToNative)
{
    Value = std::clamp(Value, MinValue, MaxValue);
    if (Value == PositionValue) return;
    PositionValue = Value;
    if (ApplyToNative) Changed(TProperty::Position);
    if (OnChange) OnChange(this);
}

void TTrackBar::SetPageSize(int Value)
{
    PageSizeValue = Value;
    Changed(TProperty::PageSize);
}

void TTrackBar::SetFrequency(int Value)
{
    FrequencyValue = Value;
    Changed(TProperty::Frequency);
}

void TTrackBar::SetThumbLength(int Value)
{
    ThumbLengthValue = std::max(Value, 0);
    Changed(TProperty::ThumbLength);
}

TListBox::TListBox(TControl *Parent) : TControl(TControlKind::ListBox, Parent)
{
    CreateHandle();
}

void TListBox::Clear()
{
    Rows.clear();
    Selected = -1;
    Changed(TProperty::Items);
}

void TListBox::AddItem(TStringView Text)
{
    Rows.emplace_back(Text);
    Changed(TProperty::Items);
}

const TString &TListBox::Item(int Row) const
{
    static const TString None;
    return Row >= 0 && Row < Count() ? Rows[static_cast<std::size_t>(Row)] : None;
}

void TListBox::SetItemIndex(int Row)
{
    Selected = Row >= 0 && Row < Count() ? Row : -1;
    Changed(TProperty::ItemIndex);
}

void TListBox::SetItemHeight(int Value)
{
    RowHeight = std::max(Value, 1);
    Changed(TProperty::ItemHeight);
}

void TListBox::UserSelected(int Row)
{
    Selected = Row >= 0 && Row < Count() ? Row : -1;
}

void TListBox::UserDoubleClicked(int Row)
{
    if (Row < 0 || Row >= Count()) return;
    Selected = Row;
    if (OnDblClick) OnDblClick(this);
}

TMemo::TMemo(TControl *Parent) : TControl(TControlKind::Memo, Parent)
{
    CreateHandle();
}

void TMemo::SetText(TStringView Value)
{
    Contents = Value;
    Changed(TProperty::Caption);
}

void TMemo::SetLines(std::initializer_list<TStringView> Lines)
{
    TString Joined;
    for (TStringView Line : Lines) {
        if (!Joined.empty()) Joined.push_back(u'\n');
        Joined.append(Line);
    }
    SetText(Joined);
}

void TMemo::SetWordWrap(bool Value)
{
    Wrap = Value;
    Changed(TProperty::WordWrap);
}

void TMemo::SetVerticalScrollBar(bool Value)
{
    ScrollBar = Value;
    Changed(TProperty::ScrollBars);
}

TButton::TButton(TControl *Parent) : TControl(TControlKind::Button, Parent)
{
    CreateHandle();
}

TButton::~TButton()
{
    if (TForm *OnForm = Form(); OnForm && OnForm->DefaultControl == this) OnForm->DefaultControl = nullptr;
}

void TButton::SetCaption(TStringView Value)
{
    Text = Value;
    Changed(TProperty::Caption);
}

void TButton::SetDefault(bool Value)
{
    IsDefault = Value;
    if (TForm *OnForm = Form()) {
        if (Value) {
            if (OnForm->DefaultControl && OnForm->DefaultControl != this) OnForm->DefaultControl->SetDefault(false);
            OnForm->DefaultControl = this;
        } else if (OnForm->DefaultControl == this) {
            OnForm->DefaultControl = nullptr;
        }
    }
    Changed(TProperty::Default);
}

void TButton::Click()
{
    if (OnClick) OnClick(this);
}

TPaintBox::TPaintBox(TControl *Parent) : TControl(TControlKind::PaintBox, Parent)
{
    CreateHandle();
}

void TPaintBox::SetColor(TColor Value)
{
    if (Value == Background) return;
    Background = Value;
    Changed(TProperty::Color);
}

void TPaintBox::Invalidate()
{
    Changed(TProperty::Picture);
}

void TPaintBox::Paint(TCanvas &Canvas)
{
    if (OnPaint) OnPaint(this, Canvas);
}

TTimer::TTimer(TControl *Parent) : TControl(TControlKind::Timer, Parent)
{
    CreateHandle();
}

void TTimer::SetInterval(int Milliseconds)
{
    Milliseconds = std::max(Milliseconds, 0);
    if (Milliseconds == IntervalValue) return;
    IntervalValue = Milliseconds;
    Changed(TProperty::Timer);
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == EnabledValue) return;
    EnabledValue = Value;
    Changed(TProperty::Timer);
}

void TTimer::UserTimer()
{
    if (EnabledValue && IntervalValue > 0 && OnTimer) OnTimer(this);
}
