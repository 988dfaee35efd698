// The controls the windows are built from, each a Qt widget with the properties a
// form designer gives it: Tag, bounds, Align, Anchors, texts, ranges and events.
// Windows use these names only; the Qt calls stay behind them.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <functional>

using TObject = QObject;
// An event handler; Sender is the control that raised the event.
using TNotifyEvent = std::function<void(TObject *Sender)>;

enum class TAlign { None, Top, Bottom, Left, Right, Client };

struct TAnchors {
    bool Left = true, Top = true, Right = false, Bottom = false;
};

// What every control has besides its own widget: an integer identity and its place
// in the parent. Bounds are in device-independent pixels at 96 dpi.
class TControl {
public:
    explicit TControl(QWidget &Self);
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;
    virtual ~TControl();

    int Tag() const { return TagValue; }
    void SetTag(int Value) { TagValue = Value; }

    void SetBounds(int Left, int Top, int Width, int Height);
    TAlign Align() const { return AlignValue; }
    void SetAlign(TAlign Value);
    const TAnchors &Anchors() const { return AnchorsValue; }
    void SetAnchors(TAnchors Value);
    void SetAccessibleName(const QString &Name);

    QWidget &Widget() { return Self; }

    // Places an anchored control in its parent's new client rectangle.
    void ApplyAnchors(const QRect &Client);

private:
    void RememberAnchorMargins();

    QWidget &Self;
    int TagValue = 0;
    TAlign AlignValue = TAlign::None;
    TAnchors AnchorsValue;
    int RightMargin = 0, BottomMargin = 0;  // distances kept by right and bottom anchors
};

// Lays out the aligned and anchored children of Parent inside its contents
// rectangle, as a form designer does: top-aligned ones from the top down, then
// bottom-aligned ones from the bottom up, then left, right, and client last, each in
// creation order.
void AlignControls(QWidget &Parent);

// The control behind an event's sender, or null when the sender is none. Track bars
// raise an event at every slider move, and a cast to their own type is much cheaper
// than the cross-cast from QObject to TControl, so they are tried first.
TControl *AsControl(TObject *Sender);

// A container with an optional raised one-pixel bevel and an inner border.
class TPanel : public QFrame, public TControl {
public:
    explicit TPanel(QWidget *Parent);
    void SetBevelRaised(bool Raised);
    void SetBorderWidth(int Width);

protected:
    void resizeEvent(QResizeEvent *Event) override;
};

class TLabel : public QLabel, public TControl {
public:
    explicit TLabel(QWidget *Parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString &Text) { setText(Text); }
};

// A horizontal track bar. OnChange follows every change of Position, whether the
// user or the program made it.
class TTrackBar : public QSlider, public TControl {
public:
    explicit TTrackBar(QWidget *Parent);

    int Min() const { return minimum(); }
    void SetMin(int Value) { setMinimum(Value); }
    int Max() const { return maximum(); }
    void SetMax(int Value) { setMaximum(Value); }
    int Position() const { return value(); }
    void SetPosition(int Value) { setValue(Value); }
    int PageSize() const { return pageStep(); }
    void SetPageSize(int Value) { setPageStep(Value); }
    // The spacing of the tick marks, in positions.
    int Frequency() const { return tickInterval(); }
    void SetFrequency(int Value) { setTickInterval(Value); }
    // The thumb's extent across the groove, in pixels.
    int ThumbLength() const;
    void SetThumbLength(int Value);

    TNotifyEvent OnChange;
};

class TListBox : public QListWidget, public TControl {
public:
    explicit TListBox(QWidget *Parent);
    void Clear() { clear(); }
    void AddItem(const QString &Text) { addItem(Text); }
    int Count() const { return count(); }
    QString Item(int Row) const;
    // The selected row, or -1 when none is selected.
    int ItemIndex() const;
    void SetItemIndex(int Row);
    void SetItemHeight(int Height);
};

// A multi-line text box.
class TMemo : public QPlainTextEdit, public TControl {
public:
    explicit TMemo(QWidget *Parent);
    QString Text() const { return toPlainText(); }
    void SetText(const QString &Text) { setPlainText(Text); }
    void SetLines(const QStringList &Lines) { setPlainText(Lines.join(QLatin1Char('\n'))); }
    void SetWordWrap(bool Wrap);
    void SetVerticalScrollBar(bool Shown);
};

class TButton : public QPushButton, public TControl {
public:
    explicit TButton(QWidget *Parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString &Text) { setText(Text); }
    // Performs a click as if the user had made it.
    void Click() { click(); }

    TNotifyEvent OnClick;
};
