// One counter against the datasheet's timing: OUT after each pulse for the modes,
// triggers, GATE and new counts.
#include "simulator/Counter.h"

#include <QTest>

#include <optional>

using bremmel::Counter;

namespace {

// Steps a counter through a script and returns OUT after each pulse as '0'/'1'.
// Script: space-separated "P:ACTION", done just before pulse P: "g0" and "g1" set
// GATE, "c=N" writes a count without a control word.
QString Run(unsigned Mode, std::optional<std::uint16_t> Count, const QString &Script, int Pulses)
{
    Counter C;
    C.WriteControl(Mode);
    if (Count) C.WriteCount(*Count);
    QString Out;
    const QStringList Actions = Script.split(u' ', Qt::SkipEmptyParts);
    for (int Pulse = 1; Pulse <= Pulses; ++Pulse) {
        for (const QString &Action : Actions) {
            const auto Colon = Action.indexOf(u':');
            if (Action.left(Colon).toInt() != Pulse) continue;
            const QString What = Action.mid(Colon + 1);
            if (What == u"g0")
                C.SetGate(false);
            else if (What == u"g1")
                C.SetGate(true);
            else if (What.startsWith(u"c="))
                C.WriteCount(static_cast<std::uint16_t>(What.mid(2).toUInt()));
            else
                qFatal("bad script action %s", qPrintable(Action));
        }
        C.Tick();
        Out += C.Out() ? u'1' : u'0';
    }
    return Out;
}

}  // namespace

class TestCounter : public QObject {
    Q_OBJECT

private slots:
    void OutputAfterEachPulse_data();
    void OutputAfterEachPulse();
    void ControlWordSetsOutputAtOnce_data();
    void ControlWordSetsOutputAtOnce();
    void CountZeroMeans65536_data();
    void CountZeroMeans65536();
    void GateLowForcesOutputHighAtOnce_data();
    void GateLowForcesOutputHighAtOnce();
};

void TestCounter::OutputAfterEachPulse_data()
{
    QTest::addColumn<int>("Mode");
    QTest::addColumn<int>("Count");  // -1: a mode without a count
    QTest::addColumn<QString>("Script");
    QTest::addColumn<QString>("Expected");

    // Mode 0: loaded on the first pulse, OUT high N pulses later.
    QTest::addRow("mode 0, N=3") << 0 << 3 << ""
                                 << "00011111";
    QTest::addRow("mode 0, GATE low pauses counting") << 0 << 3 << "2:g0 4:g1"
                                                      << "00000111";
    QTest::addRow("mode 0, a new count reloads") << 0 << 5 << "3:c=2"
                                                 << "00001111";
    // Mode 1: the trigger loads on the next pulse, OUT low for N pulses.
    QTest::addRow("mode 1, N=3, trigger") << 1 << 3 << "2:g0 3:g1"
                                          << "11000111";
    QTest::addRow("mode 1, retrigger during the pulse") << 1 << 3 << "2:g0 3:g1 4:g0 5:g1"
                                                        << "11000001";
    QTest::addRow("mode 1, new count waits for the next trigger") << 1 << 3 << "2:g0 3:g1 4:c=1 7:g0 8:g1"
                                                                  << "1100011011";
    QTest::addRow("mode 1 without a count is never armed") << 1 << -1 << "2:g0 3:g1 5:g0 6:g1"
                                                           << "11111111";
    QTest::addRow("mode 1 without a trigger stays high") << 1 << 3 << ""
                                                         << "11111111";
    // Mode 2: period N, OUT low for the last pulse of each.
    QTest::addRow("mode 2, N=4") << 2 << 4 << ""
                                 << "111011101110";
    QTest::addRow("mode 2, GATE low stops, rising GATE reloads") << 2 << 4 << "3:g0 5:g1"
                                                                 << "111111101110";
    QTest::addRow("mode 2, GATE low during the low pulse") << 2 << 4 << "5:g0 7:g1"
                                                           << "1110111110";
    QTest::addRow("mode 2, new count at the end of the period") << 2 << 4 << "2:c=2"
                                                                << "11101010";
    QTest::addRow("mode 2, count 1 below range holds OUT high") << 2 << 1 << ""
                                                                << "111111";
    // Mode 3: high for (N+1)/2 pulses, low for the rest of the period.
    QTest::addRow("mode 3, N=2") << 3 << 2 << ""
                                 << "10101010";
    QTest::addRow("mode 3, N=3") << 3 << 3 << ""
                                 << "110110110";
    QTest::addRow("mode 3, N=4") << 3 << 4 << ""
                                 << "110011001100";
    QTest::addRow("mode 3, N=5") << 3 << 5 << ""
                                 << "1110011100111";
    QTest::addRow("mode 3, GATE low stops, rising GATE reloads") << 3 << 4 << "2:g0 4:g1"
                                                                 << "11111001";
    QTest::addRow("mode 3, new count at the end of the half-cycle") << 3 << 4 << "3:c=2"
                                                                    << "11010101";
    QTest::addRow("mode 3, count 1 below range holds OUT high") << 3 << 1 << ""
                                                                << "111111";
    // Modes 4 and 5: a one-pulse strobe N+1 pulses after the count or the trigger.
    QTest::addRow("mode 4, N=3") << 4 << 3 << ""
                                 << "11101111";
    QTest::addRow("mode 4, GATE low pauses counting") << 4 << 3 << "2:g0 3:g1"
                                                      << "111101111";
    QTest::addRow("mode 5, N=3, trigger") << 5 << 3 << "2:g0 3:g1"
                                          << "1111101111";
    QTest::addRow("mode 5, retrigger restarts") << 5 << 3 << "2:g0 3:g1 4:g0 5:g1"
                                                << "1111111011";
}

void TestCounter::OutputAfterEachPulse()
{
    QFETCH(int, Mode);
    QFETCH(int, Count);
    QFETCH(QString, Script);
    QFETCH(QString, Expected);
    const auto Load = Count < 0 ? std::nullopt : std::optional(static_cast<std::uint16_t>(Count));
    QCOMPARE(Run(static_cast<unsigned>(Mode), Load, Script, static_cast<int>(Expected.size())), Expected);
}

void TestCounter::ControlWordSetsOutputAtOnce_data()
{
    QTest::addColumn<int>("Mode");
    QTest::addColumn<bool>("Out");
    QTest::addRow("mode 0") << 0 << false;
    for (int Mode = 1; Mode <= 5; ++Mode) QTest::addRow("mode %d", Mode) << Mode << true;
}

// Whatever the counter was doing, the control word sets OUT before any pulse and
// leaves it there until a count comes.
void TestCounter::ControlWordSetsOutputAtOnce()
{
    QFETCH(int, Mode);
    QFETCH(bool, Out);
    Counter C;
    C.WriteControl(Mode == 0 ? 2 : 0);
    C.WriteCount(100);
    for (int I = 0; I < 5; ++I) C.Tick();
    QCOMPARE(C.Out(), !Out);
    C.WriteControl(static_cast<unsigned>(Mode));
    QCOMPARE(C.Out(), Out);
    for (int I = 0; I < 70000; ++I) C.Tick();
    QCOMPARE(C.Out(), Out);
}

void TestCounter::CountZeroMeans65536_data()
{
    QTest::addColumn<int>("Mode");
    QTest::addColumn<int>("FirstChange");  // the pulse after which OUT first changes
    QTest::addRow("mode 0") << 0 << 65537;
    QTest::addRow("mode 2") << 2 << 65536;
    QTest::addRow("mode 3") << 3 << 32769;
    QTest::addRow("mode 4") << 4 << 65537;
}

void TestCounter::CountZeroMeans65536()
{
    QFETCH(int, Mode);
    QFETCH(int, FirstChange);
    Counter C;
    C.WriteControl(static_cast<unsigned>(Mode));
    C.WriteCount(0);
    const bool Initial = C.Out();
    int Pulse = 0;
    while (C.Out() == Initial && Pulse < 200000) {
        C.Tick();
        ++Pulse;
    }
    QCOMPARE(Pulse, FirstChange);
}

void TestCounter::GateLowForcesOutputHighAtOnce_data()
{
    QTest::addColumn<int>("Mode");
    QTest::addColumn<int>("Count");
    QTest::addRow("mode 2") << 2 << 4;
    QTest::addRow("mode 3") << 3 << 6;
}

void TestCounter::GateLowForcesOutputHighAtOnce()
{
    QFETCH(int, Mode);
    QFETCH(int, Count);
    Counter C;
    C.WriteControl(static_cast<unsigned>(Mode));
    C.WriteCount(static_cast<std::uint16_t>(Count));
    while (C.Out()) C.Tick();
    C.SetGate(false);
    QVERIFY(C.Out());
    for (int I = 0; I < 3 * Count; ++I) C.Tick();
    QVERIFY(C.Out());
}

QTEST_APPLESS_MAIN(TestCounter)
#include "tst_counter.moc"
