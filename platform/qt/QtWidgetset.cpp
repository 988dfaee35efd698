#include "QtWidgetset.h"

#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <span>

#include <xcb/xproto.h>

namespace {

constexpr const char *ControlProperty = "varnock-control";
// Whether assistive technology is listening, as Qt last told.
bool AccessibilityActive = false;

QString ToQt(TStringView Text)
{
    return QString(reinterpret_cast<const QChar *>(Text.data()), static_cast<qsizetype>(Text.size()));
}

TString FromQt(const QString &Text)
{
    return TString(reinterpret_cast<const char16_t *>(Text.utf16()), static_cast<std::size_t>(Text.size()));
}

// A top-level window: tells its form of resizes and of the frame's close button,
// and lets the form act on Enter and Escape before the focused control sees them.
class QtForm : public QWidget, private QAbstractNativeEventFilter {
public:
    QtForm(TForm &Form, QWidget *Owner) : QWidget(Owner, Owner ? Qt::Dialog : Qt::Window), FForm(Form)
    {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }

    TForm &FForm;
    QEventLoop *FModalLoop = nullptr;

    // The form's first size and place, at its first show: its client size, centred
    // when it asks to be, cut to the screen as Fit says. A window manager's frame is
    // not known before the window is mapped, and it may come or change at any time
    // after, on a busy machine well after the first paint: until the user moves or
    // resizes the window, it is fitted again for every new frame.
    void Place()
    {
        FDesigned = QSize(FForm.Width(), FForm.Height());
        resize(FDesigned);
        FNew = true;
        Fit();
    }

private:
    QSize FDesigned;
    // Placed and not moved or resized by the user since.
    bool FNew = false;
    // The frame the window was last fitted for, and the client rectangle asked for then.
    QMargins FFittedFrame;
    QRect FAsked;
    // Asked for and not yet seen from the window system: whatever it reports before
    // is its answer to an older request, not the user's doing.
    bool FAskedUnseen = false;
    bool FFitQueued = false;

    // The window manager's frame as the window system says now: Qt learns of a new
    // one as it comes, the widget's own copy only with the next move or resize.
    QMargins FrameMargins() const
    {
        const QWindow *Window = windowHandle();
        return Window && isVisible() ? Window->frameMargins() : QMargins();
    }
    // Larger with its frame than the screen's work area, the window takes as much of it
    // as there is, never less than its smallest, and is centred there (a window that
    // asks to be is centred anyway). Every fit starts from the designed size, so that a
    // window cut for a frame that then shrinks grows back.
    void Fit()
    {
        const QMargins Frame = FrameMargins();
        FFittedFrame = Frame;
        FAsked = geometry();
        const QScreen *Screen = screen();
        if (!Screen) return;
        const QRect Work = Screen->availableGeometry();
        const QSize Fitted = FDesigned.boundedTo(Work.marginsRemoved(Frame).size()).expandedTo(minimumSize());
        if (!FForm.Centred() && Fitted == FDesigned && FAsked.size() == FDesigned) return;
        QRect Client(QPoint(), Fitted);
        Client.moveCenter(Work.center());
        Client.moveTopLeft(
            {std::max(Client.left(), Work.left() + Frame.left()), std::max(Client.top(), Work.top() + Frame.top())});
        if (Client == FAsked) return;
        FAsked = Client;
        FAskedUnseen = isVisible();
        // The window manager puts the frame's top left where a shown window is asked to
        // stand (north-west gravity), and the client inside it.
        setGeometry(QRect(Client.topLeft() - QPoint(Frame.left(), Frame.top()), Client.size()));
    }
    // The frame may have changed: the window is fitted again once Qt has read it.
    void FrameMayHaveChanged()
    {
        if (!FNew || FFitQueued) return;
        FFitQueued = true;
        QTimer::singleShot(0, this, [this] {
            FFitQueued = false;
            if (FNew && isVisible() && FrameMargins() != FFittedFrame) Fit();
        });
    }
    // A window's new size, and its place on the screen where the window manager says
    // it (a synthetic event, by the client's top left), as the X server reports them:
    // the window manager's answer to a new frame or to what was asked, or else the
    // user's doing, after which the window is left alone. On its way the window manager
    // may report the client off by part of the frame (it handles the gravity in steps),
    // which no user's move is taken to be.
    void Configured(QSize Size, const QPoint *Place)
    {
        const QMargins Frame = FrameMargins();
        if (Frame != FFittedFrame) {
            FrameMayHaveChanged();
            return;
        }
        // Nobody but the window manager moves a window that has no frame yet.
        if (Frame.isNull()) return;
        const bool Asked = Place == nullptr || (std::abs(Place->x() - FAsked.left()) <= Frame.left() + Frame.right() &&
                                                std::abs(Place->y() - FAsked.top()) <= Frame.top() + Frame.bottom());
        if (Size == FAsked.size() && Asked) {
            FAskedUnseen = false;
            return;
        }
        // Until the answer to what was asked comes, what comes is an older answer.
        if (!FAskedUnseen) FNew = false;
    }
    // A window manager sets a window's frame extents in a property, or reparents the
    // window into its frame; Qt tells the window of neither.
    bool nativeEventFilter(const QByteArray &Type, void *Message, qintptr *) override
    {
        if (!FNew || Type != "xcb_generic_event_t" || internalWinId() == 0) return false;
        const auto *Event = static_cast<const xcb_generic_event_t *>(Message);
        const auto Own = static_cast<xcb_window_t>(internalWinId());
        switch (Event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY:
            if (reinterpret_cast<const xcb_property_notify_event_t *>(Event)->window == Own) FrameMayHaveChanged();
            break;
        case XCB_REPARENT_NOTIFY:
            if (reinterpret_cast<const xcb_reparent_notify_event_t *>(Event)->window == Own) FrameMayHaveChanged();
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const auto *Configure = reinterpret_cast<const xcb_configure_notify_event_t *>(Event);
            if (Configure->window != Own || !isVisible()) break;
            // In Qt's pixels, which a scale factor makes larger than the screen's.
            const qreal Ratio = devicePixelRatioF();
            const QPoint Place(qRound(Configure->x / Ratio), qRound(Configure->y / Ratio));
            const QSize Size(qRound(Configure->width / Ratio), qRound(Configure->height / Ratio));
            Configured(Size, (Event->response_type & 0x80) ? &Place : nullptr);
            break;
        }
        default:
            break;
        }
        return false;
    }

protected:
    void resizeEvent(QResizeEvent *Event) override
    {
        QWidget::resizeEvent(Event);
        FForm.UserResized(width(), height());
    }
    // The form decides what closing means (a modal run ends, the program ends); the
    // window is hidden when the form says so.
    void closeEvent(QCloseEvent *Event) override
    {
        Event->ignore();
        FForm.UserClosed();
    }
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType()) return false;
        if (static_cast<QWidget *>(Watched)->window() != this) return false;
        TForm::TKey Key;
        switch (static_cast<QKeyEvent *>(Event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Key = TForm::TKey::Enter;
            break;
        case Qt::Key_Escape:
            Key = TForm::TKey::Escape;
            break;
        case Qt::Key_Space:
            Key = TForm::TKey::Space;
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            Key = TForm::TKey::Plus;
            break;
        case Qt::Key_Minus:
            Key = TForm::TKey::Minus;
            break;
        default:
            return false;
        }
        return FForm.KeyDown(Key, ControlOf(static_cast<QWidget *>(Watched)));
    }
};

// A form's status line for screen readers: no widget, only a status bar holding one
// notification, which says the text it was last given each time it shows. Qt 6.4
// tells a changed name or description with the object instead of the new text, and
// Orca 43 says nothing then; a notification in a status bar that shows is said as
// its name, with no role and no position, as a status message is.
class StatusAccessibility : public QAccessibleInterface {
public:
    StatusAccessibility(QObject *Anchor, QAccessible::Role Role, QAccessibleInterface *Parent)
        : FAnchor(Anchor), FRole(Role), FParent(Parent)
    {
    }
    QString FText;
    QAccessibleInterface *FChild = nullptr;

    bool isValid() const override { return true; }
    QObject *object() const override { return FAnchor; }
    QWindow *window() const override { return FParent->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return FParent; }
    QAccessibleInterface *child(int Index) const override { return Index == 0 ? FChild : nullptr; }
    int childCount() const override { return FChild ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface *Child) const override { return Child && Child == FChild ? 0 : -1; }
    QString text(QAccessible::Text Kind) const override { return Kind == QAccessible::Name ? FText : QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return FRole; }
    QAccessible::State state() const override { return {}; }

private:
    QObject *FAnchor;
    QAccessible::Role FRole;
    QAccessibleInterface *FParent;
};

// To assistive technology a form is a frame and an owned form (a dialog) a dialog,
// modal while its modal run holds the other windows; Qt would take a plain top-level
// widget for a filler. Its status line comes after its controls.
class FormAccessibility : public QAccessibleWidget {
public:
    explicit FormAccessibility(QtForm *Window)
        : QAccessibleWidget(Window, Window->FForm.Owner() ? QAccessible::Dialog : QAccessible::Window)
    {
        // Qt's cache owns the interfaces and drops each with the object it stands for,
        // here children of the window.
        auto *StatusAnchor = new QObject(Window);
        FStatus = new StatusAccessibility(StatusAnchor, QAccessible::StatusBar, this);
        FStatus->FChild = FNote =
            new StatusAccessibility(new QObject(StatusAnchor), QAccessible::Notification, FStatus);
        QAccessible::registerAccessibleInterface(FStatus);
        QAccessible::registerAccessibleInterface(FNote);
    }
    QAccessible::State state() const override
    {
        QAccessible::State State = QAccessibleWidget::state();
        State.modal = widget()->windowModality() != Qt::NonModal;
        return State;
    }
    int childCount() const override { return QAccessibleWidget::childCount() + 1; }
    QAccessibleInterface *child(int Index) const override
    {
        return Index == QAccessibleWidget::childCount() ? FStatus : QAccessibleWidget::child(Index);
    }
    int indexOfChild(const QAccessibleInterface *Child) const override
    {
        return Child == FStatus ? QAccessibleWidget::childCount() : QAccessibleWidget::indexOfChild(Child);
    }
    // Has a screen reader say Text now, once.
    void Announce(const QString &Text)
    {
        FNote->FText = Text;
        QAccessibleEvent Shown(FNote, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&Shown);
    }

private:
    StatusAccessibility *FStatus, *FNote;
};

// Has a screen reader say Text for the window of Widget.
void Announce(QWidget *Widget, const QString &Text)
{
    if (!AccessibilityActive || Text.isEmpty()) return;
    if (auto *Form = dynamic_cast<FormAccessibility *>(QAccessible::queryAccessibleInterface(Widget->window())))
        Form->Announce(Text);
}

QAccessibleInterface *FormAccessible(const QString & /*Class*/, QObject *Object)
{
    auto *Window = dynamic_cast<QtForm *>(Object);
    return Window ? new FormAccessibility(Window) : nullptr;
}

class QtTrackBar : public QSlider {
public:
    QtTrackBar(TTrackBar &Track, QWidget *Parent) : QSlider(Qt::Horizontal, Parent), FTrack(Track)
    {
        setTickPosition(QSlider::TicksBelow);
        connect(this, &QSlider::valueChanged, this, [this](int Value) {
            FUserMoving = true;
            FTrack.UserMoved(Value);
            FUserMoving = false;
        });
    }
    TTrackBar &FTrack;
    // Whether what the control does now follows the user's move.
    bool FUserMoving = false;

protected:
    // The keys move the thumb as on a Windows track bar, so that the same keys send
    // the same programming on every platform.
    void keyPressEvent(QKeyEvent *Event) override
    {
        SliderAction Action = SliderNoAction;
        switch (Event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            Action = SliderSingleStepSub;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            Action = SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            Action = SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            Action = SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            Action = SliderToMinimum;
            break;
        case Qt::Key_End:
            Action = SliderToMaximum;
            break;
        default:
            return QSlider::keyPressEvent(Event);
        }
        triggerAction(Action);
        Event->accept();
    }
};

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

QWidget *ParentWidget(const TControl &Control)
{
    return Control.Parent() ? NativeWidget(*Control.Parent()) : nullptr;
}

template <class Widget>
Widget *As(const TControl &Control)
{
    return static_cast<Widget *>(NativeWidget(Control));
}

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

QColor ToQt(TColor Color)
{
    return {Color.R, Color.G, Color.B};
}

class QtCanvas final : public TCanvas {
public:
    explicit QtCanvas(QPainter &Painter) : FPainter(Painter) {}

    void FillRect(const TRect &Rect, TColor Color) override
    {
        FPainter.fillRect(Rect.Left, Rect.Top, Rect.Width, Rect.Height, ToQt(Color));
    }
    void Polyline(std::span<const TPoint> Points, TColor Color) override
    {
        if (Points.empty()) return;
        FPainter.setPen(QPen(ToQt(Color), 0));
        FLine.resize(static_cast<qsizetype>(Points.size()));
        for (std::size_t I = 0; I < Points.size(); ++I) FLine[static_cast<qsizetype>(I)] = {Points[I].X, Points[I].Y};
        if (FLine.size() == 1)
            FPainter.drawPoint(FLine.front());
        else
            FPainter.drawPolyline(FLine.constData(), static_cast<int>(FLine.size()));
    }
    void TextAt(int X, int Y, TStringView Text, TColor Color) override
    {
        FPainter.setPen(ToQt(Color));
        FPainter.drawText(QRect(X, Y, 1 << 14, 1 << 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ToQt(Text));
    }

private:
    QPainter &FPainter;
    QVector<QPoint> FLine;
};

// Qt paints a widget into the window's back buffer and shows the buffer whole, so
// the picture never flickers; update() coalesces invalidations into one paint.
class QtPaintBox : public QWidget {
public:
    QtPaintBox(TPaintBox &Box, QWidget *Parent) : QWidget(Parent), FBox(Box)
    {
        // Every pixel is filled here: Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter Painter(this);
        Painter.fillRect(rect(), ToQt(FBox.Color()));
        QtCanvas Canvas(Painter);
        FBox.Paint(Canvas);
    }

private:
    TPaintBox &FBox;
};

// A new native widget of each kind, under Parent, wired to report the user's actions
// to its control.
QWidget *MakeForm(TControl &Control, QWidget *)
{
    auto &Form = static_cast<TForm &>(Control);
    return new QtForm(Form, Form.Owner() ? NativeWidget(*Form.Owner()) : nullptr);
}

QWidget *MakePanel(TControl &, QWidget *Parent)
{
    return new QFrame(Parent);
}

QWidget *MakeLabel(TControl &, QWidget *Parent)
{
    auto *Label = new QLabel(Parent);
    // A label shows its caption as it stands, as on every widgetset; Qt would
    // otherwise look at every new readout for markup.
    Label->setTextFormat(Qt::PlainText);
    return Label;
}

QWidget *MakeTrackBar(TControl &Control, QWidget *Parent)
{
    return new QtTrackBar(static_cast<TTrackBar &>(Control), Parent);
}

QWidget *MakeListBox(TControl &Control, QWidget *Parent)
{
    auto *List = new QListWidget(Parent);
    auto &Box = static_cast<TListBox &>(Control);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(List, &QListWidget::itemSelectionChanged, List, [List, &Box] {
        const QList<QListWidgetItem *> Selected = List->selectedItems();
        Box.UserSelected(Selected.isEmpty() ? -1 : List->row(Selected.first()));
    });
    QObject::connect(List, &QListWidget::itemDoubleClicked, List,
                     [List, &Box](QListWidgetItem *Item) { Box.UserDoubleClicked(List->row(Item)); });
    return List;
}

QWidget *MakeMemo(TControl &Control, QWidget *Parent)
{
    auto *Memo = new QPlainTextEdit(Parent);
    auto &Box = static_cast<TMemo &>(Control);
    Memo->setTabChangesFocus(true);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(Memo, &QPlainTextEdit::textChanged, Memo,
                     [Memo, &Box] { Box.UserEdited(FromQt(Memo->toPlainText())); });
    return Memo;
}

QWidget *MakeButton(TControl &Control, QWidget *Parent)
{
    auto *Button = new QPushButton(Parent);
    auto &Clicked = static_cast<TButton &>(Control);
    QObject::connect(Button, &QPushButton::clicked, Button, [&Clicked] { Clicked.UserClicked(); });
    return Button;
}

QWidget *MakePaintBox(TControl &Control, QWidget *Parent)
{
    return new QtPaintBox(static_cast<TPaintBox &>(Control), Parent);
}

// A timer is no widget: its handle is a QTimer.
QTimer *TimerOf(const TTimer &Timer)
{
    return static_cast<QTimer *>(Timer.Handle());
}

// One row a kind, in the order of TControlKind.
using TMakeWidget = QWidget *(*)(TControl &Control, QWidget *Parent);
constexpr TMakeWidget WidgetMakers[] = {MakeForm,    MakePanel, MakeLabel,  MakeTrackBar,
                                        MakeListBox, MakeMemo,  MakeButton, MakePaintBox};
static_assert(std::size(WidgetMakers) == ControlKindCount, "one maker for each kind of control");

class QtWidgetset final : public TWidgetset {
public:
    QtWidgetset(int &Argc, char **Argv)
    {
        if (!QApplication::instance()) FOwnApplication = std::make_unique<QApplication>(Argc, Argv);
        AccessibilityActive = QAccessible::isActive();
        // One for the process, installed once and never removed nor destroyed: at the
        // process's exit Qt may still tell its observers after the statics of this file
        // and Qt's own list have ended.
        if (!FWatch) {
            FWatch = new AccessibilityWatch;
            QAccessible::installActivationObserver(FWatch);
            QAccessible::installFactory(FormAccessible);
        }
    }
    ~QtWidgetset() override = default;

    void CreateHandle(TControl &Control) override
    {
        QWidget *Parent = ParentWidget(Control);
        QWidget *Widget = WidgetMakers[static_cast<int>(Control.Kind())](Control, Parent);
        Control.SetHandle(Widget);
        Widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void *>(&Control)));
        {
            // What the toolkit gives is not the user's doing: a new range that clamps
            // the slider's own first value must not move the control.
            const QSignalBlocker Quiet(Widget);
            for (TProperty Property : CreationProperties(Control.Kind())) PropertyChanged(Control, Property);
        }
        // A child made after its parent was shown shows with it.
        if (Control.Kind() != TControlKind::Form && Parent && Parent->isVisible()) Widget->show();
    }

    void DestroyHandle(TControl &Control) override
    {
        QWidget *Widget = NativeWidget(Control);
        Control.SetHandle(nullptr);
        delete Widget;
    }

    void CreateTimer(TTimer &Timer) override
    {
        auto *Native = new QTimer;
        QObject::connect(Native, &QTimer::timeout, Native, [&Timer] { Timer.UserTimer(); });
        Timer.SetHandle(Native);
        TimerChanged(Timer);
    }
    void TimerChanged(TTimer &Timer) override
    {
        QTimer *Native = TimerOf(Timer);
        if (!Native) return;
        if (Timer.Enabled() && Timer.Interval() > 0)
            Native->start(Timer.Interval());
        else
            Native->stop();
    }
    void DestroyTimer(TTimer &Timer) override
    {
        delete TimerOf(Timer);
        Timer.SetHandle(nullptr);
    }

    void PropertyChanged(TControl &Control, TProperty Property) override
    {
        QWidget *Widget = NativeWidget(Control);
        if (!Widget) return;
        switch (Property) {
        case TProperty::Bounds: {
            const TRect &B = Control.Bounds();
            if (Control.Kind() == TControlKind::Form)
                Widget->resize(B.Width, B.Height);
            else
                Widget->setGeometry(B.Left, B.Top, B.Width, B.Height);
            break;
        }
        case TProperty::Placement:
            static_cast<QtForm *>(Widget)->Place();
            break;
        case TProperty::Visible: {
            auto &Form = static_cast<TForm &>(Control);
            if (Form.Visible()) {
                Widget->setWindowModality(Form.InModalRun() ? Qt::ApplicationModal : Qt::NonModal);
                Widget->show();
            } else {
                Widget->hide();
                Widget->setWindowModality(Qt::NonModal);
            }
            break;
        }
        case TProperty::Caption:
            ApplyCaption(Control, Widget);
            break;
        case TProperty::Text: {
            auto *Memo = static_cast<QPlainTextEdit *>(Widget);
            const QString Text = ToQt(static_cast<TMemo &>(Control).Text());
            if (Memo->toPlainText() != Text) Memo->setPlainText(Text);
            break;
        }
        case TProperty::AccessibleName:
            SetAccessibleName(Widget, AccessibleNameOf(Control));
            // A label with a name of its own is something to read on its own: Tab
            // stops there, so that a screen reader says it.
            if (Control.Kind() == TControlKind::Label)
                Widget->setFocusPolicy(Control.AccessibleName().empty() ? Qt::NoFocus : Qt::TabFocus);
            break;
        case TProperty::AccessibleDescription:
            ApplyAccessibleDescription(Control, Widget);
            break;
        case TProperty::TextLayout:
            static_cast<QLabel *>(Widget)->setAlignment(LabelAlignment(static_cast<TLabel &>(Control)));
            break;
        case TProperty::Bevel: {
            const auto &Panel = static_cast<TPanel &>(Control);
            auto *Frame = static_cast<QFrame *>(Widget);
            Frame->setFrameStyle(Panel.BevelRaised() ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
            Frame->setLineWidth(1);
            break;
        }
        case TProperty::Range: {
            const auto &Track = static_cast<TTrackBar &>(Control);
            auto *Slider = static_cast<QSlider *>(Widget);
            Slider->setRange(Track.Min(), Track.Max());
            Slider->setValue(Track.Position());
            break;
        }
        case TProperty::Position:
            static_cast<QSlider *>(Widget)->setValue(static_cast<TTrackBar &>(Control).Position());
            break;
        case TProperty::PageSize:
            static_cast<QSlider *>(Widget)->setPageStep(static_cast<TTrackBar &>(Control).PageSize());
            break;
        case TProperty::Frequency:
            static_cast<QSlider *>(Widget)->setTickInterval(static_cast<TTrackBar &>(Control).Frequency());
            break;
        case TProperty::ThumbLength: {
            static TrackBarStyle *const Style = new TrackBarStyle;
            if (static_cast<TTrackBar &>(Control).ThumbLength() > 0 && Widget->style() != Style)
                Widget->setStyle(Style);
            Widget->updateGeometry();
            break;
        }
        case TProperty::ItemAdded: {
            const std::vector<TString> &Rows = static_cast<TListBox &>(Control).Items();
            if (!Rows.empty()) static_cast<QListWidget *>(Widget)->addItem(ToQt(Rows.back()));
            break;
        }
        case TProperty::Items: {
            auto *List = static_cast<QListWidget *>(Widget);
            List->clear();
            for (const TString &Row : static_cast<TListBox &>(Control).Items()) List->addItem(ToQt(Row));
            break;
        }
        case TProperty::ItemIndex: {
            auto *List = static_cast<QListWidget *>(Widget);
            const int Row = static_cast<TListBox &>(Control).ItemIndex();
            if (Row < 0) {
                List->clearSelection();
                List->setCurrentRow(-1);
            } else {
                List->setCurrentRow(Row);
            }
            break;
        }
        case TProperty::ItemHeight:
            Widget->setStyleSheet(QStringLiteral("QListWidget::item { height: %1px; }")
                                      .arg(static_cast<TListBox &>(Control).ItemHeight()));
            break;
        case TProperty::WordWrap:
            static_cast<QPlainTextEdit *>(Widget)->setLineWrapMode(
                static_cast<TMemo &>(Control).WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            break;
        case TProperty::ScrollBars:
            static_cast<QPlainTextEdit *>(Widget)->setVerticalScrollBarPolicy(
                static_cast<TMemo &>(Control).VerticalScrollBar() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            break;
        case TProperty::Default:
            static_cast<QPushButton *>(Widget)->setDefault(static_cast<TButton &>(Control).Default());
            break;
        case TProperty::Font: {
            const TFont &Font = static_cast<TForm &>(Control).Font();
            if (Font.Name.empty() || Font.Height <= 0) break;
            const QFont Design = DesignFont(Font);
            // The application's font as well: Qt starts a new widget in that, and a memo
            // lays its text out in it at once, before the form's font reaches it; and what
            // Qt makes of its own for a window (a memo's menu) then matches it.
            QApplication::setFont(Design);
            Widget->setFont(Design);
            break;
        }
        case TProperty::Constraints: {
            const auto &Form = static_cast<TForm &>(Control);
            Widget->setMinimumSize(Form.MinClientWidth(), Form.MinClientHeight());
            break;
        }
        case TProperty::Color:
        case TProperty::Repaint:
            Widget->update();
            break;
        }
    }

    void Run() override { QApplication::exec(); }
    void Quit() override { QCoreApplication::quit(); }

    void RunModal(TForm &Form) override
    {
        auto *Window = As<QtForm>(Form);
        QEventLoop Loop;
        Window->FModalLoop = &Loop;
        if (Form.ModalResult() == TModalResult::None) Loop.exec(QEventLoop::DialogExec);
        Window->FModalLoop = nullptr;
    }
    void EndModal(TForm &Form) override
    {
        if (auto *Window = As<QtForm>(Form); Window && Window->FModalLoop) Window->FModalLoop->exit();
    }

    void Beep() override { QApplication::beep(); }
    TString DecimalSeparator() override { return FromQt(QLocale::system().decimalPoint()); }
    void SetApplicationId(TStringView Id) override { QGuiApplication::setDesktopFileName(ToQt(Id)); }

private:
    static void ApplyCaption(TControl &Control, QWidget *Widget)
    {
        switch (Control.Kind()) {
        case TControlKind::Form:
            Widget->setWindowTitle(ToQt(static_cast<TForm &>(Control).Caption()));
            break;
        case TControlKind::Label: {
            const QString Text = ToQt(static_cast<TLabel &>(Control).Caption());
            // Named, a label tells assistive technology nothing of its own.
            if (AccessibilityActive && Control.AccessibleName().empty()) Widget->setAccessibleName(Text);
            static_cast<QLabel *>(Widget)->setText(Text);
            break;
        }
        case TControlKind::Button:
            static_cast<QPushButton *>(Widget)->setText(ToQt(static_cast<TButton &>(Control).Caption()));
            break;
        default:
            break;
        }
    }

    // A label is read by its text unless it has a name of its own. Qt tells assistive
    // technology of every change of a name, a description or an unnamed label's text,
    // at a cost of its own even when nothing listens; a readout changes at every slider
    // move, so while no assistive technology is active the texts wait, and the labels
    // carry their description as their name, which keeps them quiet, until one comes.
    // A label with a name of its own, a stop of Tab, is read by its name and then its
    // description: Orca says no label's description.
    static QString AccessibleNameOf(const TControl &Control)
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
    static void SetAccessibleName(QWidget *Widget, const QString &Name)
    {
        if (Widget->accessibleName() != Name) Widget->setAccessibleName(Name);
    }
    static void ApplyAccessibleTexts(TControl &Control, QWidget *Widget)
    {
        SetAccessibleName(Widget, AccessibleNameOf(Control));
        const QString Description = ToQt(Control.AccessibleDescription());
        if (Widget->accessibleDescription() != Description) Widget->setAccessibleDescription(Description);
    }
    // A description that changes is said at once where the user is, in the active
    // window: on the control in focus, and on a track bar the user moves, whose
    // description is what the move did ("CTR3: 0.5%"). Qt 6.4 tells a slider's
    // position too, first, and Orca says that only until the description interrupts it.
    static void ApplyAccessibleDescription(TControl &Control, QWidget *Widget)
    {
        if (!AccessibilityActive && Control.Kind() == TControlKind::TrackBar) return;
        const bool Changed = Widget->accessibleDescription() != ToQt(Control.AccessibleDescription());
        ApplyAccessibleTexts(Control, Widget);
        const bool Moving = Control.Kind() == TControlKind::TrackBar && static_cast<QtTrackBar *>(Widget)->FUserMoving;
        if (Changed && Widget->isActiveWindow() && (Moving || Widget->hasFocus()))
            Announce(Widget, ToQt(Control.AccessibleDescription()));
    }

    // When assistive technology comes, every control's texts are brought up to date.
    class AccessibilityWatch : public QAccessible::ActivationObserver {
    public:
        void accessibilityActiveChanged(bool Active) override
        {
            AccessibilityActive = Active;
            if (!Active) return;
            for (QWidget *Widget : QApplication::allWidgets())
                if (TControl *Control = ControlOf(Widget)) ApplyAccessibleTexts(*Control, Widget);
        }
    };
    static inline AccessibilityWatch *FWatch = nullptr;

    std::unique_ptr<QApplication> FOwnApplication;
};

}  // namespace

QWidget *NativeWidget(const TControl &Control)
{
    return static_cast<QWidget *>(Control.Handle());
}

TControl *ControlOf(const QWidget *Widget)
{
    return Widget ? static_cast<TControl *>(Widget->property(ControlProperty).value<void *>()) : nullptr;
}

std::unique_ptr<TWidgetset> CreateWidgetset(int &Argc, char **Argv)
{
    return std::make_unique<QtWidgetset>(Argc, Argv);
}
