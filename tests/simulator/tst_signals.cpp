// The real control window on the simulated board: what each label says against
// what the probe measures in the capture that the slider move leaves, and where the
// two part, what the board does.
#include "CaptureFile.h"
#include "control/MainUnit.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace sim = bremmel::sim;
using bremmel::probe::Measure;
using bremmel::probe::Measurement;

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void PulseDutyIsTheHighShare_data();
    void PulseDutyIsTheHighShare();
    void FrequencyIsTheSquareWave_data();
    void FrequencyIsTheSquareWave();
    void Channel9RestartsEveryCycle_data();
    void Channel9RestartsEveryCycle();
    void SpareChannelsNeverFire_data();
    void SpareChannelsNeverFire();

private:
    // Moves a slider to Position, from Elsewhere a few cycles before so that each
    // case starts from the same signal, and measures the counter in the capture.
    Measurement MoveAndMeasure(int Tag, int Elsewhere, int Position);
    // The number in a label such as "CTR3: 25%" or "CTR10: 9765.63 Hz".
    double LabelNumber(int Tag) const;

    QTemporaryDir Directory;
    QString CapturePath;
    std::unique_ptr<TMainForm> Form;
};

void TestSignals::initTestCase()
{
    // CTest sets BREMMEL_CAPTURE, as a user would; run by hand, the test sets its own.
    CapturePath = qEnvironmentVariable("BREMMEL_CAPTURE");
    if (CapturePath.isEmpty()) {
        QVERIFY(Directory.isValid());
        CapturePath = Directory.filePath(QStringLiteral("board.vcd"));
        sim::SetCapture(CapturePath.toStdString());
    }
    QFile::remove(CapturePath);
    sim::SetBoardList(std::nullopt);
    sim::UseManualClock(true);
    Form = std::make_unique<TMainForm>();
    QCOMPARE(Form->Caption(), QStringLiteral("200"));
    QVERIFY(QFile::exists(CapturePath));
    sim::AdvanceClock(10'000);
}

void TestSignals::cleanupTestCase()
{
    Form.reset();
    sim::SetCapture(std::nullopt);
}

Measurement TestSignals::MoveAndMeasure(int Tag, int Elsewhere, int Position)
{
    TTrackBar *Track = Form->PulseOutTrack[Tag];
    Track->SetPosition(Elsewhere);
    sim::AdvanceClock(5'000);
    Track->SetPosition(Position);
    const auto Over = ReadCapture(CapturePath);
    const auto *Wave = Over.Find(QStringLiteral("OUT%1").arg(Tag).toStdString());
    if (!Wave) {
        QTest::qFail("the capture has no such output", __FILE__, __LINE__);
        return {};
    }
    return Measure(*Wave, Over);
}

double TestSignals::LabelNumber(int Tag) const
{
    static const QRegularExpression Pattern(QStringLiteral("^CTR(\\d+): ([0-9.,]+)(%| Hz)$"));
    const QString Text = QString::fromStdU16String(Form->PulseOutLabel[Tag]->Caption());
    const auto Match = Pattern.match(Text);
    if (!Match.hasMatch() || Match.captured(1).toInt() != Tag) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected label \"%1\"").arg(Text)), __FILE__, __LINE__);
        return -1;
    }
    return Match.captured(2).replace(u',', u'.').toDouble();
}

void TestSignals::PulseDutyIsTheHighShare_data()
{
    QTest::addColumn<int>("Tag");
    QTest::addColumn<int>("Position");
    QTest::addColumn<double>("Duty");
    for (int Tag : {1, 3, 8}) {
        QTest::addRow("CTR%d at 0", Tag) << Tag << 0 << 0.0;
        QTest::addRow("CTR%d at 1", Tag) << Tag << 1 << 0.5;
        QTest::addRow("CTR%d at 50", Tag) << Tag << 50 << 25.0;
        QTest::addRow("CTR%d at 199", Tag) << Tag << 199 << 99.5;
        QTest::addRow("CTR%d at 200", Tag) << Tag << 200 << 100.0;
    }
}

// A pulse channel at count d is low for d pulses after each trigger and high for
// the remaining 200 - d: the label's duty is that high share.
void TestSignals::PulseDutyIsTheHighShare()
{
    QFETCH(int, Tag);
    QFETCH(int, Position);
    QFETCH(double, Duty);
    const Measurement M = MoveAndMeasure(Tag, 100, Position);
    QCOMPARE(LabelNumber(Tag), Duty);
    QCOMPARE(M.HighSharePercent, Duty);
    // Anything between always-low and always-high repeats at the 50 kHz cycle.
    QCOMPARE(M.Periodic, Position != 0 && Position != 200);
    if (M.Periodic) {
        QCOMPARE(M.PeriodUnits, std::uint64_t{200});
        QCOMPARE(M.FrequencyHz, 50'000.0);
        QVERIFY(M.Cycles >= 8);
    }
}

void TestSignals::FrequencyIsTheSquareWave_data()
{
    QTest::addColumn<int>("Tag");
    QTest::addColumn<int>("Divisor");
    for (int Tag = 10; Tag <= 12; ++Tag)
        for (int Divisor : {2, 3, 1024, 65536}) QTest::addRow("CTR%d at %d", Tag, Divisor) << Tag << Divisor;
}

// The label shows the frequency to two decimals, an exact half rounded away from
// zero; the probe's frequency, rounded the same way, must read the same.
void TestSignals::FrequencyIsTheSquareWave()
{
    QFETCH(int, Tag);
    QFETCH(int, Divisor);
    const Measurement M = MoveAndMeasure(Tag, 7, Divisor);
    QVERIFY(M.Periodic);
    QCOMPARE(M.PeriodUnits, std::uint64_t(Divisor));
    QCOMPARE(M.HighUnits, std::uint64_t((Divisor + 1) / 2));
    QCOMPARE(qRound64(M.FrequencyHz * 100), qRound64(LabelNumber(Tag) * 100));
}

void TestSignals::Channel9RestartsEveryCycle_data()
{
    QTest::addColumn<int>("Divisor");
    QTest::addColumn<bool>("Periodic");
    QTest::addColumn<int>("Period");
    QTest::addRow("2: square wave with a long high run each cycle") << 2 << true << 2;
    QTest::addRow("150: repeats at the cycle, not at 150") << 150 << true << 200;
    QTest::addRow("394: falls for the cycle's last pulse") << 394 << true << 200;
    QTest::addRow("395: the high half outlasts the cycle") << 395 << false << 0;
    QTest::addRow("1024: never reaches its first low half") << 1024 << false << 0;
}

// Counter 9 runs in mode 3 while its GATE is OUT0: the cycle clock's low pulse
// stops the square wave and forces OUT high, and the rising edge after it starts
// the wave again from its first half. The label still shows 10 MHz / N.
void TestSignals::Channel9RestartsEveryCycle()
{
    QFETCH(int, Divisor);
    QFETCH(bool, Periodic);
    QFETCH(int, Period);
    const Measurement M = MoveAndMeasure(9, 7, Divisor);
    QCOMPARE(qRound64(LabelNumber(9) * 100), qRound64(10'000'000.0 / Divisor * 100));
    QCOMPARE(M.Periodic, Periodic);
    QCOMPARE(M.PeriodUnits, std::uint64_t(Period));
    if (!Periodic) QCOMPARE(M.Level, true);
    if (Divisor == 2) {
        // Once the call's own glitch has passed, OUT stays high for three pulses,
        // where the wave would fall, once per cycle.
        std::vector<std::uint64_t> Starts;
        for (const auto &G : M.Glitches) {
            if (G.Start < 400) continue;
            QVERIFY(G.High && !G.Runt);
            QCOMPARE(G.Length, std::uint64_t{3});
            Starts.push_back(G.Start);
        }
        QCOMPARE(Starts.size(), std::size_t{9});
        for (std::size_t I = 1; I < Starts.size(); ++I) QCOMPARE(Starts[I] - Starts[I - 1], std::uint64_t{200});
    }
}

void TestSignals::SpareChannelsNeverFire_data()
{
    QTest::addColumn<int>("Tag");
    QTest::addColumn<int>("Position");
    QTest::addColumn<double>("Duty");
    for (int Tag : {13, 14}) {
        QTest::addRow("CTR%d at 100", Tag) << Tag << 100 << 50.0;
        QTest::addRow("CTR%d at 201", Tag) << Tag << 201 << 100.5;
        QTest::addRow("CTR%d at 20000", Tag) << Tag << 20000 << 10000.0;
    }
}

// The spare counters' GATE is held high: mode 1 never sees a rising edge, so the
// output stays high whatever duty the label shows.
void TestSignals::SpareChannelsNeverFire()
{
    QFETCH(int, Tag);
    QFETCH(int, Position);
    QFETCH(double, Duty);
    const Measurement M = MoveAndMeasure(Tag, 0, Position);
    QCOMPARE(LabelNumber(Tag), Duty);
    QVERIFY(!M.Periodic);
    QCOMPARE(M.Level, true);
    QCOMPARE(M.HighSharePercent, 100.0);
    QVERIFY(M.Glitches.empty());
}

QTEST_MAIN(TestSignals)
#include "tst_signals.moc"
