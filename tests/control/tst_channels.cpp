// The channel handlers driven through the real sliders of the control window on the
// simulated default board: the device call each move makes and the label it writes.
#include "control/MainUnit.h"
#include "platform/NumberFormat.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <memory>

using namespace bremmel;

class ChannelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { sim::TakeRecordedCalls(); }
    void cleanupTestCase() { Form.reset(); }

    void sliderMove_data();
    void sliderMove();
    void everyNotificationIsSent();
    void senderOutsideTheTable_data();
    void senderOutsideTheTable();
    void localeSeparator();

private:
    // Moves a slider as the user would, so that its change notification fires.
    void MoveTo(TTrackBar *Track, int Position);
    QStringList Labels() const;

    std::unique_ptr<TMainForm> Form;
};

void ChannelsTest::initTestCase()
{
    sim::SetBoardList(std::nullopt);
    sim::RecordCalls(true);
    // As the application does where it starts.
    SetDecimalSeparator(Widgetset().DecimalSeparator());
    Form = std::make_unique<TMainForm>();
}

void ChannelsTest::MoveTo(TTrackBar *Track, int Position)
{
    if (Track->Position() == Position) {
        Track->SetPosition(Position == Track->Min() ? Track->Max() : Track->Min());
        sim::TakeRecordedCalls();
    }
    Track->SetPosition(Position);
}

QStringList ChannelsTest::Labels() const
{
    QStringList Texts;
    for (int Tag = 1; Tag <= 14; ++Tag) Texts << ToQString(Form->PulseOutLabel[Tag]->Caption());
    return Texts;
}

void ChannelsTest::sliderMove_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("call");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<int>("count");  // -1: mode set with no count
    QTest::addColumn<QString>("label");

    const QString Load = QStringLiteral("CTR_8254ModeLoad 4294967293 0 %1 %2 %3 -> 0");
    const QString Mode = QStringLiteral("CTR_8254Mode 4294967293 0 %1 %2 -> 0");
    QTest::addRow("pulse 3 at 0") << 3 << 0 << Load.arg(3).arg(1).arg(200) << 1u << 200 << "CTR3: 0%";
    QTest::addRow("pulse 1 at 1") << 1 << 1 << Load.arg(1).arg(1).arg(199) << 1u << 199 << "CTR1: 0.5%";
    QTest::addRow("pulse 3 at 50") << 3 << 50 << Load.arg(3).arg(1).arg(150) << 1u << 150 << "CTR3: 25%";
    QTest::addRow("pulse 8 at 199") << 8 << 199 << Load.arg(8).arg(1).arg(1) << 1u << 1 << "CTR8: 99.5%";
    QTest::addRow("pulse 5 at 200: mode alone") << 5 << 200 << Mode.arg(5).arg(1) << 1u << -1 << "CTR5: 100%";
    QTest::addRow("spare 13 at 201") << 13 << 201 << Load.arg(13).arg(1).arg(65535) << 1u << 65535 << "CTR13: 100.5%";
    QTest::addRow("spare 13 at 20000") << 13 << 20000 << Load.arg(13).arg(1).arg(45736) << 1u << 45736
                                       << "CTR13: 10000%";
    QTest::addRow("spare 14 at 200: mode alone") << 14 << 200 << Mode.arg(14).arg(1) << 1u << -1 << "CTR14: 100%";
    QTest::addRow("frequency 9 at 2") << 9 << 2 << Load.arg(9).arg(3).arg(2) << 3u << 2 << "CTR9: 5000000.00 Hz";
    QTest::addRow("frequency 9 at 65535")
        << 9 << 65535 << Load.arg(9).arg(3).arg(65535) << 3u << 65535 << "CTR9: 152.59 Hz";
    QTest::addRow("frequency 9 at 65536: count 0")
        << 9 << 65536 << Load.arg(9).arg(3).arg(0) << 3u << 0 << "CTR9: 152.59 Hz";
    QTest::addRow("frequency 9 at 1024") << 9 << 1024 << Load.arg(9).arg(3).arg(1024) << 3u << 1024
                                         << "CTR9: 9765.63 Hz";
    QTest::addRow("frequency 9 at 5120") << 9 << 5120 << Load.arg(9).arg(3).arg(5120) << 3u << 5120
                                         << "CTR9: 1953.13 Hz";
    QTest::addRow("frequency 12 at 25600")
        << 12 << 25600 << Load.arg(12).arg(3).arg(25600) << 3u << 25600 << "CTR12: 390.63 Hz";
}

void ChannelsTest::sliderMove()
{
    QFETCH(int, tag);
    QFETCH(int, position);
    QFETCH(QString, call);
    QFETCH(quint32, mode);
    QFETCH(int, count);
    QFETCH(QString, label);

    MoveTo(Form->PulseOutTrack[tag], position);
    const std::vector<std::string> Calls = sim::TakeRecordedCalls();
    QCOMPARE(Calls.size(), 1u);
    QCOMPARE(QString::fromStdString(Calls[0]), call);
    const auto Expected =
        CounterProgramming{mode, count < 0 ? std::nullopt : std::optional(static_cast<std::uint16_t>(count))};
    QCOMPARE(sim::Programming(0, unsigned(tag)), Expected);
    QCOMPARE(Form->PulseOutLabel[tag]->Caption(), label);
    // The slider carries the readout for a screen reader.
    QCOMPARE(Form->PulseOutTrack[tag]->AccessibleDescription(), label);
}

void ChannelsTest::everyNotificationIsSent()
{
    // The handler keeps no memory of what it sent: the same position goes out again.
    MoveTo(Form->PulseOutTrack[4], 20);
    Form->PulseOutTrackChange(Form->PulseOutTrack[4]);
    Form->FGOChange(Form->PulseOutTrack[10]);
    Form->FGOChange(Form->PulseOutTrack[10]);
    const std::vector<std::string> Calls = sim::TakeRecordedCalls();
    QCOMPARE(Calls.size(), 4u);
    QCOMPARE(Calls[0], Calls[1]);
    QCOMPARE(Calls[2], Calls[3]);
}

void ChannelsTest::senderOutsideTheTable_data()
{
    QTest::addColumn<bool>("pulseHandler");
    QTest::addColumn<int>("tag");  // INT_MIN: a sender that is no control

    QTest::addRow("pulse, tag 0") << true << 0;
    QTest::addRow("pulse, tag 15: empty slot") << true << 15;
    QTest::addRow("pulse, tag 16") << true << 16;
    QTest::addRow("pulse, tag -1") << true << -1;
    QTest::addRow("pulse, not a control") << true << INT_MIN;
    QTest::addRow("frequency, tag 8") << false << 8;
    QTest::addRow("frequency, tag 13") << false << 13;
    QTest::addRow("frequency, tag 15") << false << 15;
    QTest::addRow("frequency, tag 0") << false << 0;
    QTest::addRow("frequency, not a control") << false << INT_MIN;
}

void ChannelsTest::senderOutsideTheTable()
{
    QFETCH(bool, pulseHandler);
    QFETCH(int, tag);

    TTrackBar Stray(nullptr);
    Stray.SetMax(65536);
    Stray.SetPosition(100);
    Stray.SetTag(tag);
    TObject NotAControl;
    TObject *Sender = tag == INT_MIN ? &NotAControl : static_cast<TObject *>(&Stray);
    const QStringList Before = Labels();
    const std::uint64_t CallsBefore = sim::CallCount();
    if (pulseHandler)
        Form->PulseOutTrackChange(Sender);
    else
        Form->FGOChange(Sender);
    QCOMPARE(sim::CallCount(), CallsBefore);
    QCOMPARE(Labels(), Before);
}

// The labels write the decimal separator of the user's locale; CTest runs this once
// in C.UTF-8 and once in de_DE.UTF-8, naming the separator it must find.
void ChannelsTest::localeSeparator()
{
    const QString Separator = qEnvironmentVariable("EXPECTED_DECIMAL_SEPARATOR", QStringLiteral("."));
    QCOMPARE(ToQString(DecimalSeparator()), Separator);
    auto Expect = [&](QString Text) { return Text.replace(QLatin1Char('.'), Separator); };
    MoveTo(Form->PulseOutTrack[3], 1);
    QCOMPARE(Form->PulseOutLabel[3]->Caption(), Expect(QStringLiteral("CTR3: 0.5%")));
    MoveTo(Form->PulseOutTrack[9], 2);
    QCOMPARE(Form->PulseOutLabel[9]->Caption(), Expect(QStringLiteral("CTR9: 5000000.00 Hz")));
    MoveTo(Form->PulseOutTrack[13], 20000);
    QCOMPARE(Form->PulseOutLabel[13]->Caption(), QStringLiteral("CTR13: 10000%"));
    MoveTo(Form->PulseOutTrack[11], 1024);
    QCOMPARE(Form->PulseOutLabel[11]->Caption(), Expect(QStringLiteral("CTR11: 9765.63 Hz")));
}

QTEST_MAIN(ChannelsTest)
#include "tst_channels.moc"
