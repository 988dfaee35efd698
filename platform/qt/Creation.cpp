// The one creation path, driven by a row per kind: a native widget is made when the
// toolkit says, under its parent's, wired to report the user's actions, and given what
// its control holds; a timer's QTimer.
#include "Private.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVariant>

#include <iterator>

namespace QtNative {

namespace {

QWidget *MakeFrame(TControl &, QWidget *Parent)
{
    return new QFrame(Parent);
}

// A new native widget of each kind, under Parent, wired to report the user's actions
// to its control.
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

// A timer is no widget: its handle is a QTimer.
QTimer *TimerOf(const TTimer &Timer)
{
    return static_cast<QTimer *>(Timer.Handle());
}

}  // namespace

// One row a kind, in the order of TControlKind.
const NativeKind &KindOf(const TControl &Control)
{
    static constexpr NativeKind Kinds[] = {
        {MakeForm, ApplyAs<TForm, QWidget, ApplyForm>},
        {MakeFrame, ApplyAs<TPanel, QFrame, ApplyPanel>},
        {MakeLabel, ApplyAs<TLabel, QLabel, ApplyLabel>},
        {MakeTrackBar, ApplyAs<TTrackBar, QtTrackBar, ApplyTrackBar>},
        {MakeListBox, ApplyAs<TListBox, QListWidget, ApplyListBox>},
        {MakeMemo, ApplyAs<TMemo, QPlainTextEdit, ApplyMemo>},
        {MakeButton, ApplyAs<TButton, QPushButton, ApplyButton>},
        {MakePaintBox, ApplyAs<TPaintBox, QWidget, ApplyPaintBox>},
    };
    static_assert(std::size(Kinds) == ControlKindCount, "one row for each kind of control");
    return Kinds[static_cast<int>(Control.Kind())];
}

void QtWidgetset::CreateHandle(TControl &Control)
{
    QWidget *Parent = ParentWidget(Control);
    QWidget *Widget = KindOf(Control).Make(Control, Parent);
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

void QtWidgetset::DestroyHandle(TControl &Control)
{
    QWidget *Widget = NativeWidget(Control);
    Control.SetHandle(nullptr);
    delete Widget;
}

void QtWidgetset::CreateTimer(TTimer &Timer)
{
    auto *Native = new QTimer;
    QObject::connect(Native, &QTimer::timeout, Native, [&Timer] { Timer.UserTimer(); });
    Timer.SetHandle(Native);
    TimerChanged(Timer);
}

void QtWidgetset::TimerChanged(TTimer &Timer)
{
    QTimer *Native = TimerOf(Timer);
    if (!Native) return;
    if (Timer.Enabled() && Timer.Interval() > 0)
        Native->start(Timer.Interval());
    else
        Native->stop();
}

void QtWidgetset::DestroyTimer(TTimer &Timer)
{
    delete TimerOf(Timer);
    Timer.SetHandle(nullptr);
}

}  // namespace QtNative

QWidget *NativeWidget(const TControl &Control)
{
    return static_cast<QWidget *>(Control.Handle());
}

TControl *ControlOf(const QWidget *Widget)
{
    return Widget ? static_cast<TControl *>(Widget->property(QtNative::ControlProperty).value<void *>()) : nullptr;
}

std::unique_ptr<TWidgetset> CreateWidgetset(int &Argc, char **Argv)
{
    return std::make_unique<QtNative::QtWidgetset>(Argc, Argv);
}
