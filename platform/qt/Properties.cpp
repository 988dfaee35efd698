// The properties: each the toolkit changes applied to the widget that shows its
// control, from what the control holds, the ones every kind takes here and the rest
// by the kind's own apply; and the accessible texts.
#include "Private.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>

#include <vector>

namespace QtNative {

bool AccessibilityActive = false;

namespace {

// The application's style, except that a track bar's thumb is as thick across the
// groove as its ThumbLength says.
class TrackBarStyle : public QProxyStyle {
public:
    TrackBarStyle() : QProxyStyle(QApplication::style()->name()) { setParent(qApp); }

    int pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const override
    {
        if (Metric == PM_SliderThickness)
            if (const auto *Slider = dynamic_cast<const QtTrackBar *>(Widget);
                Slider && Slider->FTrack.ThumbLength() > 0)
                return Slider->FTrack.ThumbLength();
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }
};
QFont DesignFont(const TFont &Design)
{
    const QString Family = ToQt(Design.Name);
    QFont::insertSubstitution(Family, QStringLiteral("Sans Serif"));
    QFont Font(Family);
    Font.setPixelSize(Design.Height);
    // A face that stands in is narrowed as TFont says: semi-condensed is Qt's nearest.
    // The font database knows whether the face is there without loading a font.
    if (!QFontDatabase::hasFamily(Family)) Font.setStretch(QFont::SemiCondensed);
    return Font;
}

Qt::Alignment LabelAlignment(const TLabel &Label)
{
    Qt::Alignment Result;
    switch (Label.Alignment()) {
    case TAlignment::LeftJustify:
        Result = Qt::AlignLeft;
        break;
    case TAlignment::Center:
        Result = Qt::AlignHCenter;
        break;
    case TAlignment::RightJustify:
        Result = Qt::AlignRight;
        break;
    }
    return Result | (Label.Layout() == TTextLayout::Center ? Qt::AlignVCenter : Qt::AlignTop);
}

// A label is read by its text unless it has a name of its own. Qt tells assistive
// technology of every change of a name, a description or an unnamed label's text,
// at a cost of its own even when nothing listens; a readout changes at every slider
// move, so while no assistive technology is active the texts wait, and the labels
// carry their description as their name, which keeps them quiet, until one comes.
// A label with a name of its own, a stop of Tab, is read by its name and then its
// description: Orca says no label's description.
QString AccessibleNameOf(const TControl &Control)
{
    if (Control.Kind() != TControlKind::Label) return ToQt(Control.AccessibleName());
    if (!Control.AccessibleName().empty()) {
        if (Control.AccessibleDescription().empty()) return ToQt(Control.AccessibleName());
        return ToQt(Control.AccessibleName()) + QStringLiteral(". ") + ToQt(Control.AccessibleDescription());
    }
    if (AccessibilityActive) return ToQt(static_cast<const TLabel &>(Control).Caption());
    const QString Quiet = ToQt(Control.AccessibleDescription());
    return Quiet.isEmpty() ? QStringLiteral(" ") : Quiet;
}
// Each is told only when it changes, for that same cost.
void SetAccessibleName(QWidget &Widget, const QString &Name)
{
    if (Widget.accessibleName() != Name) Widget.setAccessibleName(Name);
}
void ApplyAccessibleTexts(const TControl &Control, QWidget &Widget)
{
    SetAccessibleName(Widget, AccessibleNameOf(Control));
    const QString Description = ToQt(Control.AccessibleDescription());
    if (Widget.accessibleDescription() != Description) Widget.setAccessibleDescription(Description);
}
// A description that changes is said at once where the user is, in the active
// window: on the control in focus, and on a track bar the user moves, whose
// description is what the move did ("CTR3: 0.5%"). Qt 6.4 tells a slider's
// position too, first, and Orca says that only until the description interrupts it.
void ApplyAccessibleDescription(const TControl &Control, QWidget &Widget)
{
    if (!AccessibilityActive && Control.Kind() == TControlKind::TrackBar) return;
    const bool Changed = Widget.accessibleDescription() != ToQt(Control.AccessibleDescription());
    ApplyAccessibleTexts(Control, Widget);
    const bool Moving = Control.Kind() == TControlKind::TrackBar && static_cast<QtTrackBar &>(Widget).FUserMoving;
    if (Changed && Widget.isActiveWindow() && (Moving || Widget.hasFocus()))
        Announce(&Widget, ToQt(Control.AccessibleDescription()));
}

// When assistive technology comes, every control's texts are brought up to date.
class AccessibilityWatch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool Active) override
    {
        AccessibilityActive = Active;
        if (!Active) return;
        for (QWidget *Widget : QApplication::allWidgets())
            if (const TControl *Control = ControlOf(Widget)) ApplyAccessibleTexts(*Control, *Widget);
    }
};

}  // namespace

// One for the process, installed once and never removed nor destroyed: at the
// process's exit Qt may still tell its observers after the statics of this file and
// Qt's own list have ended.
void WatchAccessibility()
{
    static AccessibilityWatch *Watch = nullptr;
    if (Watch) return;
    Watch = new AccessibilityWatch;
    QAccessible::installActivationObserver(Watch);
    QAccessible::installFactory(FormAccessible);
}

void QtWidgetset::PropertyChanged(TControl &Control, TProperty Property)
{
    QWidget *Widget = NativeWidget(Control);
    if (!Widget) return;
    switch (Property) {
    case TProperty::Bounds: {
        const TRect &B = Control.Bounds();
        // A form's bounds are its client size; its window is placed at its first show.
        if (Widget->isWindow())
            Widget->resize(B.Width, B.Height);
        else
            Widget->setGeometry(B.Left, B.Top, B.Width, B.Height);
        return;
    }
    case TProperty::AccessibleName:
        SetAccessibleName(*Widget, AccessibleNameOf(Control));
        // And what the kind does besides with a name.
        KindOf(Control).Apply(Control, *Widget, Property);
        return;
    case TProperty::AccessibleDescription:
        ApplyAccessibleDescription(Control, *Widget);
        return;
    default:
        KindOf(Control).Apply(Control, *Widget, Property);
    }
}

void ApplyForm(TForm &Form, QWidget &Window, TProperty Property)
{
    switch (Property) {
    case TProperty::Placement:
        PlaceForm(Window);
        break;
    case TProperty::Visible:
        if (Form.Visible()) {
            Window.setWindowModality(Form.InModalRun() ? Qt::ApplicationModal : Qt::NonModal);
            Window.show();
        } else {
            Window.hide();
            Window.setWindowModality(Qt::NonModal);
        }
        break;
    case TProperty::Caption:
        Window.setWindowTitle(ToQt(Form.Caption()));
        break;
    case TProperty::Font: {
        const TFont &Font = Form.Font();
        if (Font.Name.empty() || Font.Height <= 0) break;
        const QFont Design = DesignFont(Font);
        // The application's font as well: Qt starts a new widget in that, and a memo
        // lays its text out in it at once, before the form's font reaches it; and what
        // Qt makes of its own for a window (a memo's menu) then matches it.
        QApplication::setFont(Design);
        Window.setFont(Design);
        break;
    }
    case TProperty::Constraints:
        Window.setMinimumSize(Form.MinClientWidth(), Form.MinClientHeight());
        break;
    default:
        break;
    }
}

void ApplyPanel(TPanel &Panel, QFrame &Frame, TProperty Property)
{
    if (Property != TProperty::Bevel) return;
    Frame.setFrameStyle(Panel.BevelRaised() ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
    Frame.setLineWidth(1);
}

void ApplyLabel(TLabel &Label, QLabel &Widget, TProperty Property)
{
    if (Property == TProperty::TextLayout) Widget.setAlignment(LabelAlignment(Label));
    if (Property == TProperty::Caption) {
        const QString Text = ToQt(Label.Caption());
        // Named, a label tells assistive technology nothing of its own.
        if (AccessibilityActive && Label.AccessibleName().empty()) Widget.setAccessibleName(Text);
        Widget.setText(Text);
        return;
    }
    // A label with a name of its own is something to read on its own: Tab stops
    // there, so that a screen reader says it.
    if (Property == TProperty::AccessibleName)
        Widget.setFocusPolicy(Label.AccessibleName().empty() ? Qt::NoFocus : Qt::TabFocus);
}

void ApplyTrackBar(TTrackBar &Track, QtTrackBar &Slider, TProperty Property)
{
    switch (Property) {
    case TProperty::Range:
        Slider.setRange(Track.Min(), Track.Max());
        Slider.setValue(Track.Position());
        break;
    case TProperty::Position:
        Slider.setValue(Track.Position());
        break;
    case TProperty::PageSize:
        Slider.setPageStep(Track.PageSize());
        break;
    case TProperty::Frequency:
        Slider.setTickInterval(Track.Frequency());
        break;
    case TProperty::ThumbLength: {
        static TrackBarStyle *const Style = new TrackBarStyle;
        if (Track.ThumbLength() > 0 && Slider.style() != Style) Slider.setStyle(Style);
        Slider.updateGeometry();
        break;
    }
    default:
        break;
    }
}

void ApplyListBox(TListBox &Box, QListWidget &List, TProperty Property)
{
    switch (Property) {
    case TProperty::ItemAdded:
        if (!Box.Items().empty()) List.addItem(ToQt(Box.Items().back()));
        break;
    case TProperty::Items:
        List.clear();
        for (const TString &Row : Box.Items()) List.addItem(ToQt(Row));
        break;
    case TProperty::ItemIndex:
        if (Box.ItemIndex() < 0) {
            List.clearSelection();
            List.setCurrentRow(-1);
        } else {
            List.setCurrentRow(Box.ItemIndex());
        }
        break;
    case TProperty::ItemHeight:
        List.setStyleSheet(QStringLiteral("QListWidget::item { height: %1px; }").arg(Box.ItemHeight()));
        break;
    default:
        break;
    }
}

void ApplyMemo(TMemo &Memo, QPlainTextEdit &Edit, TProperty Property)
{
    if (Property == TProperty::Text) {
        if (const QString Text = ToQt(Memo.Text()); Edit.toPlainText() != Text) Edit.setPlainText(Text);
    } else if (Property == TProperty::WordWrap) {
        Edit.setLineWrapMode(Memo.WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    } else if (Property == TProperty::ScrollBars) {
        Edit.setVerticalScrollBarPolicy(Memo.VerticalScrollBar() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
}

void ApplyButton(TButton &Button, QPushButton &Widget, TProperty Property)
{
    if (Property == TProperty::Caption) Widget.setText(ToQt(Button.Caption()));
    if (Property == TProperty::Default) Widget.setDefault(Button.Default());
}

void ApplyPaintBox(TPaintBox &, QWidget &Widget, TProperty Property)
{
    if (Property == TProperty::Color || Property == TProperty::Repaint) Widget.update();
}

}  // namespace QtNative
