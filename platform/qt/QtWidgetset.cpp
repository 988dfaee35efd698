#include "QtWidgetset.h"

#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <span>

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
class QtForm : public QWidget {
public:
    QtForm(TForm &Form, QWidget *Owner) : QWidget(Owner, Owner ? Qt::Dialog : Qt::Window), Form(Form)
    {
        qApp->installEventFilter(this);
    }

    TForm &Form;
    QEventLoop *ModalLoop = nullptr;
    bool ShownBefore = false, FrameToCome = false;

protected:
    QMargins FrameMargins() const
    {
        const QRect Outer = frameGeometry(), Client = geometry();
        return {Client.left() - Outer.left(), Client.top() - Outer.top(), Outer.right() - Client.right(),
                Outer.bottom() - Client.bottom()};
    }
    // Larger with its frame than the screen's work area, the window takes as much of it
    // as there is, never less than its smallest, and is centred there (a window that
    // asks to be is centred anyway); whether it was cut.
    bool FitToScreen(bool Centre)
    {
        const QScreen *Screen = screen();
        if (!Screen) return false;
        const QRect Work = Screen->availableGeometry();
        const QMargins Frame = FrameMargins();
        QRect Client = geometry();
        const QSize Fitted = Client.size().boundedTo(Work.marginsRemoved(Frame).size()).expandedTo(minimumSize());
        const bool Cut = Fitted != Client.size();
        if (!Centre && !Cut) return false;
        Client.setSize(Fitted);
        Client.moveCenter(Work.center());
        Client.moveTopLeft(
            {std::max(Client.left(), Work.left() + Frame.left()), std::max(Client.top(), Work.top() + Frame.top())});
        // The window manager puts the frame's top left where a shown window is asked to
        // stand (north-west gravity), and the client inside it.
        setGeometry(QRect(Client.topLeft() - QPoint(Frame.left(), Frame.top()), Client.size()));
        return Cut;
    }
    void resizeEvent(QResizeEvent *Event) override
    {
        QWidget::resizeEvent(Event);
        Form.UserResized(width(), height());
    }
    // The form decides what closing means (a modal run ends, the program ends); the
    // window is hidden when the form says so.
    void closeEvent(QCloseEvent *Event) override
    {
        Event->ignore();
        Form.UserClosed();
    }
    void showEvent(QShowEvent *Event) override
    {
        QWidget::showEvent(Event);
        if (ShownBefore) return;
        ShownBefore = true;
        // A window manager's frame is not known before the window is first mapped: a
        // window cut to the screen is cut again for its frame once that is known.
        FrameToCome = FitToScreen(Form.Centred()) && FrameMargins().isNull();
    }
    // The window is first painted once mapped, when its frame is known.
    void paintEvent(QPaintEvent *Event) override
    {
        QWidget::paintEvent(Event);
        if (FrameToCome && !FrameMargins().isNull()) {
            FrameToCome = false;
            QTimer::singleShot(0, this, [this] { FitToScreen(true); });
        }
    }
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType()) return false;
        if (static_cast<QWidget *>(Watched)->window() != this) return false;
        const int Key = static_cast<QKeyEvent *>(Event)->key();
        if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
            // Enter on a focused button presses that button; anywhere else it is the form's.
            if (TControl *Focused = ControlOf(static_cast<QWidget *>(Watched));
                Focused && Focused->Kind() == TControlKind::Button) {
                static_cast<TButton *>(Focused)->UserClicked();
                return true;
            }
            return Form.UserKey(TForm::TKey::Enter);
        }
        if (Key == Qt::Key_Escape) return Form.UserKey(TForm::TKey::Escape);
        return false;
    }
};

// To assistive technology a form is a frame and an owned form (a dialog) a dialog,
// modal while its modal run holds the other windows; Qt would take a plain top-level
// widget for a filler.
class FormAccessibility : public QAccessibleWidget {
public:
    explicit FormAccessibility(QtForm *Window)
        : QAccessibleWidget(Window, Window->Form.Owner() ? QAccessible::Dialog : QAccessible::Window)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State State = QAccessibleWidget::state();
        State.modal = widget()->windowModality() != Qt::NonModal;
        return State;
    }
};

QAccessibleInterface *FormAccessible(const QString & /*Class*/, QObject *Object)
{
    auto *Window = dynamic_cast<QtForm *>(Object);
    return Window ? new FormAccessibility(Window) : nullptr;
}

class QtTrackBar : public QSlider {
public:
    QtTrackBar(TTrackBar &Track, QWidget *Parent) : QSlider(Qt::Horizontal, Parent), Track(Track)
    {
        setTickPosition(QSlider::TicksBelow);
        connect(this, &QSlider::valueChanged, this, [this](int Value) { this->Track.UserMoved(Value); });
    }
    TTrackBar &Track;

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
                Slider && Slider->Track.ThumbLength() > 0)
                return Slider->Track.ThumbLength();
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
    // The design's face is a narrow one; the sans-serif faces that stand in for it
    // run about a tenth wider, which would clip texts sized for it, such as a
    // frequency label's "CTR10: 5000000.00 Hz" in its 120 pixels.
    if (!QFontInfo(Font).exactMatch()) Font.setStretch(QFont::SemiCondensed);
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
    switch (Label.Layout()) {
    case TTextLayout::Top:
        return Result | Qt::AlignTop;
    case TTextLayout::Center:
        return Result | Qt::AlignVCenter;
    case TTextLayout::Bottom:
        return Result | Qt::AlignBottom;
    }
    return Result;
}

class QtWidgetset final : public TWidgetset {
public:
    QtWidgetset(int &Argc, char **Argv)
    {
        if (!QApplication::instance()) OwnApplication = std::make_unique<QApplication>(Argc, Argv);
        // Device names are 8-bit text in the character set of the user's locale.
        std::setlocale(LC_CTYPE, "");
        AccessibilityActive = QAccessible::isActive();
        // One for the process, installed once and never removed nor destroyed: at the
        // process's exit Qt may still tell its observers after the statics of this file
        // and Qt's own list have ended.
        if (!Watch) {
            Watch = new AccessibilityWatch;
            QAccessible::installActivationObserver(Watch);
            QAccessible::installFactory(FormAccessible);
        }
    }
    ~QtWidgetset() override = default;

    void CreateHandle(TControl &Control) override
    {
        QWidget *Parent = ParentWidget(Control);
        QWidget *Widget = nullptr;
        switch (Control.Kind()) {
        case TControlKind::Form: {
            auto &Form = static_cast<TForm &>(Control);
            Widget = new QtForm(Form, Form.Owner() ? NativeWidget(*Form.Owner()) : nullptr);
            break;
        }
        case TControlKind::Panel:
            Widget = new QFrame(Parent);
            break;
        case TControlKind::Label:
            Widget = new QLabel(Parent);
            // A label shows its caption as it stands, as on every widgetset; Qt would
            // otherwise look at every new readout for markup.
            static_cast<QLabel *>(Widget)->setTextFormat(Qt::PlainText);
            break;
        case TControlKind::TrackBar:
            Widget = new QtTrackBar(static_cast<TTrackBar &>(Control), Parent);
            break;
        case TControlKind::ListBox: {
            auto *List = new QListWidget(Parent);
            auto &Box = static_cast<TListBox &>(Control);
            List->setSelectionMode(QAbstractItemView::SingleSelection);
            QObject::connect(List, &QListWidget::itemSelectionChanged, List, [List, &Box] {
                const QList<QListWidgetItem *> Selected = List->selectedItems();
                Box.UserSelected(Selected.isEmpty() ? -1 : List->row(Selected.first()));
            });
            QObject::connect(List, &QListWidget::itemDoubleClicked, List,
                             [List, &Box](QListWidgetItem *Item) { Box.UserDoubleClicked(List->row(Item)); });
            Widget = List;
            break;
        }
        case TControlKind::Memo: {
            auto *Memo = new QPlainTextEdit(Parent);
            auto &Box = static_cast<TMemo &>(Control);
            Memo->setTabChangesFocus(true);
            Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            QObject::connect(Memo, &QPlainTextEdit::textChanged, Memo,
                             [Memo, &Box] { Box.UserEdited(FromQt(Memo->toPlainText())); });
            Widget = Memo;
            break;
        }
        case TControlKind::Button: {
            auto *Button = new QPushButton(Parent);
            auto &Control_ = static_cast<TButton &>(Control);
            QObject::connect(Button, &QPushButton::clicked, Button, [&Control_] { Control_.UserClicked(); });
            Widget = Button;
            break;
        }
        }
        Control.SetHandle(Widget);
        Widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void *>(&Control)));
        for (TProperty Property : PropertiesOf(Control.Kind())) PropertyChanged(Control, Property);
        // A child made after its parent was shown shows with it.
        if (Control.Kind() != TControlKind::Form && Parent && Parent->isVisible()) Widget->show();
    }

    void DestroyHandle(TControl &Control) override
    {
        QWidget *Widget = NativeWidget(Control);
        Control.SetHandle(nullptr);
        delete Widget;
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
        case TProperty::AccessibleName:
            Widget->setAccessibleName(AccessibleNameOf(Control));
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
        case TProperty::Items:
            ApplyItems(static_cast<TListBox &>(Control), static_cast<QListWidget *>(Widget));
            break;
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
            // Rows keep their own widths, so the list scrolls sideways as far as its
            // longest row reaches.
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
            if (!Font.Name.empty() && Font.Height > 0) Widget->setFont(DesignFont(Font));
            break;
        }
        case TProperty::Constraints: {
            const auto &Form = static_cast<TForm &>(Control);
            Widget->setMinimumSize(Form.MinClientWidth(), Form.MinClientHeight());
            break;
        }
        }
    }

    void Run() override { QApplication::exec(); }
    void Quit() override { QCoreApplication::quit(); }

    void RunModal(TForm &Form) override
    {
        auto *Window = As<QtForm>(Form);
        QEventLoop Loop;
        Window->ModalLoop = &Loop;
        if (Form.ModalResult() == TModalResult::None) Loop.exec(QEventLoop::DialogExec);
        Window->ModalLoop = nullptr;
    }
    void EndModal(TForm &Form) override
    {
        if (auto *Window = As<QtForm>(Form); Window && Window->ModalLoop) Window->ModalLoop->exit();
    }

    void Beep() override { QApplication::beep(); }
    TString DecimalSeparator() override { return FromQt(QLocale::system().decimalPoint()); }
    TString FromSystemCodePage(std::string_view Bytes) override;
    void SetApplicationId(TStringView Id) override { QGuiApplication::setDesktopFileName(ToQt(Id)); }

private:
    // What a new native control is given, in this order.
    static std::span<const TProperty> PropertiesOf(TControlKind Kind)
    {
        using P = TProperty;
        static constexpr P Form[] = {P::Caption, P::Font, P::Constraints, P::Bounds};
        static constexpr P Panel[] = {P::Bevel, P::Bounds};
        static constexpr P Label[] = {P::TextLayout, P::AccessibleDescription, P::Caption, P::Bounds};
        static constexpr P TrackBar[] = {P::Range, P::PageSize, P::Frequency, P::ThumbLength, P::Bounds};
        static constexpr P ListBox[] = {P::ItemHeight, P::Items, P::ItemIndex, P::Bounds};
        static constexpr P Memo[] = {P::WordWrap, P::ScrollBars, P::Caption, P::Bounds};
        static constexpr P Button[] = {P::Caption, P::Default, P::Bounds};
        switch (Kind) {
        case TControlKind::Form:
            return Form;
        case TControlKind::Panel:
            return Panel;
        case TControlKind::Label:
            return Label;
        case TControlKind::TrackBar:
            return TrackBar;
        case TControlKind::ListBox:
            return ListBox;
        case TControlKind::Memo:
            return Memo;
        case TControlKind::Button:
            return Button;
        }
        return {};
    }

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
        case TControlKind::Memo: {
            auto *Memo = static_cast<QPlainTextEdit *>(Widget);
            const QString Text = ToQt(static_cast<TMemo &>(Control).Text());
            if (Memo->toPlainText() != Text) Memo->setPlainText(Text);
            break;
        }
        default:
            break;
        }
    }

    // A label is read by its text unless it has a name of its own. Qt tells assistive
    // technology of every change of a name, a description or an unnamed label's text,
    // at a cost of its own even when nothing listens; a readout changes at every slider
    // move, so while no assistive technology is active the texts wait, and the labels
    // carry their description as their name, which keeps them quiet, until one comes.
    static QString AccessibleNameOf(const TControl &Control)
    {
        if (Control.Kind() != TControlKind::Label || !Control.AccessibleName().empty())
            return ToQt(Control.AccessibleName());
        if (AccessibilityActive) return ToQt(static_cast<const TLabel &>(Control).Caption());
        const QString Quiet = ToQt(Control.AccessibleDescription());
        return Quiet.isEmpty() ? QStringLiteral(" ") : Quiet;
    }
    static void ApplyAccessibleTexts(TControl &Control, QWidget *Widget)
    {
        Widget->setAccessibleName(AccessibleNameOf(Control));
        Widget->setAccessibleDescription(ToQt(Control.AccessibleDescription()));
    }
    static void ApplyAccessibleDescription(TControl &Control, QWidget *Widget)
    {
        if (!AccessibilityActive && Control.Kind() == TControlKind::TrackBar) return;
        ApplyAccessibleTexts(Control, Widget);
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
    static inline AccessibilityWatch *Watch = nullptr;

    // Rows are only ever appended or all cleared; anything else is rebuilt.
    static void ApplyItems(const TListBox &Box, QListWidget *List)
    {
        const std::vector<TString> &Rows = Box.Items();
        const auto Have = static_cast<std::size_t>(List->count());
        if (Have > Rows.size()) List->clear();
        for (auto Row = static_cast<std::size_t>(List->count()); Row < Rows.size(); ++Row)
            List->addItem(ToQt(Rows[Row]));
    }

    std::unique_ptr<QApplication> OwnApplication;
};

// Bytes that are no text in the code page, or a sequence cut off at the end, each
// become U+FFFD, and the conversion goes on after them.
TString QtWidgetset::FromSystemCodePage(std::string_view Bytes)
{
    const char *Codeset = nl_langinfo(CODESET);
    if (std::string_view(Codeset) == "UTF-8")
        return FromQt(QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    TString Text;
    // char16_t in the machine's own byte order
    constexpr const char *Utf16 = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? "UTF-16BE" : "UTF-16LE";
    iconv_t Converter = iconv_open(Utf16, Codeset);
    if (Converter == reinterpret_cast<iconv_t>(-1)) {
        for (const char Byte : Bytes)
            Text.push_back(static_cast<unsigned char>(Byte) < 0x80 ? static_cast<char16_t>(Byte) : u'\uFFFD');
        return Text;
    }
    char *In = const_cast<char *>(Bytes.data());
    std::size_t InLeft = Bytes.size();
    char16_t Buffer[256];
    while (InLeft > 0) {
        char *Out = reinterpret_cast<char *>(Buffer);
        std::size_t OutLeft = sizeof Buffer;
        const std::size_t Done = iconv(Converter, &In, &InLeft, &Out, &OutLeft);
        Text.append(Buffer, static_cast<std::size_t>(reinterpret_cast<char16_t *>(Out) - Buffer));
        if (Done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            Text.push_back(u'\uFFFD');
            ++In;
            --InLeft;
            iconv(Converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(Converter);
    return Text;
}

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
