// The start-up on the simulated library: which device it settles on, the calls it
// makes in order, and the window it leaves behind. The selection dialog, when it
// opens, is driven as a user would drive it.
#include "control/MainUnit.h"
#include "device/Bremmel.h"
#include "selection/DetectUnit.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace bremmel;

namespace {

enum class UserAction { None, CloseDialog, EscapeKey, GoOnRow, EnterOnRow, DoubleClickRow };

// Acts on the selection dialog once it is up; reports whether it ever opened.
class DialogDriver {
public:
    DialogDriver(UserAction Action, int Row) : Action(Action), Row(Row)
    {
        if (Action == UserAction::None) return;
        Poll.setInterval(5);
        QObject::connect(&Poll, &QTimer::timeout, [this] { Act(); });
        Poll.start();
    }
    bool Opened = false;

private:
    void Act()
    {
        auto *Dialog = ActiveModalForm<TDetectForm>();
        if (!Dialog) return;
        Poll.stop();
        Opened = true;
        auto *List = Native<QListWidget>(Dialog->DeviceList);
        const QPoint RowCentre = List->visualItemRect(List->item(Row)).center();
        switch (Action) {
        case UserAction::None:
            break;
        case UserAction::CloseDialog:
            Native(Dialog)->close();
            break;
        case UserAction::EscapeKey:
            QTest::keyClick(List, Qt::Key_Escape);
            break;
        case UserAction::GoOnRow:
            QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, RowCentre);
            QTest::mouseClick(Native(Dialog->GoButton), Qt::LeftButton);
            break;
        case UserAction::EnterOnRow:
            // Row 0 is selected at first; the arrow keys walk down to the row.
            List->setFocus();
            for (int Step = 0; Step < Row; ++Step) QTest::keyClick(List, Qt::Key_Down);
            QTest::keyClick(List, Qt::Key_Return);
            break;
        case UserAction::DoubleClickRow:
            QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, RowCentre);
            QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, RowCentre);
            break;
        }
    }
    UserAction Action;
    int Row;
    QTimer Poll;
};

QStringList StartupCalls(const QString &Device)
{
    const QString Load = QStringLiteral("CTR_8254ModeLoad %1 0 %2 %3 %4 -> 0");
    QStringList Calls{Load.arg(Device).arg(0).arg(2).arg(200)};
    for (int Tag = 1; Tag <= 8; ++Tag) Calls << Load.arg(Device).arg(Tag).arg(1).arg(200);
    for (int Tag = 9; Tag <= 12; ++Tag) Calls << Load.arg(Device).arg(Tag).arg(3).arg(2);
    return Calls;
}

QStringList Taken()
{
    QStringList Lines;
    for (const std::string &Line : sim::TakeRecordedCalls()) Lines << QString::fromStdString(Line);
    return Lines;
}

}  // namespace

Q_DECLARE_METATYPE(UserAction)

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sim::RecordCalls(true); }
    void calls_data();
    void calls();
    void windowAfterStartup();
    void closedDialogEndsTheProgram_data();
    void closedDialogEndsTheProgram();
};

void StartupTest::calls_data()
{
    QTest::addColumn<QVariant>("boards");
    QTest::addColumn<UserAction>("action");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<quint32>("device");

    QTest::addRow("default board answers: no dialog")
        << QVariant() << UserAction::None << 0
        << QStringList{"QueryDeviceInfo 4294967293 * - - - - -> 0"} + StartupCalls("4294967293") << DefaultDeviceIndex;
    QTest::addRow("foreign board at the default: Go on row 5")
        << QVariant(QStringLiteral("2:0x1234:Bench meter;5:0x8020:Korvalt")) << UserAction::GoOnRow << 5
        << QStringList{"QueryDeviceInfo 4294967293 * - - - - -> 0", "GetDevices -> 0x00000024",
                       "QueryDeviceInfo 2 * 256 * - - -> 0", "QueryDeviceInfo 5 * 256 * - - -> 0"} +
               StartupCalls("5")
        << 5u;
    QTest::addRow("foreign board at the default: Go on row 3")
        << QVariant(QStringLiteral("1:0x8001:Scope;3:0x8020:Korvalt")) << UserAction::GoOnRow << 3
        << QStringList{"QueryDeviceInfo 4294967293 * - - - - -> 0", "GetDevices -> 0x0000000A",
                       "QueryDeviceInfo 1 * 256 * - - -> 0", "QueryDeviceInfo 3 * 256 * - - -> 0"} +
               StartupCalls("3")
        << 3u;
    QTest::addRow("foreign board at the default: Enter on row 5")
        << QVariant(QStringLiteral("2:0x1234:Bench meter;5:0x8020:Korvalt")) << UserAction::EnterOnRow << 5
        << QStringList{"QueryDeviceInfo 4294967293 * - - - - -> 0", "GetDevices -> 0x00000024",
                       "QueryDeviceInfo 2 * 256 * - - -> 0", "QueryDeviceInfo 5 * 256 * - - -> 0"} +
               StartupCalls("5")
        << 5u;
    QTest::addRow("foreign board at the default: double-click on row 3")
        << QVariant(QStringLiteral("1:0x8001:Scope;3:0x8020:Korvalt")) << UserAction::DoubleClickRow << 3
        << QStringList{"QueryDeviceInfo 4294967293 * - - - - -> 0", "GetDevices -> 0x0000000A",
                       "QueryDeviceInfo 1 * 256 * - - -> 0", "QueryDeviceInfo 3 * 256 * - - -> 0"} +
               StartupCalls("3")
        << 3u;
}

void StartupTest::calls()
{
    QFETCH(QVariant, boards);
    QFETCH(UserAction, action);
    QFETCH(int, row);
    QFETCH(QStringList, calls);
    QFETCH(quint32, device);

    sim::SetBoardList(boards.isValid() ? std::optional(boards.toString().toStdString()) : std::nullopt);
    Taken();
    DialogDriver User(action, row);
    TMainForm Form;
    QCOMPARE(User.Opened, action != UserAction::None);
    QCOMPARE(Taken(), calls);
    QCOMPARE(Form.DeviceIndex, device);
    QCOMPARE(Form.Caption(), QStringLiteral("200"));
    QVERIFY(!TApplication::Terminated());
}

void StartupTest::windowAfterStartup()
{
    sim::SetBoardList(std::nullopt);
    TMainForm Form;
    QCOMPARE(Form.TicksPerCycle, 200);
    for (int Tag = 1; Tag <= 14; ++Tag) {
        const TTrackBar *Track = Form.PulseOutTrack[Tag];
        // Label, then Min, Max, Position, PageSize, Frequency.
        const auto [Label, Range] =
            Tag <= 8    ? std::pair(QStringLiteral("CTR%1: 0%").arg(Tag), QList{0, 200, 0, 20, 2})
            : Tag <= 12 ? std::pair(QStringLiteral("CTR%1: 5000000.00 Hz").arg(Tag), QList{2, 65536, 2, 2000, 200})
                        : std::pair(QString(), QList{0, 20000, 0, 2000, 200});
        QCOMPARE(Track->Tag(), Tag);
        QCOMPARE(Form.PulseOutLabel[Tag]->Caption(), Label);
        QCOMPARE((QList{Track->Min(), Track->Max(), Track->Position(), Track->PageSize(), Track->Frequency()}), Range);
    }
    QCOMPARE(Form.PulseOutLabel[15], nullptr);
    QCOMPARE(Form.PulseOutTrack[15], nullptr);
    // The fixed texts, as the window shows them.
    QCOMPARE(Native<QLabel>(Form.Label1)->text(), QStringLiteral("spare counters"));
    QCOMPARE(Native<QLabel>(Form.Label2)->text(), QStringLiteral("FGO counters, square waves on output"));
    QCOMPARE(Native<QPlainTextEdit>(Form.Memo1)->toPlainText().split(QLatin1Char('\n')),
             (QStringList{"Korvalt demonstration/test", "CTR0 is programmed for Mode 2, ÷200 (50kHz). IN0<=10MHz.",
                          "CTR1 through CTR9 are programmed in Mode 1. INx <= 10MHz. GATEx <= OUT0",
                          "CTR 10 through 13 are programmed in Mode 3. INx <= 10MHz."}));
}

void StartupTest::closedDialogEndsTheProgram_data()
{
    QTest::addColumn<UserAction>("action");
    QTest::addRow("closed by its frame") << UserAction::CloseDialog;
    QTest::addRow("Escape") << UserAction::EscapeKey;
}

// Runs last: the terminate request stays made for the rest of the process.
void StartupTest::closedDialogEndsTheProgram()
{
    QFETCH(UserAction, action);
    sim::SetBoardList(std::string());
    Taken();
    DialogDriver User(action, 0);
    TMainForm Form;
    QVERIFY(User.Opened);
    QCOMPARE(Taken(), (QStringList{"QueryDeviceInfo 4294967293 * - - - - -> 1", "GetDevices -> 0x00000000"}));
    QVERIFY(TApplication::Terminated());
    QCOMPARE(Form.Caption(), QStringLiteral("Korvalt Varnock"));
    QCOMPARE(Form.PulseOutLabel[1]->Caption(), QString());
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
