// The paint box and the timer on the Qt widgetset, offscreen: the picture a paint box
// paints, read back pixel by pixel, painted only when asked, and a timer that ticks
// and stops; what a screen reader is told to say.
#include "platform/Forms.h"
#include "platform/qt/QtWidgetset.h"

#include <QAccessible>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QtTest>

class QtWidgetsetTest : public QObject {
    Q_OBJECT

private slots:
    void paintBoxPicture();
    void paintBoxPaintsOnlyWhenInvalidated();
    void timerTicksAndStops();
    void formKeys();
    void dialogKeysOnceInAModalRun_data();
    void dialogKeysOnceInAModalRun();
    void announcements();
};

namespace {

constexpr TColor Black{0, 0, 0}, Green{0, 200, 0}, Red{220, 0, 0}, Grey{40, 40, 40};

QRgb Rgb(TColor Color)
{
    return qRgb(Color.R, Color.G, Color.B);
}

// A form with one paint box that draws a trace: a filled block, a step line and a
// text, on a dark background.
struct Scene {
    TForm Form;
    TPaintBox *Box = new TPaintBox(&Form);
    int Paints = 0;

    Scene()
    {
        Form.SetClientSize(120, 80);
        Box->SetBounds(10, 10, 100, 60);
        Box->SetColor(Grey);
        Box->OnPaint = [this](TObject *, TCanvas &Canvas) {
            ++Paints;
            Canvas.FillRect({5, 5, 10, 10}, Red);
            const TPoint Step[] = {{20, 40}, {40, 40}, {40, 20}, {60, 20}};
            Canvas.Polyline(Step, Green);
            Canvas.TextAt(62, 30, u"OUT3", Black);
        };
    }
};

}  // namespace

void QtWidgetsetTest::paintBoxPicture()
{
    Scene S;
    S.Form.Show();
    const QImage Picture = NativeWidget(*S.Box)->grab().toImage();
    QCOMPARE(Picture.size(), QSize(100, 60));
    QCOMPARE(Picture.pixel(0, 0), Rgb(Grey));
    QCOMPARE(Picture.pixel(5, 5), Rgb(Red));
    QCOMPARE(Picture.pixel(14, 14), Rgb(Red));
    QCOMPARE(Picture.pixel(15, 15), Rgb(Grey));
    // The line takes in its corners and both its ends.
    for (const QPoint On : {QPoint(20, 40), QPoint(30, 40), QPoint(40, 40), QPoint(40, 30), QPoint(60, 20)})
        QCOMPARE(Picture.pixel(On), Rgb(Green));
    QCOMPARE(Picture.pixel(30, 39), Rgb(Grey));
    // The text is drawn below and to the right of its corner, in its colour.
    bool Dark = false;
    for (int X = 62; X < 100; ++X)
        for (int Y = 30; Y < 50; ++Y) Dark = Dark || Picture.pixel(X, Y) == Rgb(Black);
    QVERIFY(Dark);
    for (int X = 0; X < 62; ++X) QVERIFY(Picture.pixel(X, 29) != Rgb(Black));
}

// Nothing is painted again unless the program asks; several requests before the next
// paint make one paint.
void QtWidgetsetTest::paintBoxPaintsOnlyWhenInvalidated()
{
    Scene S;
    S.Form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(NativeWidget(S.Form)));
    QTRY_VERIFY(S.Paints > 0);
    QTest::qWait(100);
    const int Shown = S.Paints;
    QTest::qWait(200);
    QCOMPARE(S.Paints, Shown);
    S.Box->Invalidate();
    S.Box->Invalidate();
    S.Box->Invalidate();
    QTRY_COMPARE(S.Paints, Shown + 1);
    QTest::qWait(100);
    QCOMPARE(S.Paints, Shown + 1);
    S.Box->SetColor(Black);
    QTRY_COMPARE(S.Paints, Shown + 2);
    QCOMPARE(NativeWidget(*S.Box)->grab().toImage().pixel(0, 0), Rgb(Black));
}

// A timer ticks while enabled, on a form that is not even shown, and not once after
// it is stopped; a new interval takes effect.
void QtWidgetsetTest::timerTicksAndStops()
{
    TForm Form;
    auto *Timer = new TTimer(&Form);
    int Ticks = 0;
    Timer->OnTimer = [&](TObject *Sender) {
        QCOMPARE(Sender, static_cast<TObject *>(Timer));
        ++Ticks;
    };
    Timer->SetInterval(10);
    QTRY_VERIFY(Ticks >= 3);
    Timer->SetEnabled(false);
    const int Stopped = Ticks;
    QTest::qWait(100);
    QCOMPARE(Ticks, Stopped);
    Timer->SetInterval(0);
    Timer->SetEnabled(true);
    QTest::qWait(100);
    QCOMPARE(Ticks, Stopped);
    Timer->SetInterval(20);
    QTRY_VERIFY(Ticks >= Stopped + 2);
}

// The form's keys reach it before the focused button; a form that takes none leaves
// Space to the button.
void QtWidgetsetTest::formKeys()
{
    TForm Form;
    auto *Button = new TButton(&Form);
    Button->SetBounds(8, 8, 80, 25);
    int Clicks = 0;
    Button->OnClick = [&](TObject *) { ++Clicks; };
    Form.Show();
    QWidget *Native = NativeWidget(*Button);
    Native->setFocus();
    QTest::keyClick(Native, Qt::Key_Space);
    QCOMPARE(Clicks, 1);
    std::vector<TForm::TKey> Keys;
    Form.OnKey = [&](TForm::TKey Key) {
        Keys.push_back(Key);
        return true;
    };
    QTest::keyClick(Native, Qt::Key_Space);
    QTest::keyClick(Native, Qt::Key_Plus);
    QTest::keyClick(Native, Qt::Key_Minus);
    QTest::keyClick(Native, Qt::Key_A);
    QCOMPARE(Clicks, 1);
    QVERIFY((Keys == std::vector{TForm::TKey::Space, TForm::TKey::Plus, TForm::TKey::Minus}));
}

// In a modal run Enter on the list box clicks the default button once, not again as
// the list box hands the key on to the window; on the other button it clicks that
// button; Escape ends the run with Cancel and clicks nothing.
void QtWidgetsetTest::dialogKeysOnceInAModalRun_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("onList");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("otherClicks");
    QTest::addRow("Enter on the list box") << int(Qt::Key_Return) << true << int(TModalResult::Ok) << 1 << 0;
    QTest::addRow("keypad Enter on the list box") << int(Qt::Key_Enter) << true << int(TModalResult::Ok) << 1 << 0;
    QTest::addRow("Enter on the other button") << int(Qt::Key_Return) << false << int(TModalResult::Cancel) << 0 << 1;
    QTest::addRow("Escape on the list box") << int(Qt::Key_Escape) << true << int(TModalResult::Cancel) << 0 << 0;
}

void QtWidgetsetTest::dialogKeysOnceInAModalRun()
{
    QFETCH(int, key);
    QFETCH(bool, onList);
    QFETCH(int, result);
    QFETCH(int, clicks);
    QFETCH(int, otherClicks);
    TForm Owner;
    TForm Dialog(&Owner);
    Dialog.SetClientSize(200, 120);
    auto *List = new TListBox(&Dialog);
    List->SetBounds(8, 8, 100, 80);
    List->AddItem(u"2: Bench meter");
    List->SetItemIndex(0);
    auto *Go = new TButton(&Dialog);
    Go->SetBounds(120, 8, 73, 25);
    Go->SetDefault(true);
    auto *Other = new TButton(&Dialog);
    Other->SetBounds(120, 40, 73, 25);
    int Clicks = 0, OtherClicks = 0;
    Go->OnClick = [&](TObject *) {
        ++Clicks;
        Dialog.SetModalResult(TModalResult::Ok);
    };
    Other->OnClick = [&](TObject *) {
        ++OtherClicks;
        Dialog.SetModalResult(TModalResult::Cancel);
    };
    // The key comes once the run's own loop runs; a key that did not end the run
    // leaves it to end here, so that the test never hangs (with no click counted).
    QTimer::singleShot(0, [&] {
        QWidget *Target = NativeWidget(onList ? static_cast<TControl &>(*List) : *Other);
        Target->setFocus();
        QTest::keyClick(Target, static_cast<Qt::Key>(key));
        if (Dialog.ModalResult() == TModalResult::None) Dialog.SetModalResult(TModalResult::Ok);
    });
    QCOMPARE(int(Dialog.ShowModal()), result);
    QCOMPARE(Clicks, clicks);
    QCOMPARE(OtherClicks, otherClicks);
}

// A changed description is said where the user is: a track bar's when the user moved
// it (not the program), a label's that Tab stops at while it has the focus (a label
// with a name of its own); nothing for another control. What is said is the window's
// status line to assistive technology: its last child, a status bar, holds a
// notification that shows with each new text. (Offscreen, Qt sends no event: Orca's
// test hears each one said once.)
void QtWidgetsetTest::announcements()
{
    TForm Form;
    Form.SetClientSize(240, 100);
    auto *Track = new TTrackBar(&Form);
    Track->SetBounds(8, 8, 200, 30);
    Track->SetRange(0, 10);
    Track->OnChange = [Track](TObject *) {
        Track->SetAccessibleDescription(u"at " + TString(1, char16_t(u'0' + Track->Position() / 2)));
    };
    auto *Row = new TLabel(&Form);
    Row->SetBounds(8, 40, 200, 20);
    Row->SetCaption(u"CTR3: mode 1");
    Row->SetAccessibleName(u"CTR3: mode 1");
    Row->SetAccessibleDescription(u"OUT3: held low");
    auto *Plain = new TLabel(&Form);
    Plain->SetBounds(8, 60, 200, 20);
    Plain->SetCaption(u"plain");
    QAccessible::setActive(true);  // as when a screen reader connects
    Form.Show();
    QWidget *Window = NativeWidget(Form);
    QVERIFY(QTest::qWaitForWindowActive(Window));

    QAccessibleInterface *Frame = QAccessible::queryAccessibleInterface(Window);
    QAccessibleInterface *Status = Frame->child(Frame->childCount() - 1);
    QCOMPARE(Status->role(), QAccessible::StatusBar);
    QCOMPARE(Frame->indexOfChild(Status), Frame->childCount() - 1);
    QAccessibleInterface *Note = Status->child(0);
    QCOMPARE(Note->role(), QAccessible::Notification);
    QCOMPARE(Note->parent(), Status);
    const auto Said = [Note] { return Note->text(QAccessible::Name); };

    QWidget *Slider = NativeWidget(*Track);
    Slider->setFocus();
    QTest::keyClick(Slider, Qt::Key_Right);
    QTest::keyClick(Slider, Qt::Key_Right);
    QCOMPARE(Said(), QStringLiteral("at 1"));
    QTest::keyClick(Slider, Qt::Key_Home);
    QCOMPARE(Said(), QStringLiteral("at 0"));
    // The mouse's wheel moves it too.
    const QPointF At(10, 10);
    QWheelEvent Wheel(At, Slider->mapToGlobal(At), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(Slider, &Wheel);
    QVERIFY(Track->Position() > 1);
    QCOMPARE(Said(), QStringLiteral("at %1").arg(Track->Position() / 2));
    QTest::keyClick(Slider, Qt::Key_End);
    QCOMPARE(Said(), QStringLiteral("at 5"));

    // A label is a stop of Tab only with a name of its own; it reads its name, then
    // its description, which Orca reads of no label.
    QWidget *RowWidget = NativeWidget(*Row);
    QCOMPARE(RowWidget->focusPolicy(), Qt::TabFocus);
    QCOMPARE(NativeWidget(*Plain)->focusPolicy(), Qt::NoFocus);
    QCOMPARE(QAccessible::queryAccessibleInterface(RowWidget)->text(QAccessible::Name),
             QStringLiteral("CTR3: mode 1. OUT3: held low"));
    Row->SetAccessibleDescription(u"OUT3: 25.00 % high");  // the focus is elsewhere
    QCOMPARE(Said(), QStringLiteral("at 5"));
    QTest::keyClick(Slider, Qt::Key_Tab);
    QVERIFY(RowWidget->hasFocus());
    Track->SetPosition(6);  // the program's move, away from the focus
    QVERIFY(Track->AccessibleDescription() == u"at 3");
    QCOMPARE(Said(), QStringLiteral("at 5"));
    Row->SetAccessibleDescription(u"OUT3: 30.00 % high");
    QCOMPARE(Said(), QStringLiteral("OUT3: 30.00 % high"));
    QCOMPARE(QAccessible::queryAccessibleInterface(RowWidget)->text(QAccessible::Name),
             QStringLiteral("CTR3: mode 1. OUT3: 30.00 % high"));
    Plain->SetAccessibleDescription(u"not in focus");
    QCOMPARE(Said(), QStringLiteral("OUT3: 30.00 % high"));
    QAccessible::setActive(false);
}

QTEST_MAIN(QtWidgetsetTest)
#include "tst_qt_widgetset.moc"
