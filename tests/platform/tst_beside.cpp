// Where a window opened beside another program's goes: beside it where the work area
// holds it, narrower or lower down to its smallest where the room is less, within the
// work area against an edge, at its smallest width or height, covering as little of
// the other as it can, where there is none.
#include "platform/Beside.h"

#include <QtTest>

// Lets the meta-type system carry a TRect, as the table's columns and QFETCH pass it from
// place_data to place.
Q_DECLARE_METATYPE(TRect)

class BesideTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name: place runs once for each row that place_data adds.
    void place_data();
    void place();
};

void BesideTest::place_data()
{
    QTest::addColumn<TRect>("work");
    QTest::addColumn<TRect>("other");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<TRect>("expected");
    const QSize Scope(1102, 551);
    const TRect Wide{0, 0, 2400, 1200};

    QTest::addRow("right, level with its top")
        << Wide << TRect{100, 200, 973, 711} << Scope << TRect{1073, 200, 1102, 551};
    // The room is 1102 on both sides (2400 - 1298 on the right), so this also pins that the right
    // wins a tie.
    QTest::addRow("right, where its room is exactly the window's width")
        << Wide << TRect{1102, 200, 196, 711} << Scope << TRect{1298, 200, 1102, 551};
    QTest::addRow("left, where the right has no room")
        << Wide << TRect{1200, 200, 973, 711} << Scope << TRect{98, 200, 1102, 551};
    QTest::addRow("below, where neither side has room")
        << Wide << TRect{0, 10, 2400, 600} << Scope << TRect{0, 610, 1102, 551};
    QTest::addRow("above") << Wide << TRect{0, 640, 2400, 560} << Scope << TRect{0, 89, 1102, 551};
    // Level tops would end at 900 + 551 = 1451, past 1200, so the top moves up to 1200 - 551 =
    // 649.
    QTest::addRow("a low window's top kept within the work area")
        << Wide << TRect{100, 900, 973, 250} << Scope << TRect{1073, 649, 1102, 551};
    // The right has 714 and the left 713: one pixel decides.
    QTest::addRow("centred program: narrower on its right, down to the room")
        << Wide << TRect{713, 237, 973, 711} << Scope << TRect{1686, 237, 714, 551};
    QTest::addRow("centred program: the larger room, on its left")
        << Wide << TRect{800, 237, 973, 711} << Scope << TRect{0, 237, 800, 551};
    QTest::addRow("lower, below it, where no side holds the smallest width")
        << TRect{0, 0, 1024, 1200} << TRect{25, 0, 973, 711} << Scope << TRect{0, 711, 1102 - 78, 489};
    // At 482 wide the right edge covers 998 - 542 = 456 columns of the other, the left edge 457.
    QTest::addRow("no room: at its smallest width, on the right, over as little of it as may be")
        << TRect{0, 0, 1024, 768} << TRect{25, 0, 973, 711} << QSize(1024, 551) << TRect{542, 0, 482, 551};
    QTest::addRow("no room on a 1366 x 768 screen: at its smallest width, on the right")
        << TRect{0, 0, 1366, 768} << TRect{193, 27, 979, 713} << QSize(1108, 553) << TRect{884, 27, 482, 553};
    // At the bottom, 371 high, it covers 600 x 311 = 186600; at the right edge, 482 wide and
    // level, it would cover 382 x 500 = 191000.
    QTest::addRow("a work area left of the origin, narrower than the window: lower, below")
        << TRect{-800, 30, 800, 570} << TRect{-700, 40, 600, 500} << Scope << TRect{-800, 229, 800, 371};
}

void BesideTest::place()
{
    QFETCH(TRect, work);
    QFETCH(TRect, other);
    QFETCH(QSize, size);
    QFETCH(TRect, expected);
    // The last two arguments are the smallest width and height the window may shrink to.
    const TRect Place = PlaceBesideFrame(work, other, size.width(), size.height(), 482, 371);
    const auto Text = [](const TRect &R) {
        return QStringLiteral("%1,%2 %3x%4").arg(R.Left).arg(R.Top).arg(R.Width).arg(R.Height);
    };
    // Compared as text so that a failure prints both rectangles.
    QCOMPARE(Text(Place), Text(expected));
    // Holds for every row, whatever its expected rectangle says.
    QVERIFY(Place.Left >= work.Left && Place.Top >= work.Top && Place.Right() <= work.Right() &&
            Place.Bottom() <= work.Bottom());
}

QTEST_APPLESS_MAIN(BesideTest)
#include "tst_beside.moc"
