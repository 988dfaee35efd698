#include "Controls.h"

#include <QApplication>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QVariant>

namespace {

// The application's style, except that a track bar's thumb is as thick across the
// groove as its ThumbLength says.
class TrackBarStyle : public QProxyStyle {
public:
    TrackBarStyle() : QProxyStyle(QApplication::style()->name()) { setParent(qApp); }

    int pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const override
    {
        if (Metric == PM_SliderThickness)
            if (const auto *Track = dynamic_cast<const TTrackBar *>(Widget); Track && Track->ThumbLength() > 0)
                return Track->ThumbLength();
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }
};

}  // namespace

TControl::TControl(QWidget &Self) : Self(Self) {}

TControl::~TControl() = default;

void TControl::SetBounds(int Left, int Top, int Width, int Height)
{
    Self.setGeometry(Left, Top, Width, Height);
    RememberAnchorMargins();
}

void TControl::SetAlign(TAlign Value)
{
    AlignValue = Value;
    if (QWidget *Parent = Self.parentWidget()) AlignControls(*Parent);
}

void TControl::SetAnchors(TAnchors Value)
{
    AnchorsValue = Value;
    RememberAnchorMargins();
}

void TControl::SetAccessibleName(const QString &Name)
{
    Self.setAccessibleName(Name);
}

// Right and bottom anchors keep the distance to the parent's edge that the control
// had when it was placed.
void TControl::RememberAnchorMargins()
{
    const QWidget *Parent = Self.parentWidget();
    if (!Parent) return;
    const QRect Client = Parent->contentsRect();
    const QRect Bounds = Self.geometry();
    RightMargin = Client.right() - Bounds.right();
    BottomMargin = Client.bottom() - Bounds.bottom();
}

void TControl::ApplyAnchors(const QRect &Client)
{
    QRect Bounds = Self.geometry();
    if (AnchorsValue.Right) {
        const int Right = Client.right() - RightMargin;
        if (AnchorsValue.Left)
            Bounds.setRight(Right);
        else
            Bounds.moveRight(Right);
    }
    if (AnchorsValue.Bottom) {
        const int Bottom = Client.bottom() - BottomMargin;
        if (AnchorsValue.Top)
            Bounds.setBottom(Bottom);
        else
            Bounds.moveBottom(Bottom);
    }
    Self.setGeometry(Bounds);
}

void AlignControls(QWidget &Parent)
{
    QRect Rest = Parent.contentsRect();
    const QRect Client = Rest;
    std::vector<TControl *> Children;
    for (QObject *Child : Parent.children())
        if (auto *Control = dynamic_cast<TControl *>(Child); Control && !Control->Widget().isWindow())
            Children.push_back(Control);

    auto Place = [&](TAlign Which, auto PlaceOne) {
        for (TControl *Control : Children)
            if (Control->Align() == Which) PlaceOne(Control->Widget());
    };
    Place(TAlign::Top, [&](QWidget &W) {
        W.setGeometry(Rest.left(), Rest.top(), Rest.width(), W.height());
        Rest.setTop(Rest.top() + W.height());
    });
    Place(TAlign::Bottom, [&](QWidget &W) {
        W.setGeometry(Rest.left(), Rest.bottom() + 1 - W.height(), Rest.width(), W.height());
        Rest.setBottom(Rest.bottom() - W.height());
    });
    Place(TAlign::Left, [&](QWidget &W) {
        W.setGeometry(Rest.left(), Rest.top(), W.width(), Rest.height());
        Rest.setLeft(Rest.left() + W.width());
    });
    Place(TAlign::Right, [&](QWidget &W) {
        W.setGeometry(Rest.right() + 1 - W.width(), Rest.top(), W.width(), Rest.height());
        Rest.setRight(Rest.right() - W.width());
    });
    Place(TAlign::Client, [&](QWidget &W) { W.setGeometry(Rest); });
    for (TControl *Control : Children)
        if (Control->Align() == TAlign::None) Control->ApplyAnchors(Client);
}

TControl *AsControl(TObject *Sender)
{
    if (auto *Track = dynamic_cast<TTrackBar *>(Sender)) return Track;
    return dynamic_cast<TControl *>(Sender);
}

TPanel::TPanel(QWidget *Parent) : QFrame(Parent), TControl(static_cast<QWidget &>(*this))
{
    SetBevelRaised(true);
}

void TPanel::SetBevelRaised(bool Raised)
{
    setFrameStyle(Raised ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
    setLineWidth(1);
    AlignControls(*this);
}

void TPanel::SetBorderWidth(int Width)
{
    setContentsMargins(Width, Width, Width, Width);
    AlignControls(*this);
}

void TPanel::resizeEvent(QResizeEvent *Event)
{
    QFrame::resizeEvent(Event);
    AlignControls(*this);
}

TLabel::TLabel(QWidget *Parent) : QLabel(Parent), TControl(static_cast<QWidget &>(*this)) {}

TTrackBar::TTrackBar(QWidget *Parent) : QSlider(Qt::Horizontal, Parent), TControl(static_cast<QWidget &>(*this))
{
    setTickPosition(QSlider::TicksBelow);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (OnChange) OnChange(this);
    });
}

int TTrackBar::ThumbLength() const
{
    return property("ThumbLength").toInt();
}

void TTrackBar::SetThumbLength(int Value)
{
    static TrackBarStyle *const Style = new TrackBarStyle;
    setProperty("ThumbLength", Value);
    setStyle(Style);
}

TListBox::TListBox(QWidget *Parent) : QListWidget(Parent), TControl(static_cast<QWidget &>(*this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QString TListBox::Item(int Row) const
{
    const QListWidgetItem *Entry = item(Row);
    return Entry ? Entry->text() : QString();
}

// A list gives its first row the keyboard focus when it is entered; that row counts
// as chosen only once it is selected.
int TListBox::ItemIndex() const
{
    const QListWidgetItem *Current = currentItem();
    return Current && Current->isSelected() ? currentRow() : -1;
}

void TListBox::SetItemIndex(int Row)
{
    setCurrentRow(Row);
}

void TListBox::SetItemHeight(int Height)
{
    setUniformItemSizes(true);
    setStyleSheet(QStringLiteral("QListWidget::item { height: %1px; }").arg(Height));
}

// Tab moves on to the next control, as in any form; the text takes no tab characters.
TMemo::TMemo(QWidget *Parent) : QPlainTextEdit(Parent), TControl(static_cast<QWidget &>(*this))
{
    setTabChangesFocus(true);
}

void TMemo::SetWordWrap(bool Wrap)
{
    setLineWrapMode(Wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetVerticalScrollBar(bool Shown)
{
    setVerticalScrollBarPolicy(Shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TButton::TButton(QWidget *Parent) : QPushButton(Parent), TControl(static_cast<QWidget &>(*this))
{
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}
