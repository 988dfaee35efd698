// The selection dialog over the simulated library: the rows, the status text, which
// rows Go accepts, and a redetection after a board was plugged in.
#include "selection/DetectUnit.h"
#include "simulator/Simulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList Rows(const TDetectForm &Dialog)
{
    QStringList Texts;
    for (int Row = 0; Row < Dialog.DeviceList->Count(); ++Row) Texts << Dialog.DeviceList->Item(Row);
    return Texts;
}

QStringList EmptyRows()
{
    QStringList Texts;
    for (int Row = 0; Row < 8; ++Row) Texts << QStringLiteral("%1: <no device at this index>").arg(Row);
    return Texts;
}

QString Compatible()
{
    QString Flags;
    for (bool Flag : DeviceCompatible) Flags += Flag ? QLatin1Char('1') : QLatin1Char('0');
    return Flags;
}

const QString Found = QStringLiteral("Select the device you want to work with and click Go.");
const QString NotFound = QStringLiteral("No compatible devices found; your device may not be installed, or may not "
                                        "be installed properly. Click Redetect to check again.");

}  // namespace

class DetectTest : public QObject {
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void redetectAfterPluggingIn();
    void layout_data();
    void layout();
    void tabOrder();
};

void DetectTest::detection_data()
{
    QTest::addColumn<QString>("boards");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("compatible");
    QTest::addColumn<int>("goRow");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("mask 0") << QString() << EmptyRows() << NotFound << "00000000" << 0 << false;
    QStringList Three = EmptyRows();
    Three[3] = QStringLiteral("3: Korvalt");
    QTest::addRow("compatible board at 3") << "3:0x8020:Korvalt" << Three << Found << "00010000" << 3 << true;
    QTest::addRow("compatible board at 3, Go on empty row 0")
        << "3:0x8020:Korvalt" << Three << Found << "00010000" << 0 << false;
    QStringList Two = EmptyRows();
    Two[2] = QStringLiteral("2: Bench meter <not for this sample>");
    QTest::addRow("foreign board at 2") << "2:0x1234:Bench meter" << Two << NotFound << "00000000" << 2 << false;
    QTest::addRow("boards only above 7") << "9:0x8020:Korvalt;31:0x8020:Korvalt" << EmptyRows() << NotFound
                                         << "00000000" << 0 << false;
    QStringList Named = EmptyRows();
    Named[0] = QStringLiteral("0: Zähler (Labor)");
    Named[7] = QStringLiteral("7: ");
    QTest::addRow("8-bit name, empty name")
        << "0:0x8020:Z\xC3\xA4hler (Labor);7:0x8020:" << Named << Found << "10000001" << 7 << true;
}

void DetectTest::detection()
{
    QFETCH(QString, boards);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);
    QFETCH(QString, compatible);
    QFETCH(int, goRow);
    QFETCH(bool, accepted);

    bremmel::sim::SetBoardList(boards.toStdString());
    TDetectForm Dialog(nullptr);
    QCOMPARE(Rows(Dialog), rows);
    QCOMPARE(Dialog.StatusMemo->Text(), status);
    QCOMPARE(Compatible(), compatible);
    QCOMPARE(Dialog.DeviceList->ItemIndex(), 0);

    const int Beeps = MessageBeepCount();
    Dialog.DeviceList->SetItemIndex(goRow);
    Dialog.GoButton->Click();
    QCOMPARE(Dialog.ModalResult(), accepted ? TModalResult::Ok : TModalResult::None);
    QCOMPARE(MessageBeepCount() - Beeps, accepted ? 0 : 1);
    QCOMPARE(Dialog.DeviceIndex, accepted ? quint32(goRow) : 0u);
}

void DetectTest::redetectAfterPluggingIn()
{
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("boards"));
    auto Plug = [&](const QByteArray &Text) {
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Text);
    };
    Plug("# nothing plugged in yet\n");
    bremmel::sim::SetBoardList("@" + Path.toStdString());
    TDetectForm Dialog(nullptr);
    QCOMPARE(Rows(Dialog), EmptyRows());
    const int Beeps = MessageBeepCount();
    Dialog.GoButton->Click();
    QCOMPARE(MessageBeepCount(), Beeps + 1);

    Plug("6:0x8020:Korvalt\n");
    Dialog.DetectButton->Click();
    QStringList Six = EmptyRows();
    Six[6] = QStringLiteral("6: Korvalt");
    QCOMPARE(Rows(Dialog), Six);
    QCOMPARE(Dialog.StatusMemo->Text(), Found);
    QCOMPARE(Compatible(), QStringLiteral("00000010"));
    // Nothing is selected after a redetection, and Go refuses until a row is.
    QCOMPARE(Dialog.DeviceList->ItemIndex(), -1);
    Dialog.GoButton->Click();
    QCOMPARE(MessageBeepCount(), Beeps + 2);
    QCOMPARE(Dialog.ModalResult(), TModalResult::None);

    QTest::mouseClick(Dialog.DeviceList->viewport(), Qt::LeftButton, {},
                      Dialog.DeviceList->visualItemRect(Dialog.DeviceList->item(6)).center());
    QCOMPARE(Dialog.DeviceList->ItemIndex(), 6);
    Dialog.GoButton->Click();
    QCOMPARE(Dialog.ModalResult(), TModalResult::Ok);
    QCOMPARE(Dialog.DeviceIndex, 6u);
    QCOMPARE(MessageBeepCount(), Beeps + 2);
}

void DetectTest::layout_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addRow("designed") << QSize(249, 157);
    QTest::addRow("larger") << QSize(400, 300);
}

void DetectTest::layout()
{
    QFETCH(QSize, client);
    bremmel::sim::SetBoardList(std::nullopt);
    TDetectForm Dialog(nullptr);
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    Dialog.resize(client);
    QTRY_COMPARE(Dialog.size(), client);
    const int W = client.width(), H = client.height();
    QCOMPARE(Dialog.StatusMemo->geometry(), QRect(0, H - 57, W, 57));
    QCOMPARE(Dialog.Panel1->geometry(), QRect(W - 89, 0, 89, H - 57));
    QCOMPARE(Dialog.DeviceList->geometry(), QRect(0, 0, W - 89, H - 57));
    QCOMPARE(Dialog.GoButton->geometry(), QRect(8, 8, 73, 25));
    QCOMPARE(Dialog.DetectButton->geometry(), QRect(8, 40, 73, 25));
    QCOMPARE(Dialog.DeviceList->visualItemRect(Dialog.DeviceList->item(1)).height(), 13);
}

void DetectTest::tabOrder()
{
    bremmel::sim::SetBoardList(std::nullopt);
    TDetectForm Dialog(nullptr);
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    Dialog.GoButton->setFocus(Qt::TabFocusReason);
    QList<QWidget *> Visited{QApplication::focusWidget()};
    for (int Step = 0; Step < 4; ++Step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Visited << QApplication::focusWidget();
    }
    QCOMPARE(Visited, (QList<QWidget *>{Dialog.GoButton, Dialog.DetectButton, Dialog.DeviceList, Dialog.StatusMemo,
                                        Dialog.GoButton}));
    // By keys alone: down the list to row 0's neighbour and back, then Go with the space bar.
    Dialog.DeviceList->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Dialog.DeviceList, Qt::Key_Down);
    QCOMPARE(Dialog.DeviceList->ItemIndex(), 1);
    QTest::keyClick(Dialog.DeviceList, Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Dialog.GoButton);
    QTest::keyClick(Dialog.GoButton, Qt::Key_Space);
    QCOMPARE(Dialog.ModalResult(), TModalResult::Ok);
    QCOMPARE(Dialog.DeviceIndex, 0u);
}

QTEST_MAIN(DetectTest)
#include "tst_detect.moc"
