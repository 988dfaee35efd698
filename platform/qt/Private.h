// What the files of the Qt widgetset share: the widgetset's class, a kind's row, the
// track bar widget, and the helpers for text and widgets. Only the widgetset's own
// files include this.
#pragma once

#include "QtWidgetset.h"

#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

class QAccessibleInterface;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace QtNative {

// Every widget of a control holds it in this property (ControlOf).
inline constexpr const char *ControlProperty = "varnock-control";
// Whether assistive technology is listening, as Qt last told (Properties.cpp).
extern bool AccessibilityActive;

// Text: the toolkit's and Qt's strings are both UTF-16.
inline QString ToQt(TStringView Text)
{
    return QString(reinterpret_cast<const QChar *>(Text.data()), static_cast<qsizetype>(Text.size()));
}
inline TString FromQt(const QString &Text)
{
    return TString(reinterpret_cast<const char16_t *>(Text.utf16()), static_cast<std::size_t>(Text.size()));
}

inline QWidget *ParentWidget(const TControl &Control)
{
    return Control.Parent() ? NativeWidget(*Control.Parent()) : nullptr;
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
    // The keys are the toolkit's steps, so that the same keys send the same
    // programming on every platform: the slider goes where the step takes it
    // (TTrackBar::StepTarget) and reports its move as any other.
    void keyPressEvent(QKeyEvent *Event) override
    {
        static constexpr std::pair<int, TUserStep> Steps[] = {
            {Qt::Key_Left, TUserStep::Lines(-1)},   {Qt::Key_Up, TUserStep::Lines(-1)},
            {Qt::Key_Right, TUserStep::Lines(1)},   {Qt::Key_Down, TUserStep::Lines(1)},
            {Qt::Key_PageUp, TUserStep::Pages(-1)}, {Qt::Key_PageDown, TUserStep::Pages(1)},
            {Qt::Key_Home, TUserStep::Home()},      {Qt::Key_End, TUserStep::End()}};
        const int Pressed = Event->key();
        const auto *Found = std::find_if(std::begin(Steps), std::end(Steps),
                                         [Pressed](const auto &Step) { return Step.first == Pressed; });
        if (Found == std::end(Steps)) return QSlider::keyPressEvent(Event);
        setValue(FTrack.StepTarget(Found->second));
        Event->accept();
    }
};

// Form.cpp: a form's window, its first size and place, its keys, its modal runs and
// its status line for screen readers.
QWidget *MakeForm(TControl &Control, QWidget *Parent);
void PlaceForm(QWidget &Window);
// Beside another program's window (platform/Beside.h), raised and activated.
bool StandFormBeside(TForm &Form, const TRect &Other);
void RunModalLoop(TForm &Form);
void EndModalLoop(TForm &Form);
// Has a screen reader say Text for the window of Widget.
void Announce(QWidget *Widget, const QString &Text);
QAccessibleInterface *FormAccessible(const QString &Class, QObject *Object);

// Widgets.cpp: a paint box's widget and its canvas.
QWidget *MakePaintBox(TControl &Control, QWidget *Parent);

// A kind's row (Creation.cpp): how its widget is made, and the apply of the
// properties of its own (Properties.cpp), from its own types.
struct NativeKind {
    QWidget *(*Make)(TControl &Control, QWidget *Parent);
    void (*Apply)(TControl &Control, QWidget &Widget, TProperty Property);
};
template <class Control, class Widget, void (*Apply)(Control &, Widget &, TProperty)>
void ApplyAs(TControl &Of, QWidget &Native, TProperty Property)
{
    Apply(static_cast<Control &>(Of), static_cast<Widget &>(Native), Property);
}
const NativeKind &KindOf(const TControl &Control);

// Properties.cpp: each kind's own properties, and the accessible texts.
void ApplyForm(TForm &Form, QWidget &Window, TProperty Property);
void ApplyPanel(TPanel &Panel, QFrame &Frame, TProperty Property);
void ApplyLabel(TLabel &Label, QLabel &Widget, TProperty Property);
void ApplyTrackBar(TTrackBar &Track, QtTrackBar &Slider, TProperty Property);
void ApplyListBox(TListBox &Box, QListWidget &List, TProperty Property);
void ApplyMemo(TMemo &Memo, QPlainTextEdit &Edit, TProperty Property);
void ApplyButton(TButton &Button, QPushButton &Widget, TProperty Property);
void ApplyPaintBox(TPaintBox &Box, QWidget &Widget, TProperty Property);
// Installs, once for the process, what brings every control's texts up to date when
// assistive technology comes.
void WatchAccessibility();

class QtWidgetset final : public TWidgetset {
public:
    // Loop.cpp: the application, its modal runs and event loop, and the system's
    // services.
    QtWidgetset(int &Argc, char **Argv);
    void RunModal(TForm &Form) override;
    void EndModal(TForm &Form) override;
    void Run() override;
    void Quit() override;
    void Beep() override;
    TString DecimalSeparator() override;
    void SetApplicationId(TStringView Id) override;
    bool PlaceBeside(TForm &Form, const TRect &Other) override { return StandFormBeside(Form, Other); }

    // Properties.cpp
    void PropertyChanged(TControl &Control, TProperty Property) override;
    // Creation.cpp: the one creation path, and the timers.
    void CreateHandle(TControl &Control) override;
    void DestroyHandle(TControl &Control) override;
    void CreateTimer(TTimer &Timer) override;
    void TimerChanged(TTimer &Timer) override;
    void DestroyTimer(TTimer &Timer) override;

private:
    std::unique_ptr<QApplication> FOwnApplication;
};

}  // namespace QtNative
