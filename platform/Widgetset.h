// The narrow interface between the form toolkit and a widget library. The toolkit's
// controls own their state and decide when each native control is made; a widgetset
// makes one when told, applies a property whenever the toolkit says it changed, and
// reports what the user did back through the controls' User... calls.
// platform/README.md says what each must do.
#pragma once

#include "Text.h"

#include <memory>
#include <span>
#include <string_view>

class TControl;
class TForm;
struct TRect;
class TTimer;

// The kinds of control; each widgetset has one row for each, in this order.
enum class TControlKind { Form, Panel, Label, TrackBar, ListBox, Memo, Button, PaintBox };
inline constexpr int ControlKindCount = static_cast<int>(TControlKind::PaintBox) + 1;
// A kind's name, its class's without the T: "TrackBar".
std::string_view KindName(TControlKind Kind);

// What changed on a control; the widgetset reads the new value from the control.
enum class TProperty {
    Bounds,                 // Left, Top, Width, Height (a form: its client size)
    Placement,              // forms only, at the first show: its first size and place (TForm::Centred)
    Visible,                // forms only: shown or hidden
    Caption,                // a form's title, a label's or button's text
    Text,                   // a memo's text
    AccessibleName,         // what assistive technology calls the control
    AccessibleDescription,  // what it says about it besides
    TextLayout,             // a label's horizontal alignment and vertical layout
    Bevel,                  // a panel's raised bevel and inner border
    Range,                  // a track bar's Min and Max (and the Position they clamp)
    Position,               // a track bar's Position
    PageSize,               // a track bar's page step
    Frequency,              // a track bar's tick spacing
    ThumbLength,            // a track bar's thumb extent across the groove
    ItemAdded,              // a list box's last row, just added
    Items,                  // a list box's rows, all replaced
    ItemIndex,              // a list box's selected row
    ItemHeight,             // a list box's row height
    WordWrap,               // a memo's wrapping
    ScrollBars,             // a memo's vertical scroll bar
    Default,                // a button is its form's default button
    Font,                   // a form's font, which its controls share
    Constraints,            // a form's smallest client size
    Color,                  // a paint box's background
    Repaint,                // a paint box's picture is to be drawn again
};

class TWidgetset {
public:
    virtual ~TWidgetset() = default;

    // Makes the native control for Control now, under its parent's (a form: a
    // top-level window, owned by its owner's), which the toolkit made before, and
    // gives it the properties of CreationProperties(Control.Kind()), in that order;
    // stores the native handle with Control.SetHandle. The toolkit asks for siblings
    // in creation order, which is also their tab order.
    virtual void CreateHandle(TControl &Control) = 0;
    // Destroys the native control; its children's were destroyed before.
    virtual void DestroyHandle(TControl &Control) = 0;
    // Applies one property the toolkit changed.
    virtual void PropertyChanged(TControl &Control, TProperty Property) = 0;

    // A timer is no control: it has a native timer of its own, made with it, running
    // while Timer.Enabled() and Timer.Interval() > 0, and telling each tick through
    // Timer.UserTimer(). CreateTimer stores it with Timer.SetHandle, or says why it
    // could not make one and leaves the timer without; TimerChanged follows a new
    // Interval or Enabled; DestroyTimer stops and destroys it.
    virtual void CreateTimer(TTimer &Timer) = 0;
    virtual void TimerChanged(TTimer &Timer) = 0;
    virtual void DestroyTimer(TTimer &Timer) = 0;

    // Runs events until Quit.
    virtual void Run() = 0;
    virtual void Quit() = 0;
    // Runs events, with every other window of the program taking no input, until
    // Form.ModalResult() is no longer None; EndModal wakes that loop.
    virtual void RunModal(TForm &Form) = 0;
    virtual void EndModal(TForm &Form) = 0;

    // The system's default beep.
    virtual void Beep() = 0;
    // The decimal separator of the user's locale (the application sets it for the
    // number formats when it starts).
    virtual TString DecimalSeparator() = 0;
    // The id under which the desktop shows the program's windows.
    virtual void SetApplicationId(TStringView Id) = 0;
    // Moves a shown form's frame beside Other's and brings it to the front
    // (platform/Beside.h); false where the widgetset cannot.
    virtual bool PlaceBeside(TForm &, const TRect &) { return false; }
};

// What a new native control of a kind is given, in this order: the tick spacing
// before the range, which lays the ticks out at the spacing it finds; a list box's
// row height before its rows; the bounds last. A form's first size and place come
// with its first show (Placement), Visible with every show.
std::span<const TProperty> CreationProperties(TControlKind Kind);

// The widgetset in use. The first call makes the one linked into the program
// (CreateWidgetset), unless a TApplication or a test installed one before.
void InstallWidgetset(std::unique_ptr<TWidgetset> Instance);

namespace WidgetsetDetail {
extern TWidgetset *Current;
TWidgetset &MakeDefault();
}  // namespace WidgetsetDetail

// Every property change asks for the widgetset, so the common case is inline.
inline TWidgetset &Widgetset()
{
    return WidgetsetDetail::Current ? *WidgetsetDetail::Current : WidgetsetDetail::MakeDefault();
}

// Defined by the linked widgetset (platform/qt, platform/win32, or a test's own).
std::unique_ptr<TWidgetset> CreateWidgetset(int &Argc, char **Argv);
