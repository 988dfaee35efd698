// A form's window: its first size and place, fitted to its frame until the user moves
// or resizes it; its keys, translated for the form; its modal runs; and what it is
// to assistive technology, with its status line for screen readers.
#include "Private.h"

#include "platform/Beside.h"

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <xcb/xproto.h>

namespace QtNative {

namespace {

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
    // Beside another program's window (PlaceBesideFrame), and left there from then
    // on; then raised and activated.
    void StandBeside(const TRect &Other)
    {
        const QScreen *Screen = QGuiApplication::screenAt(QPoint(Other.Left + Other.Width / 2, Other.Top));
        if (!Screen) Screen = screen();
        if (!Screen) return;
        const QMargins Frame = FrameMargins();
        const QRect Work = Screen->availableGeometry(), Outer = geometry().marginsAdded(Frame);
        const QSize Least = minimumSize().grownBy(Frame);
        const TRect Place = PlaceBesideFrame({Work.x(), Work.y(), Work.width(), Work.height()}, Other, Outer.width(),
                                             Outer.height(), Least.width(), Least.height());
        FNew = false;
        setGeometry(QRect(Place.Left, Place.Top, Place.Width, Place.Height).marginsRemoved(Frame));
        raise();
        activateWindow();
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
        // The form's keys among Qt's: Enter also the keypad's, Plus also '='.
        static constexpr std::pair<int, TForm::TKey> FormKeys[] = {
            {Qt::Key_Return, TForm::TKey::Enter},  {Qt::Key_Enter, TForm::TKey::Enter},
            {Qt::Key_Escape, TForm::TKey::Escape}, {Qt::Key_Space, TForm::TKey::Space},
            {Qt::Key_Plus, TForm::TKey::Plus},     {Qt::Key_Equal, TForm::TKey::Plus},
            {Qt::Key_Minus, TForm::TKey::Minus}};
        const int Pressed = static_cast<QKeyEvent *>(Event)->key();
        const auto *Found = std::find_if(std::begin(FormKeys), std::end(FormKeys),
                                         [Pressed](const auto &Entry) { return Entry.first == Pressed; });
        if (Found == std::end(FormKeys)) return false;
        return FForm.KeyDown(Found->second, ControlOf(static_cast<QWidget *>(Watched)));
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

}  // namespace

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

QWidget *MakeForm(TControl &Control, QWidget *)
{
    auto &Form = static_cast<TForm &>(Control);
    return new QtForm(Form, Form.Owner() ? NativeWidget(*Form.Owner()) : nullptr);
}

void PlaceForm(QWidget &Window)
{
    static_cast<QtForm &>(Window).Place();
}

bool StandFormBeside(TForm &Form, const TRect &Other)
{
    auto *Window = static_cast<QtForm *>(NativeWidget(Form));
    if (!Window) return false;
    Window->StandBeside(Other);
    return true;
}

void RunModalLoop(TForm &Form)
{
    auto *Window = static_cast<QtForm *>(NativeWidget(Form));
    if (!Window) return;
    QEventLoop Loop;
    Window->FModalLoop = &Loop;
    if (Form.ModalResult() == TModalResult::None) Loop.exec(QEventLoop::DialogExec);
    Window->FModalLoop = nullptr;
}

void EndModalLoop(TForm &Form)
{
    if (auto *Window = static_cast<QtForm *>(NativeWidget(Form)); Window && Window->FModalLoop)
        Window->FModalLoop->exit();
}

}  // namespace QtNative
