/*
 * Setters here normalise a value, return early when nothing changes, store it and only then call
 * Changed, which reaches the widgetset once a native control exists. Layout runs downwards: a new
 * size makes PlaceBy call AlignControls, which places each child through PlaceBy again, until no
 * size changes. The user's actions come in through separate calls that mostly store without
 * echoing back to the native control. Parents, children, timers and describing labels hold raw
 * pointers to one another, so the constructors and destructors keep both ends in step.
 */
#include "Controls.h"

#include <algorithm>
#include <utility>

TControl::TControl(TControlKind Kind, TControl *Parent) : FKind(Kind), FParent(Parent)
{
    // Only the list entry is made here: the derived class is not built yet, so its native control
    // has to wait for Created at the end of its own constructor.
    if (FParent) FParent->FChildren.push_back(this);
}

// Children go first, the last made first, so that a widgetset never sees a control
// outlive its parent's native control.
TControl::~TControl()
{
    // The label drops its pointer first; otherwise its next caption would be written to a
    // destroyed control.
    if (FDescribedBy) FDescribedBy->SetDescribes(nullptr);
    DestroyChildren();
    // The derived part of the object is already gone by now, so DestroyHandle can rely only on
    // what TControl itself holds, such as Kind and Handle.
    if (FHandle) Widgetset().DestroyHandle(*this);
    if (FParent) std::erase(FParent->FChildren, this);
}

// Each destructor erases its object from the list, which is what ends these loops. The last entry
// is read afresh each time, because deleting while iterating would invalidate the iterator.
void TControl::DestroyChildren()
{
    while (!FTimers.empty()) delete FTimers.back();
    while (!FChildren.empty()) delete FChildren.back();
}

// A native control the widgetset could not make (it says why) leaves its children
// without one: none is asked for under a parent that has none.
void TControl::HandleNeeded()
{
    if (FHandle) return;
    if (FParent) {
        FParent->HandleNeeded();
        if (!FParent->FHandle) return;
    } else if (TControl *Before = MadeAfter()) {
        // Unlike a missing parent, a missing native control here does not stop this one from being
        // made.
        Before->HandleNeeded();
    }
    Widgetset().CreateHandle(*this);
}

void TControl::MakeHandles()
{
    HandleNeeded();
    if (!FHandle) return;
    for (TControl *Child : FChildren) Child->MakeHandles();
}

void TControl::Changed(TProperty Property)
{
    if (FHandle) Widgetset().PropertyChanged(*this, Property);
}

// Negative sizes become 0. The margins are measured again even when the bounds are unchanged,
// since the parent's size may have changed since. The parent is not laid out here, so an aligned
// control keeps these bounds only until its parent's next AlignControls.
void TControl::SetBounds(int Left, int Top, int Width, int Height)
{
    PlaceBy({Left, Top, std::max(Width, 0), std::max(Height, 0)});
    RememberAnchorMargins();
}

// Stores new bounds, tells the widgetset, and lays out the children again when the
// size changed.
void TControl::PlaceBy(const TRect &Value)
{
    // This return ends the recursion through the tree. A move without a new size needs no layout,
    // as the children's coordinates are relative to this control.
    if (Value == FBounds) return;
    const bool Resized = Value.Width != FBounds.Width || Value.Height != FBounds.Height;
    FBounds = Value;
    Changed(TProperty::Bounds);
    if (Resized) AlignControls();
}

void TControl::BoundsChangedByUser(int Width, int Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == FBounds.Width && Height == FBounds.Height) return;
    FBounds.Width = Width;
    FBounds.Height = Height;
    AlignControls();
}

void TControl::SetAlign(TAlign Value)
{
    if (Value == FAlign) return;
    FAlign = Value;
    if (FParent) FParent->AlignControls();
}

// Nothing moves now: the margins are taken from the present bounds and come into play at the
// parent's next layout.
void TControl::SetAnchors(TAnchors Value)
{
    FAnchors = Value;
    RememberAnchorMargins();
}

void TControl::SetAccessibleName(TStringView Name)
{
    if (FAccessibleName == Name) return;
    FAccessibleName = Name;
    Changed(TProperty::AccessibleName);
}

void TControl::SetAccessibleDescription(TStringView Description)
{
    if (FAccessibleDescription == Description) return;
    FAccessibleDescription = Description;
    Changed(TProperty::AccessibleDescription);
}

// Right and bottom anchors keep the distance to the parent's edge that the control
// had when it was placed.
void TControl::RememberAnchorMargins()
{
    if (!FParent) return;
    const TRect Client = FParent->ClientRect();
    FRightMargin = Client.Right() - FBounds.Right();
    FBottomMargin = Client.Bottom() - FBounds.Bottom();
}

// For example, a control at Left 10, Width 80 in a client area 300 wide has a right margin of 210.
// When the area grows to 400, Right becomes 190: anchored left and right it is now 180 wide,
// anchored right only it moves to Left 110. With neither anchor it stays where it is.
void TControl::ApplyAnchors(const TRect &Client)
{
    TRect Placed = FBounds;
    if (FAnchors.Right) {
        const int Right = Client.Right() - FRightMargin;
        if (FAnchors.Left)
            Placed.Width = std::max(Right - Placed.Left, 0);
        else
            Placed.Left = Right - Placed.Width;
    }
    if (FAnchors.Bottom) {
        const int Bottom = Client.Bottom() - FBottomMargin;
        if (FAnchors.Top)
            Placed.Height = std::max(Bottom - Placed.Top, 0);
        else
            Placed.Top = Bottom - Placed.Height;
    }
    // PlaceBy and not SetBounds, which would measure the margins again. A control squeezed to
    // width 0 in a small parent thus regains its width when the parent grows.
    PlaceBy(Placed);
}

// Left, Top, Right and Bottom bound the room still free, and each aligned child takes its strip
// from it. In a 300 by 200 area, a top child 20 high and a bottom child 30 high leave 150 rows; a
// left child 50 wide then leaves the client child 250 by 150 at (50, 20).
void TControl::AlignControls()
{
    const TRect Client = ClientRect();
    int Left = Client.Left, Top = Client.Top, Right = Client.Right(), Bottom = Client.Bottom();
    auto Place = [&](TAlign Which, auto Bounds) {
        for (TControl *Child : FChildren)
            if (Child->FAlign == Which) Child->PlaceBy(Bounds(*Child));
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
    // Takes nothing from the room, so several client children would all get the same rectangle.
    Place(TAlign::Client, [&](const TControl &) {
        return TRect{Left, Top, std::max(Right - Left, 0), std::max(Bottom - Top, 0)};
    });
    // Anchored children use the whole client area, not the room left over, because their margins
    // were measured against it.
    for (TControl *Child : FChildren)
        if (Child->FAlign == TAlign::None) Child->ApplyAnchors(Client);
}

TControl *AsControl(TObject *Sender)
{
    return Sender ? Sender->ThisControl() : nullptr;
}

TPanel::TPanel(TControl *Parent) : TControl(TControlKind::Panel, Parent)
{
    Created();
}

void TPanel::SetBevelRaised(bool Value)
{
    if (Value == FBevelRaised) return;
    FBevelRaised = Value;
    Changed(TProperty::Bevel);
    // The bevel is part of the inset in ClientRect, so the children's area changes though the
    // panel's size does not.
    AlignControls();
}

void TPanel::SetBorderWidth(int Value)
{
    Value = std::max(Value, 0);
    if (Value == FBorderWidth) return;
    FBorderWidth = Value;
    Changed(TProperty::Bevel);
    AlignControls();
}

// A raised bevel with a border of 4 insets by 5, so a 100 by 40 panel offers 90 by 30 at (5, 5).
TRect TPanel::ClientRect() const
{
    const int Inset = (FBevelRaised ? 1 : 0) + FBorderWidth;
    return {Inset, Inset, std::max(Width() - 2 * Inset, 0), std::max(Height() - 2 * Inset, 0)};
}

TLabel::TLabel(TControl *Parent) : TControl(TControlKind::Label, Parent)
{
    Created();
}

TLabel::~TLabel()
{
    SetDescribes(nullptr);
}

void TLabel::SetCaption(TStringView Value)
{
    if (FCaption == Value) return;
    FCaption = Value;
    if (FDescribes) FDescribes->SetAccessibleDescription(FCaption);
    Changed(TProperty::Caption);
}

// Keeps the link one to one: the old control is released, and a label that described the new one
// loses it. Clearing the old link first also makes a repeated call with the same control harmless.
void TLabel::SetDescribes(TControl *Control)
{
    if (FDescribes) FDescribes->FDescribedBy = nullptr;
    FDescribes = Control;
    if (FDescribes) {
        if (FDescribes->FDescribedBy) FDescribes->FDescribedBy->FDescribes = nullptr;
        FDescribes->FDescribedBy = this;
    }
}

void TLabel::SetAlignment(TAlignment Value)
{
    if (Value == FAlignment) return;
    FAlignment = Value;
    Changed(TProperty::TextLayout);
}

void TLabel::SetLayout(TTextLayout Value)
{
    if (Value == FLayout) return;
    FLayout = Value;
    Changed(TProperty::TextLayout);
}

TTrackBar::TTrackBar(TControl *Parent) : TControl(TControlKind::TrackBar, Parent)
{
    Created();
}

void TTrackBar::SetRange(int Min, int Max)
{
    // std::clamp below needs Min no greater than Max.
    Max = std::max(Max, Min);
    if (Min == FMin && Max == FMax) return;
    FMin = Min;
    FMax = Max;
    const int Clamped = std::clamp(FPosition, FMin, FMax);
    const bool Moved = Clamped != FPosition;
    // Stored before the Range notice, which also covers a clamped position: with position 8, a new
    // range of 0 to 5 gives 5, one notice and one OnChange.
    FPosition = Clamped;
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

namespace {

// Where Step takes a control from Now, with pages of Page, between First and Last.
int Reached(TUserStep Step, int Now, int Page, int First, int Last)
{
    // Wide enough that a large count times the page cannot overflow before the final clamp.
    long long Target = Now;
    switch (Step.By) {
    case TUserStep::TBy::Lines:
        Target += Step.Count;
        break;
    case TUserStep::TBy::Pages:
        Target += static_cast<long long>(Step.Count) * Page;
        break;
    case TUserStep::TBy::Home:
        return First;
    case TUserStep::TBy::End:
        return Last;
    case TUserStep::TBy::PageToward:
        // Moves a full page even when the point is nearer: from 10 with a page of 20, a point at
        // 15 leads to 30.
        if (Step.Count != Now) Target += Step.Count < Now ? -static_cast<long long>(Page) : Page;
        break;
    }
    return static_cast<int>(std::clamp(Target, static_cast<long long>(First), static_cast<long long>(Last)));
}

}  // namespace

int TTrackBar::StepTarget(TUserStep Step) const
{
    return Reached(Step, FPosition, FPageSize, FMin, FMax);
}

// The position is stored before OnChange, so a handler that sets the same position again returns
// at the comparison instead of recursing.
void TTrackBar::Move(int Value, bool ApplyToNative)
{
    Value = std::clamp(Value, FMin, FMax);
    if (Value == FPosition) return;
    FPosition = Value;
    if (ApplyToNative) Changed(TProperty::Position);
    if (OnChange) OnChange(this);
}

void TTrackBar::SetPageSize(int Value)
{
    if (Value == FPageSize) return;
    FPageSize = Value;
    Changed(TProperty::PageSize);
}

void TTrackBar::SetFrequency(int Value)
{
    if (Value == FFrequency) return;
    FFrequency = Value;
    Changed(TProperty::Frequency);
}

void TTrackBar::SetThumbLength(int Value)
{
    Value = std::max(Value, 0);
    if (Value == FThumbLength) return;
    FThumbLength = Value;
    Changed(TProperty::ThumbLength);
}

TListBox::TListBox(TControl *Parent) : TControl(TControlKind::ListBox, Parent)
{
    Created();
}

void TListBox::Clear()
{
    if (FItems.empty() && FItemIndex == -1) return;
    FItems.clear();
    FItemIndex = -1;
    Changed(TProperty::Items);
}

void TListBox::AddItem(TStringView Text)
{
    FItems.emplace_back(Text);
    Changed(TProperty::ItemAdded);
}

// A row out of range yields a shared empty string. A reference to a real row holds only until the
// list changes.
const TString &TListBox::Item(int Row) const
{
    static const TString None;
    return Row >= 0 && Row < Count() ? FItems[static_cast<std::size_t>(Row)] : None;
}

void TListBox::SetItemIndex(int Row)
{
    // A row out of range clears the selection; it is not clamped to the nearest row.
    Row = Row >= 0 && Row < Count() ? Row : -1;
    if (Row == FItemIndex) return;
    FItemIndex = Row;
    Changed(TProperty::ItemIndex);
}

void TListBox::SetItemHeight(int Value)
{
    Value = std::max(Value, 1);
    if (Value == FItemHeight) return;
    FItemHeight = Value;
    Changed(TProperty::ItemHeight);
}

void TListBox::UserSelected(int Row)
{
    FItemIndex = Row >= 0 && Row < Count() ? Row : -1;
}

void TListBox::UserStep(TUserStep Step, int RowsShown)
{
    if (FItems.empty()) return;
    // With no row selected (-1), a line down reaches the first row.
    FItemIndex = Reached(Step, FItemIndex, RowsShown, 0, Count() - 1);
    Changed(TProperty::ItemIndex);
}

void TListBox::UserDoubleClicked(int Row)
{
    if (Row < 0 || Row >= Count()) return;
    // Selected before the event, so that the handler can read the row from ItemIndex.
    FItemIndex = Row;
    if (OnDblClick) OnDblClick(this);
}

TMemo::TMemo(TControl *Parent) : TControl(TControlKind::Memo, Parent)
{
    Created();
}

void TMemo::SetText(TStringView Value)
{
    if (FText == Value) return;
    FText = Value;
    Changed(TProperty::Text);
}

void TMemo::SetLines(std::initializer_list<TStringView> Lines)
{
    TString Joined;
    for (TStringView Line : Lines) {
        if (!Joined.empty()) Joined.push_back(u'\n');
        Joined.append(Line);
    }
    // Set once as a whole, so the widgetset hears of one change at most.
    SetText(Joined);
}

void TMemo::SetWordWrap(bool Value)
{
    if (Value == FWordWrap) return;
    FWordWrap = Value;
    Changed(TProperty::WordWrap);
}

void TMemo::SetVerticalScrollBar(bool Value)
{
    if (Value == FVerticalScrollBar) return;
    FVerticalScrollBar = Value;
    Changed(TProperty::ScrollBars);
}

TButton::TButton(TControl *Parent) : TControl(TControlKind::Button, Parent)
{
    Created();
}

void TButton::SetCaption(TStringView Value)
{
    if (FCaption == Value) return;
    FCaption = Value;
    Changed(TProperty::Caption);
}

void TButton::Click()
{
    if (OnClick) OnClick(this);
}

TPaintBox::TPaintBox(TControl *Parent) : TControl(TControlKind::PaintBox, Parent)
{
    Created();
}

void TPaintBox::SetColor(TColor Value)
{
    if (Value == FColor) return;
    FColor = Value;
    Changed(TProperty::Color);
}

void TPaintBox::Invalidate()
{
    Changed(TProperty::Repaint);
}

void TPaintBox::Paint(TCanvas &Canvas)
{
    if (OnPaint) OnPaint(this, Canvas);
}

// A timer ticks whether its owner's form is shown or not, so its native timer is made
// at once.
TTimer::TTimer(TControl *Owner) : FOwner(Owner)
{
    if (FOwner) FOwner->FTimers.push_back(this);
    Widgetset().CreateTimer(*this);
}

TTimer::~TTimer()
{
    // The native timer goes first, while this object still exists for it to refer to.
    if (FHandle) Widgetset().DestroyTimer(*this);
    if (FOwner) std::erase(FOwner->FTimers, this);
}

void TTimer::SetInterval(int Milliseconds)
{
    Milliseconds = std::max(Milliseconds, 0);
    if (Milliseconds == FInterval) return;
    FInterval = Milliseconds;
    if (FHandle) Widgetset().TimerChanged(*this);
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled) return;
    FEnabled = Value;
    if (FHandle) Widgetset().TimerChanged(*this);
}

void TTimer::UserTimer()
{
    if (FEnabled && FInterval > 0 && OnTimer) OnTimer(this);
}
