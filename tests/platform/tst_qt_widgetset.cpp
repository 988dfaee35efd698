// The paint box and the timer on the Qt widgetset, offscreen: the picture a paint box
// paints, read back pixel by pixel, painted only when asked, and a timer that ticks
// and stops.
#include "platform/Forms.h"
#include "platform/qt/QtWidgetset.h"

#include <QImage>
#include <QWidget>
#include <QtTest>

class QtWidgetsetTest : public QObject {
    Q_OBJECT

private slots:
    void paintBoxPicture();
    void paintBoxPaintsOnlyWhenInvalidated();
    void timerTicksAndStops();
    void formKeys();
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

QTEST_MAIN(QtWidgetsetTest)
#include "tst_qt_widgetset.moc"
