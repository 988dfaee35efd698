// The control window's layout at its designed size and after resizing, its tab
// order, keyboard use and the names a screen reader reads.
#include "control/MainUnit.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <QAccessible>
#include <QLabel>
#include <QScreen>

#include <memory>

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Form.reset(); }
    void geometry_data();
    void geometry();
    void tabOrder();
    void sliderByKeysAlone();
    void accessibleNames();
    void smallestSize();

private:
    std::unique_ptr<TMainForm> Form;
};

void LayoutTest::initTestCase()
{
    bremmel::sim::SetBoardList(std::nullopt);
    Form = std::make_unique<TMainForm>();
    Form->Show();
    QWidget *Window = Native(Form.get());
    QVERIFY(QTest::qWaitForWindowExposed(Window));
    // First shown centred on its screen, whatever the screen's size, give or take the
    // platform's window frame (two pixels offscreen).
    const QPoint Offset = Window->geometry().center() - Window->screen()->availableGeometry().center();
    QVERIFY2(qAbs(Offset.x()) <= 2 && qAbs(Offset.y()) <= 2,
             qPrintable(QStringLiteral("off by %1,%2").arg(Offset.x()).arg(Offset.y())));
}

void LayoutTest::geometry_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addRow("designed") << QSize(971, 686);
    QTest::addRow("larger") << QSize(1200, 900);
    QTest::addRow("smaller") << QSize(800, 600);
}

void LayoutTest::geometry()
{
    QFETCH(QSize, client);
    // Resized as the user would resize it: the native window first.
    Native(Form.get())->resize(client);
    QTRY_COMPARE(Native(Form.get())->size(), client);
    QCOMPARE(QSize(Form->Width(), Form->Height()), client);
    auto geometry = [](const TControl *Control) {
        // What Qt shows is what the toolkit laid out.
        const QRect Shown = Native(Control)->geometry();
        return Shown == BoundsOf(Control) ? Shown : QRect();
    };
    const int Height = client.height() - 16;  // Panel15 and Memo1 keep 8 pixels above and below

    QCOMPARE(geometry(Form->Panel15), QRect(0, 8, 465, Height));
    QCOMPARE(geometry(Form->Memo1), QRect(471, 8, client.width() - 8 - 471, Height));

    // Inside Panel15's one-pixel bevel: the pulse rows from the top, the rest from the bottom.
    const QList<TPanel *> Top{Form->Panel1, Form->Panel2, Form->Panel3, Form->Panel4,
                              Form->Panel5, Form->Panel6, Form->Panel7, Form->Panel8};
    for (int Row = 0; Row < Top.size(); ++Row) QCOMPARE(geometry(Top[Row]), QRect(1, 1 + 32 * Row, 463, 32));
    const int Bottom = Height - 1;  // one past the last row inside the bevel
    QCOMPARE(geometry(Form->Panel14), QRect(1, Bottom - 32, 463, 32));
    QCOMPARE(geometry(Form->Panel13), QRect(1, Bottom - 64, 463, 32));
    QCOMPARE(geometry(Form->Label1), QRect(1, Bottom - 77, 463, 13));
    QCOMPARE(geometry(Form->Panel12), QRect(1, Bottom - 109, 463, 32));
    QCOMPARE(geometry(Form->Panel11), QRect(1, Bottom - 141, 463, 32));
    QCOMPARE(geometry(Form->Panel10), QRect(1, Bottom - 173, 463, 32));
    QCOMPARE(geometry(Form->Panel9), QRect(1, Bottom - 205, 463, 32));
    QCOMPARE(geometry(Form->Label2), QRect(1, Bottom - 218, 463, 13));

    // A row: the label on the left, the slider filling the rest, inside a 4-pixel border.
    QCOMPARE(geometry(Form->PulseOutLabel9), QRect(4, 4, 120, 24));
    QCOMPARE(geometry(Form->PulseOutTrack9), QRect(124, 4, 335, 24));
    // The labels are wide enough for their longest texts.
    for (TLabel *Label : {Form->PulseOutLabel9, Form->PulseOutLabel10}) {
        const QLabel *Shown = Native<QLabel>(Label);
        QVERIFY2(Shown->fontMetrics().horizontalAdvance(Shown->text()) <= Shown->width(), qPrintable(Shown->text()));
    }
}

void LayoutTest::tabOrder()
{
    QList<QWidget *> Expected;
    for (int Tag : {1, 2, 3, 4, 5, 6, 7, 8, 14, 13, 12, 11, 10, 9}) Expected << Native(Form->PulseOutTrack[Tag]);
    Expected << Native(Form->Memo1);

    Native(Form.get())->activateWindow();
    Expected.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> Visited{QApplication::focusWidget()};
    for (int Step = 0; Step < Expected.size(); ++Step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Visited << QApplication::focusWidget();
    }
    // Round the window and back to the first slider: the text box does not keep Tab.
    QCOMPARE(Visited, Expected + QList<QWidget *>{Expected.first()});
}

void LayoutTest::sliderByKeysAlone()
{
    bremmel::sim::RecordCalls(true);
    bremmel::sim::TakeRecordedCalls();
    TTrackBar *Track = Form->PulseOutTrack3;
    QWidget *Slider = Native(Track);
    Slider->setFocus(Qt::TabFocusReason);
    const int Start = Track->Position();
    // The keys of a Windows track bar: Right and Down up a step, Page Down up a page,
    // Page Up and Left and Up back down.
    const std::pair<Qt::Key, int> Keys[] = {{Qt::Key_Right, Start + 1}, {Qt::Key_PageDown, Start + 21},
                                            {Qt::Key_Down, Start + 22}, {Qt::Key_PageUp, Start + 2},
                                            {Qt::Key_Up, Start + 1},    {Qt::Key_Left, Start},
                                            {Qt::Key_End, 200},         {Qt::Key_Home, 0}};
    for (const auto &[Key, Position] : Keys) {
        QTest::keyClick(Slider, Key);
        QCOMPARE(Track->Position(), Position);
    }
    QTest::keyClick(Slider, Qt::Key_End);
    QCOMPARE(Form->PulseOutLabel3->Caption(), QStringLiteral("CTR3: 100%"));
    // Each key that moved the slider reprogrammed its counter once.
    QCOMPARE(bremmel::sim::TakeRecordedCalls().size(), std::size(Keys) + 1);
    bremmel::sim::RecordCalls(false);
}

// A screen reader reads a label's readout as its name, with the channel as its
// description, and a slider by its channel, with the readout as its description.
void LayoutTest::accessibleNames()
{
    auto Read = [](const TControl *Control, QAccessible::Text What) {
        return QAccessible::queryAccessibleInterface(Native(Control))->text(What);
    };
    // A move made before the screen reader came is read as well as one made after.
    Form->PulseOutTrack10->SetPosition(3);
    Form->PulseOutTrack10->SetPosition(2);
    QAccessible::setActive(true);  // as when a screen reader connects
    Form->PulseOutTrack3->SetPosition(1);
    QCOMPARE(Read(Form->PulseOutTrack3, QAccessible::Name), QStringLiteral("Channel 3 duty"));
    QCOMPARE(Read(Form->PulseOutTrack3, QAccessible::Description), QStringLiteral("CTR3: 0.5%"));
    QCOMPARE(Read(Form->PulseOutLabel3, QAccessible::Name), QStringLiteral("CTR3: 0.5%"));
    QCOMPARE(Read(Form->PulseOutLabel3, QAccessible::Description), QStringLiteral("Channel 3 duty cycle"));
    QCOMPARE(Read(Form->PulseOutTrack13, QAccessible::Name), QStringLiteral("Channel 13 duty"));
    QCOMPARE(Read(Form->PulseOutTrack10, QAccessible::Name), QStringLiteral("Channel 10 frequency divisor"));
    QCOMPARE(Read(Form->PulseOutTrack10, QAccessible::Description), QStringLiteral("CTR10: 5000000.00 Hz"));
    QCOMPARE(Read(Form->PulseOutLabel10, QAccessible::Name), QStringLiteral("CTR10: 5000000.00 Hz"));
    QCOMPARE(Read(Form->PulseOutLabel10, QAccessible::Description), QStringLiteral("Channel 10 frequency"));
    QCOMPARE(Read(Form->Label1, QAccessible::Name), QStringLiteral("spare counters"));
    QCOMPARE(Read(Form->PulseOutLabel13, QAccessible::Name), QString());
    QAccessible::setActive(false);
}

// The window goes no smaller than where the two stacks of Panel15 meet.
void LayoutTest::smallestSize()
{
    QWidget *Window = Native(Form.get());
    QCOMPARE(Window->minimumSize(), QSize(479, 492));
    Window->resize(400, 300);
    QTRY_COMPARE(Window->size(), QSize(479, 492));
    QCOMPARE(BoundsOf(Form->Panel8).bottom() + 1, BoundsOf(Form->Label2).top());
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
