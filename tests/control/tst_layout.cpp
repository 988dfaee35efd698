// The control window's layout at its designed size and after resizing, its tab
// order, keyboard use and the names a screen reader reads.
#include "control/MainUnit.h"
#include "simulator/Simulator.h"

#include <QAccessible>
#include <QtTest>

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

private:
    std::unique_ptr<TMainForm> Form;
};

void LayoutTest::initTestCase()
{
    bremmel::sim::SetBoardList(std::nullopt);
    Form = std::make_unique<TMainForm>();
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    // First shown centred on its screen, whatever the screen's size, give or take the
    // platform's window frame (two pixels offscreen).
    const QPoint Offset = Form->geometry().center() - Form->screen()->availableGeometry().center();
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
    Form->resize(client);
    QTRY_COMPARE(Form->size(), client);
    const int Height = client.height() - 16;  // Panel15 and Memo1 keep 8 pixels above and below

    QCOMPARE(Form->Panel15->geometry(), QRect(0, 8, 465, Height));
    QCOMPARE(Form->Memo1->geometry(), QRect(471, 8, client.width() - 8 - 471, Height));

    // Inside Panel15's one-pixel bevel: the pulse rows from the top, the rest from the bottom.
    const QList<TPanel *> Top{Form->Panel1, Form->Panel2, Form->Panel3, Form->Panel4,
                              Form->Panel5, Form->Panel6, Form->Panel7, Form->Panel8};
    for (int Row = 0; Row < Top.size(); ++Row) QCOMPARE(Top[Row]->geometry(), QRect(1, 1 + 32 * Row, 463, 32));
    const int Bottom = Height - 1;  // one past the last row inside the bevel
    QCOMPARE(Form->Panel14->geometry(), QRect(1, Bottom - 32, 463, 32));
    QCOMPARE(Form->Panel13->geometry(), QRect(1, Bottom - 64, 463, 32));
    QCOMPARE(Form->Label1->geometry(), QRect(1, Bottom - 77, 463, 13));
    QCOMPARE(Form->Panel12->geometry(), QRect(1, Bottom - 109, 463, 32));
    QCOMPARE(Form->Panel11->geometry(), QRect(1, Bottom - 141, 463, 32));
    QCOMPARE(Form->Panel10->geometry(), QRect(1, Bottom - 173, 463, 32));
    QCOMPARE(Form->Panel9->geometry(), QRect(1, Bottom - 205, 463, 32));
    QCOMPARE(Form->Label2->geometry(), QRect(1, Bottom - 218, 463, 13));

    // A row: the label on the left, the slider filling the rest, inside a 4-pixel border.
    QCOMPARE(Form->PulseOutLabel9->geometry(), QRect(4, 4, 120, 24));
    QCOMPARE(Form->PulseOutTrack9->geometry(), QRect(124, 4, 335, 24));
    // The labels are wide enough for their longest texts.
    for (TLabel *Label : {Form->PulseOutLabel9, Form->PulseOutLabel10})
        QVERIFY2(Label->fontMetrics().horizontalAdvance(Label->Caption()) <= Label->width(),
                 qPrintable(Label->Caption()));
}

void LayoutTest::tabOrder()
{
    QList<QWidget *> Expected;
    for (int Tag : {1, 2, 3, 4, 5, 6, 7, 8, 14, 13, 12, 11, 10, 9}) Expected << Form->PulseOutTrack[Tag];
    Expected << Form->Memo1;

    Form->activateWindow();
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
    Track->setFocus(Qt::TabFocusReason);
    const int Start = Track->Position();
    QTest::keyClick(Track, Qt::Key_Right);
    QCOMPARE(Track->Position(), Start + 1);
    QTest::keyClick(Track, Qt::Key_PageUp);
    QCOMPARE(Track->Position(), Start + 1 + 20);
    QTest::keyClick(Track, Qt::Key_PageDown);
    QTest::keyClick(Track, Qt::Key_Left);
    QCOMPARE(Track->Position(), Start);
    QTest::keyClick(Track, Qt::Key_End);
    QCOMPARE(Track->Position(), 200);
    QCOMPARE(Form->PulseOutLabel3->Caption(), QStringLiteral("CTR3: 100%"));
    // Each key that moved the slider reprogrammed its counter once.
    QCOMPARE(bremmel::sim::TakeRecordedCalls().size(), 5u);
    bremmel::sim::RecordCalls(false);
}

void LayoutTest::accessibleNames()
{
    auto Name = [](QWidget *Widget) { return QAccessible::queryAccessibleInterface(Widget)->text(QAccessible::Name); };
    QCOMPARE(Name(Form->PulseOutTrack3), QStringLiteral("Channel 3 duty"));
    QCOMPARE(Name(Form->PulseOutLabel3), QStringLiteral("Channel 3 duty cycle"));
    QCOMPARE(Name(Form->PulseOutTrack13), QStringLiteral("Channel 13 duty"));
    QCOMPARE(Name(Form->PulseOutTrack10), QStringLiteral("Channel 10 frequency divisor"));
    QCOMPARE(Name(Form->PulseOutLabel10), QStringLiteral("Channel 10 frequency"));
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
