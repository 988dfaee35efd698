// The controls the windows are built from, plain C++ objects holding the properties
// a form designer gives them: Tag, bounds, Align, Anchors, texts, ranges and events.
// The toolkit decides when a control's native control is made (HandleNeeded); a
// setter stores the value and, once the native control exists, tells the widgetset,
// which applies it; the widgetset reports the user's actions back through the
// User... calls.
#pragma once

#include "Text.h"
#include "Widgetset.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TControl;
class TLabel;
class TForm;
class TTimer;

// Every object of the windows; an event's Sender is one.
class TObject {
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;

private:
    friend TControl *AsControl(TObject *Sender);
    // The conversion behind AsControl: one virtual call at every slider move, where a
    // dynamic_cast would search the class hierarchy.
    virtual TControl *ThisControl() { return nullptr; }
};

// An event handler; Sender is the control that raised the event.
using TNotifyEvent = std::function<void(TObject *Sender)>;

enum class TAlign { None, Top, Bottom, Left, Right, Client };

struct TAnchors {
    bool Left = true, Top = true, Right = false, Bottom = false;
};

struct TRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool operator==(const TRect &) const = default;
};

// What every control has: an integer identity, its place in the parent (in pixels at
// 96 dpi, from the parent's outer top-left corner), alignment and anchors, names for
// assistive technology, and its children and timers, which it owns and destroys with
// itself.
class TControl : public TObject {
public:
    ~TControl() override;

    TControlKind Kind() const { return FKind; }
    TControl *Parent() const { return FParent; }
    const std::vector<TControl *> &Children() const { return FChildren; }
    // The form this control is on (a form: itself).
    TForm *Form();
    const TForm *Form() const;

    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

    const TRect &Bounds() const { return FBounds; }
    int Left() const { return FBounds.Left; }
    int Top() const { return FBounds.Top; }
    int Width() const { return FBounds.Width; }
    int Height() const { return FBounds.Height; }
    void SetBounds(int Left, int Top, int Width, int Height);
    void SetWidth(int Value) { SetBounds(Left(), Top(), Value, Height()); }
    void SetHeight(int Value) { SetBounds(Left(), Top(), Width(), Value); }
    // The rectangle the children are aligned in, in this control's own coordinates.
    virtual TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    const TAnchors &Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value);

    const TString &AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(TStringView Name);
    const TString &AccessibleDescription() const { return FAccessibleDescription; }
    void SetAccessibleDescription(TStringView Description);
    // The label whose every new caption is this control's description too
    // (TLabel::SetDescribes), or null.
    const TLabel *DescribedBy() const { return FDescribedBy; }

    // The widgetset's native control, or null before it is made. A native control is
    // made when it is needed: a form's, and its controls', at its first show, in tab
    // order; a control added to a form already shown, at once; and a control whose
    // native control is asked for (HandleNeeded). Until then a setter only stores.
    void *Handle() const { return FHandle; }
    void SetHandle(void *Value) { FHandle = Value; }
    // Makes the native control now if it is not made yet, from the properties the
    // control holds: its parent's first (a form: its owner's window first), then its
    // own. Its children are made with their form's first show, or by their own call.
    void HandleNeeded();

    // Lays out the aligned and anchored children, as a form designer does: top-aligned
    // ones from the top down, then bottom-aligned ones from the bottom up, then left,
    // right, and client last, each in creation order; anchored ones keep their
    // distances to the edges they are anchored to.
    void AlignControls();

protected:
    TControl(TControlKind Kind, TControl *Parent);
    TControl *ThisControl() override { return this; }
    // The control whose native control is made before this one's besides its parent
    // (a form: its owner's window), or null.
    virtual TControl *MadeAfter() const { return nullptr; }
    // Each control's constructor calls it last, once its own properties hold their
    // first values: a control added to a form that was shown gets its native control
    // at once.
    void Created();
    // Tells the widgetset of a changed property, once the native control exists.
    void Changed(TProperty Property);
    // This control's native control and those of all its children, parents first and
    // each control's children in creation order, which is the tab order.
    void MakeHandles();
    // Destroys the timers, then the children, the last made first.
    void DestroyChildren();
    // Bounds set by the widgetset (the user resized a window): stored and laid out,
    // not sent back.
    void BoundsChangedByUser(int Width, int Height);

private:
    friend class TForm;
    friend class TTimer;
    friend class TLabel;
    void PlaceBy(const TRect &Value);
    void RememberAnchorMargins();
    void ApplyAnchors(const TRect &Client);

    TControlKind FKind;
    TControl *FParent;
    std::vector<TControl *> FChildren;
    std::vector<TTimer *> FTimers;
    void *FHandle = nullptr;
    int FTag = 0;
    TRect FBounds;
    TAlign FAlign = TAlign::None;
    TAnchors FAnchors;
    int FRightMargin = 0, FBottomMargin = 0;  // distances kept by right and bottom anchors
    TString FAccessibleName, FAccessibleDescription;
    TLabel *FDescribedBy = nullptr;
};

// The control behind an event's sender, or null when the sender is none.
TControl *AsControl(TObject *Sender);

// A container with an optional raised one-pixel bevel and an inner border.
class TPanel final : public TControl {
public:
    explicit TPanel(TControl *Parent);
    bool BevelRaised() const { return FBevelRaised; }
    void SetBevelRaised(bool Value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int Value);
    TRect ClientRect() const override;

private:
    bool FBevelRaised = true;
    int FBorderWidth = 0;
};

enum class TAlignment { LeftJustify, Center, RightJustify };
// One line of text at the label's top, or centred between its top and bottom.
enum class TTextLayout { Top, Center };

class TLabel final : public TControl {
public:
    explicit TLabel(TControl *Parent);
    ~TLabel() override;
    const TString &Caption() const { return FCaption; }
    // A new caption is first the described control's description (SetDescribes),
    // then the label's text.
    void SetCaption(TStringView Value);
    // From now on every new caption is Control's accessible description too, as a
    // readout says what its control is at (null: none). Either may be destroyed
    // first.
    void SetDescribes(TControl *Control);
    TControl *Describes() const { return FDescribes; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout Value);

private:
    TString FCaption;
    TControl *FDescribes = nullptr;
    TAlignment FAlignment = TAlignment::LeftJustify;
    TTextLayout FLayout = TTextLayout::Top;
};

// A step the user takes through a control's positions or rows, by a key, the wheel or
// a press beside a track bar's thumb: so many lines or pages (negative ones toward
// the start), to the start or the end, or a page toward a point. Where a key takes
// a control is decided here, for every widgetset alike; a widgetset only says which
// step its key code, wheel or click is.
struct TUserStep {
    enum class TBy { Lines, Pages, Home, End, PageToward };
    TBy By = TBy::Lines;
    // How many lines or pages; for PageToward, the point, a position or row.
    int Count = 0;

    static constexpr TUserStep Lines(int Count) { return {TBy::Lines, Count}; }
    static constexpr TUserStep Pages(int Count) { return {TBy::Pages, Count}; }
    static constexpr TUserStep Home() { return {TBy::Home, 0}; }
    static constexpr TUserStep End() { return {TBy::End, 0}; }
    static constexpr TUserStep PageToward(int Point) { return {TBy::PageToward, Point}; }
    bool operator==(const TUserStep &) const = default;
};

// A horizontal track bar. OnChange follows every change of Position, whether the
// user or the program made it, once per change and never without one. Keys move it
// as on a Windows track bar (UserStep): Left and Up one step down, Right and Down
// one up, Page Up a page down, Page Down a page up, Home to Min, End to Max.
class TTrackBar final : public TControl {
public:
    explicit TTrackBar(TControl *Parent);

    int Min() const { return FMin; }
    void SetMin(int Value) { SetRange(Value, std::max(Value, FMax)); }
    int Max() const { return FMax; }
    void SetMax(int Value) { SetRange(std::min(FMin, Value), Value); }
    // A new range, Max no lower than Min; it clamps Position into itself, and a
    // Position moved by the clamp is a change like any other.
    void SetRange(int Min, int Max);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value);
    // The spacing of the tick marks, in positions.
    int Frequency() const { return FFrequency; }
    void SetFrequency(int Value);
    // The thumb's extent across the groove, in pixels; 0 leaves it to the widgetset.
    int ThumbLength() const { return FThumbLength; }
    void SetThumbLength(int Value);

    TNotifyEvent OnChange;

    // The user moved the thumb to Value.
    void UserMoved(int Value);
    // Where Step takes the thumb, within the range: a line is one position, a page
    // PageSize, Home Min and End Max.
    int StepTarget(TUserStep Step) const;
    // The user took Step; the new position, where it moved, is applied to the native
    // control before OnChange, as SetPosition does.
    void UserStep(TUserStep Step) { Move(StepTarget(Step), true); }

private:
    void Move(int Value, bool ApplyToNative);

    int FMin = 0, FMax = 10, FPosition = 0, FPageSize = 2, FFrequency = 1, FThumbLength = 0;
};

class TListBox final : public TControl {
public:
    explicit TListBox(TControl *Parent);
    void Clear();
    void AddItem(TStringView Text);
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::vector<TString> &Items() const { return FItems; }
    const TString &Item(int Row) const;
    // The selected row, or -1 when none is selected.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Row);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int Value);

    TNotifyEvent OnDblClick;

    // The user selected Row (-1: none), or double-clicked it.
    void UserSelected(int Row);
    void UserDoubleClicked(int Row);
    // The user took Step through the rows, a page being the RowsShown rows the box
    // shows; with no row selected a line down reaches the first row. The row it reaches
    // is selected, and applied to the native control even where it was selected
    // already, so that it is scrolled into view; an empty box takes no step.
    void UserStep(TUserStep Step, int RowsShown);

private:
    std::vector<TString> FItems;
    int FItemIndex = -1;
    int FItemHeight = 13;
};

// A multi-line text box. Tab moves on to the next control, as in any form; the text
// takes no tab characters.
class TMemo final : public TControl {
public:
    explicit TMemo(TControl *Parent);
    // Lines joined by '\n'.
    const TString &Text() const { return FText; }
    void SetText(TStringView Value);
    void SetLines(std::initializer_list<TStringView> Lines);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    bool VerticalScrollBar() const { return FVerticalScrollBar; }
    void SetVerticalScrollBar(bool Value);

    // The user edited the text.
    void UserEdited(TString Value) { FText = std::move(Value); }

private:
    TString FText;
    bool FWordWrap = true;
    bool FVerticalScrollBar = false;
};

class TButton final : public TControl {
public:
    explicit TButton(TControl *Parent);
    ~TButton() override;
    const TString &Caption() const { return FCaption; }
    void SetCaption(TStringView Value);
    // The default button of its form (TForm::DefaultButton): Enter anywhere on the
    // form clicks it.
    bool Default() const;
    void SetDefault(bool Value);
    // Performs a click as if the user had made it.
    void Click();

    TNotifyEvent OnClick;

    void UserClicked() { Click(); }

private:
    TString FCaption;
};

// A colour as red, green and blue, 0 to 255 each.
struct TColor {
    std::uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TColor &) const = default;
};

struct TPoint {
    int X = 0, Y = 0;
    bool operator==(const TPoint &) const = default;
};

// What a paint box draws on while it paints, in pixels at 96 dpi from its top-left
// corner. Lines are one pixel wide (scaled with the DPI) and take in both their
// ends; a text's top-left corner is at the point given, in the form's font.
class TCanvas {
public:
    TCanvas() = default;
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;
    virtual ~TCanvas() = default;

    virtual void FillRect(const TRect &Rect, TColor Color) = 0;
    // One line through every point in turn.
    virtual void Polyline(std::span<const TPoint> Points, TColor Color) = 0;
    virtual void TextAt(int X, int Y, TStringView Text, TColor Color) = 0;
    void Line(int X1, int Y1, int X2, int Y2, TColor Color)
    {
        const TPoint Ends[] = {{X1, Y1}, {X2, Y2}};
        Polyline(Ends, Color);
    }
};

using TPaintEvent = std::function<void(TObject *Sender, TCanvas &Canvas)>;

// A box the program draws in. The widgetset fills it with Color and calls OnPaint
// whenever the system needs the picture (shown, uncovered, resized) and after
// Invalidate, once for any number of invalidations before it paints; it never paints
// otherwise. The picture reaches the screen whole, so it never flickers.
class TPaintBox final : public TControl {
public:
    explicit TPaintBox(TControl *Parent);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // The picture is to be drawn again.
    void Invalidate();

    TPaintEvent OnPaint;

    // The widgetset's call, with the canvas filled with Color.
    void Paint(TCanvas &Canvas);

private:
    TColor FColor{255, 255, 255};
};

// Raises OnTimer every Interval milliseconds while Enabled and its owner exists, its
// form shown or not: its native timer is made with it. It is no control: it has no
// place on the screen, no native control and no part in the tab order; its owner
// destroys it with itself unless it was deleted first.
class TTimer final : public TObject {
public:
    explicit TTimer(TControl *Owner);
    ~TTimer() override;
    TControl *Owner() const { return FOwner; }
    int Interval() const { return FInterval; }
    // 0 stops the timer as Enabled false does.
    void SetInterval(int Milliseconds);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    TNotifyEvent OnTimer;

    // The widgetset's native timer, or null where it could not make one.
    void *Handle() const { return FHandle; }
    void SetHandle(void *Value) { FHandle = Value; }
    // The widgetset's tick; one that comes after the timer was stopped is dropped.
    void UserTimer();

private:
    TControl *FOwner;
    void *FHandle = nullptr;
    int FInterval = 1000;
    bool FEnabled = true;
};
