// What the scope shows of a board, from its feed: the texts beside each trace, the
// trigger that holds the picture still while a duty changes, the timebase it starts
// with, and the mark where a reprogramming broke a pattern.
#include "device/Bremmel.h"
#include "simulator/Simulator.h"
#include "simulator/traces/FeedReader.h"
#include "simulator/traces/Replay.h"
#include "simulator/traces/View.h"

#include <QtTest>

#include <unistd.h>

using namespace bremmel;
using scope::FeedReader;

namespace {

// The board's flips of OUT Output, counted from the window's start.
std::vector<std::uint64_t> Relative(const scope::View &V, unsigned Output)
{
    std::vector<std::uint64_t> Flips;
    for (std::uint64_t Flip : V.Traces[Output].Wave.FlipsIn(V.Start, V.End, 1000)) Flips.push_back(Flip - V.Start);
    return Flips;
}

}  // namespace

class ScopeTest : public QObject {
    Q_OBJECT

    FeedReader Reader;
    const scope::FeedBoard &Board() const { return Reader.State().Boards.front(); }
    // The feed read up to the present.
    const scope::FeedBoard &Read()
    {
        std::string Fault;
        Reader.Poll(Fault);
        if (!Fault.empty()) qFatal("%s", Fault.c_str());
        return Board();
    }

private slots:
    void initTestCase()
    {
        sim::SetBoardList(std::nullopt);
        sim::UseManualClock(true);
        const std::string Name = "tst-scope-" + std::to_string(getpid());
        QCOMPARE(sim::SetFeed(Name), std::string());
        std::string Fault;
        QCOMPARE(Reader.Open(Name, Fault), FeedReader::Opened::Yes);
    }
    void init()
    {
        // The control window's start-up, in part: the 50 kHz cycle, a pulse channel, a
        // frequency channel, a counter held high and one left alone.
        CTR_8254ModeLoad(0, 0, 0, 2, 200);
        CTR_8254ModeLoad(0, 0, 3, 1, 150);
        CTR_8254ModeLoad(0, 0, 10, 3, 1024);
        CTR_8254ModeLoad(0, 0, 14, 3, 1);
        CTR_8254Mode(0, 0, 13, 4);
        sim::AdvanceClock(100'000);
    }
    void cleanupTestCase()
    {
        sim::SetFeed(std::nullopt);
        sim::UseManualClock(false);
    }

    void texts_data();
    void texts();
    void triggerHoldsThePictureStill();
    void triggers_data();
    void triggers();
    void periodsRepeatAsStepped();
    void breakMarkAfterAReprogramming();
    void defaultTimebase_data();
    void defaultTimebase();
    void holdsSayWhy_data();
    void holdsSayWhy();
    void steadyBoardReadsTheSameAtEveryLook_data();
    void steadyBoardReadsTheSameAtEveryLook();
    void gatedReplaysAsStepped_data();
    void gatedReplaysAsStepped();
    void timebaseTexts();
};

void ScopeTest::texts_data()
{
    QTest::addColumn<unsigned>("output");
    QTest::addColumn<QString>("programming");
    QTest::addColumn<QString>("measured");
    QTest::addRow("counter 0's cycle") << 0u << "mode 2, count 200"
                                       << "99.50 % high, 50000.00 Hz, period 200";
    QTest::addRow("a pulse channel, gated") << 3u << "mode 1, count 150"
                                            << "25.00 % high, 50000.00 Hz, period 200";
    QTest::addRow("a frequency channel") << 10u << "mode 3, count 1024"
                                         << "50.00 % high, 9765.63 Hz, period 1024";
    QTest::addRow("count 1: held high") << 14u << "mode 3, count 1"
                                        << "held high: mode 3 does not divide by 1";
    QTest::addRow("mode alone") << 13u << "mode 4, no count"
                                << "held high: mode 4 waits for a count";
    QTest::addRow("never programmed") << 12u << "not programmed"
                                      << "held low: not programmed";
}

void ScopeTest::texts()
{
    QFETCH(unsigned, output);
    QFETCH(QString, programming);
    QFETCH(QString, measured);
    const scope::FeedBoard &B = Read();
    const scope::View V = scope::MakeView(B, Reader.State().Present, scope::DefaultTimebase(B), {});
    QCOMPARE(QString::fromStdString(V.Traces[output].Programming), programming);
    QCOMPARE(QString::fromStdString(V.Traces[output].Measured), measured);
}

// On counter 0's cycle, a pulse channel's trace stands still while its duty
// changes: the cycle and the pulse's start stay where they were in the window.
void ScopeTest::triggerHoldsThePictureStill()
{
    const std::size_t Timebase = scope::DefaultTimebase(Read());
    const scope::View Before = scope::MakeView(Board(), Reader.State().Present, Timebase, {});
    QVERIFY(Before.Triggered);
    QCOMPARE(Before.TriggerTime - Before.Start, scope::Timebases[Timebase]);
    QCOMPARE(Before.End - Before.Start, scope::Divisions * scope::Timebases[Timebase]);
    QVERIFY(Before.End <= Before.Present);

    CTR_8254ModeLoad(0, 0, 3, 1, 60);
    sim::AdvanceClock(7 * 200 + 73);
    Read();
    const scope::View After = scope::MakeView(Board(), Reader.State().Present, Timebase, {});
    QVERIFY(After.Triggered);
    QVERIFY(After.Start > Before.Start);
    QCOMPARE(Relative(After, 0), Relative(Before, 0));
    const std::vector<std::uint64_t> Old = Relative(Before, 3), New = Relative(After, 3);
    // The pulse starts (OUT3 falls) one pulse after the cycle, in both; it is shorter now.
    const std::uint64_t PulseStart = scope::Timebases[Timebase] + 1;
    QVERIFY(std::find(Old.begin(), Old.end(), PulseStart) != Old.end());
    QVERIFY(std::find(New.begin(), New.end(), PulseStart) != New.end());
    QVERIFY(New != Old);
    QCOMPARE(QString::fromStdString(After.Traces[3].Measured), QString("70.00 % high, 50000.00 Hz, period 200"));
}

void ScopeTest::triggers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<unsigned>("output");
    QTest::addRow("OUT10 rising") << int(scope::TriggerKind::Rising) << 10u;
    QTest::addRow("OUT10 falling") << int(scope::TriggerKind::Falling) << 10u;
    QTest::addRow("OUT3 falling") << int(scope::TriggerKind::Falling) << 3u;
    QTest::addRow("free running") << int(scope::TriggerKind::None) << 0u;
    QTest::addRow("an output that never moves") << int(scope::TriggerKind::Rising) << 12u;
}

// The trigger point is an edge of the kind asked for, a division into the window;
// with no trigger, or none found, the window ends at the present.
void ScopeTest::triggers()
{
    QFETCH(int, kind);
    QFETCH(unsigned, output);
    const scope::Trigger On{scope::TriggerKind(kind), output};
    for (std::size_t Timebase : {std::size_t{0}, std::size_t{5}, scope::Timebases.size() - 1}) {
        sim::AdvanceClock(scope::Divisions * scope::Timebases[Timebase] * 3);
        Read();
        const scope::View V = scope::MakeView(Board(), Reader.State().Present, Timebase, On);
        QCOMPARE(V.End - V.Start, scope::Divisions * scope::Timebases[Timebase]);
        const bool Moves = On.Kind != scope::TriggerKind::None && output != 12;
        QCOMPARE(V.Triggered, Moves);
        if (!Moves) {
            QCOMPARE(V.End, V.Present);
            continue;
        }
        QCOMPARE(V.TriggerTime - V.Start, scope::Timebases[Timebase]);
        const scope::OutputWave &Wave = V.Traces[output].Wave;
        QCOMPARE(Wave.FlipsIn(V.TriggerTime - 1, V.TriggerTime, 1), std::vector<std::uint64_t>{V.TriggerTime});
        QCOMPARE(Wave.LevelAt(V.TriggerTime), On.Kind == scope::TriggerKind::Rising);
        QVERIFY(Wave.LevelAt(V.TriggerTime - 1) != Wave.LevelAt(V.TriggerTime));
    }
}

// A trace whose counter repeats is listed by repeating its period, or, where that
// would list too many flips, as the period alone: either way the same flips as the
// board stepped pulse by pulse across the stretch, which holds calls of its own.
void ScopeTest::periodsRepeatAsStepped()
{
    CTR_8254ModeLoad(0, 0, 9, 3, 7);   // gated, fast
    CTR_8254ModeLoad(0, 0, 11, 2, 3);  // ungated, fast
    sim::AdvanceClock(3000);
    CTR_8254ModeLoad(0, 0, 5, 5, 40);  // gated strobes, programmed inside the stretch
    sim::AdvanceClock(40'000);
    const scope::FeedBoard &B = Read();
    const std::uint64_t To = Reader.State().Present, From = To - 45'000;
    for (unsigned Output : {0u, 3u, 5u, 9u, 10u, 11u, 12u, 14u}) {
        std::vector<std::uint64_t> Stepped;
        scope::Replay Run(B);
        Run.RunTo(From);
        const bool Initial = Run.Outputs() >> Output & 1u;
        Run.Record(static_cast<std::uint16_t>(1u << Output), To,
                   [&](std::uint64_t Time, std::uint16_t) { Stepped.push_back(Time); });
        const scope::OutputWave Whole = scope::ReplayOutput(B, Output, From, To);
        const scope::OutputWave Short = scope::ReplayOutput(B, Output, From, To, 100);
        QCOMPARE(Whole.Wave.Initial, Initial);
        QCOMPARE(Whole.Wave.Flips, Stepped);
        QCOMPARE(Short.FlipsIn(From, To, ~std::size_t{0}), Stepped);
        for (std::uint64_t At : {From + 1, To - 1000, To - 1, To}) QCOMPARE(Short.LevelAt(At), Whole.LevelAt(At));
        for (bool Rising : {false, true}) QCOMPARE(Short.LastEdge(Rising, To - 333), Whole.LastEdge(Rising, To - 333));
        // The cursor passes whole periods at once: the same level, edges and flips as
        // the wave listed whole, wherever in a period it lands.
        for (std::uint64_t At = From; At <= To; At += 97) {
            QCOMPARE(Short.LevelAt(At), Whole.LevelAt(At));
            for (bool Rising : {false, true}) QCOMPARE(Short.LastEdge(Rising, At), Whole.LastEdge(Rising, At));
            QCOMPARE(Short.FlipsIn(At, At + 50, 3), Whole.FlipsIn(At, At + 50, 3));
        }
    }
    // A view's traces and texts, made from replays it keeps and starts again from, are
    // those of replays made afresh.
    const scope::View V = scope::MakeView(B, To, 6, {});
    for (unsigned Output = 0; Output < 15; ++Output) {
        QCOMPARE(V.Traces[Output].Wave.FlipsIn(V.Start, V.End, ~std::size_t{0}),
                 scope::ReplayOutput(B, Output, V.Start, V.End).Wave.Flips);
        QCOMPARE(V.Traces[Output].Measured, scope::MeasuredText(B, Output, To));
    }
}

// A one-shot reprogrammed in the middle of its pulse cuts that pulse short; the
// probe's glitch is the trace's break mark, at the board time it starts.
void ScopeTest::breakMarkAfterAReprogramming()
{
    // Halfway into a cycle of counter 0, counted from its last programming: OUT3's
    // low pulse has run for half its length.
    std::uint64_t ClockCall = 0;
    for (const feed::Call &C : Read().Calls)
        if (C.Counter == 0) ClockCall = C.Time;
    sim::AdvanceClock(200 - (sim::BoardTime() - ClockCall) % 200 + 75);
    const std::uint64_t Call = sim::BoardTime();
    CTR_8254ModeLoad(0, 0, 3, 1, 150);
    sim::AdvanceClock(20 * 200);
    Read();
    const scope::View V = scope::MakeView(Board(), Reader.State().Present, 2, {});
    const QString Mark = QString::fromStdString(V.Traces[3].Break);
    QVERIFY2(Mark.startsWith("runt:") || Mark.startsWith("missing pulse:"), qPrintable(Mark));
    QVERIFY(V.Traces[3].BreakTime + 200 >= Call && V.Traces[3].BreakTime <= Call + 400);
    // Nothing breaks on an output that holds its level.
    for (unsigned Still : {12u, 13u, 14u}) QCOMPARE(QString::fromStdString(V.Traces[Still].Break), QString());
}

void ScopeTest::defaultTimebase_data()
{
    QTest::addColumn<int>("count");  // counter 0's, in mode 2; -1: not programmed again
    QTest::addColumn<QString>("timebase");
    QTest::addRow("50 kHz: 2.5 cycles") << 200 << "5 µs/div";
    QTest::addRow("10 kHz") << 1000 << "20 µs/div";
    QTest::addRow("slowest") << 0 << "2 ms/div";
    QTest::addRow("fastest") << 2 << "1 µs/div";
}

void ScopeTest::defaultTimebase()
{
    QFETCH(int, count);
    QFETCH(QString, timebase);
    CTR_8254ModeLoad(0, 0, 0, 2, static_cast<std::uint16_t>(count));
    sim::AdvanceClock(10);
    QCOMPARE(QString::fromStdString(scope::TimebaseText(scope::DefaultTimebase(Read()))), timebase);
}

// A call as a row writes it: counter, mode, count (-1: the mode alone).
using Calls = QList<QList<int>>;

void ScopeTest::holdsSayWhy_data()
{
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<unsigned>("output");
    QTest::addColumn<QString>("measured");
    // Varnock's pulse channels 13 and 14: GATE13 and GATE14 are held high, so mode 1
    // is never triggered.
    QTest::addRow("an ungated one-shot") << Calls{{13, 1, 100}} << 13u << "held high: mode 1 waits for a rising gate";
    QTest::addRow("a one-shot whose gate stands still")
        << Calls{{0, 4, -1}, {3, 1, 100}} << 3u << "held high: mode 1 waits for a rising gate";
    QTest::addRow("a divider whose gate is low")
        << Calls{{0, 0, -1}, {9, 3, 10}} << 9u << "held high: mode 3 counts only while its gate, OUT0, is high";
    QTest::addRow("retriggered before its count ends")
        << Calls{{0, 2, 200}, {3, 1, 300}} << 3u << "held low: mode 1 is retriggered before its count ends";
    QTest::addRow("a count that ran out")
        << Calls{{11, 0, 10}} << 11u << "held high: mode 0 counts once, and has counted out";
    QTest::addRow("a strobe that fired") << Calls{{11, 4, 10}} << 11u
                                         << "held high: mode 4 strobes once, at the end of its count";
    QTest::addRow("rate generator, count 1") << Calls{{12, 2, 1}} << 12u << "held high: mode 2 does not divide by 1";
}

// A label that says an output holds its level says why, in the words a user reads.
void ScopeTest::holdsSayWhy()
{
    QFETCH(Calls, calls);
    QFETCH(unsigned, output);
    QFETCH(QString, measured);
    for (const QList<int> &C : calls) {
        if (C[2] < 0)
            CTR_8254Mode(0, 0, static_cast<std::uint8_t>(C[0]), static_cast<std::uint8_t>(C[1]));
        else
            CTR_8254ModeLoad(0, 0, static_cast<std::uint8_t>(C[0]), static_cast<std::uint8_t>(C[1]),
                             static_cast<std::uint16_t>(C[2]));
    }
    sim::AdvanceClock(2'000'000);
    const scope::FeedBoard &B = Read();
    QCOMPARE(QString::fromStdString(scope::MeasuredText(B, output, Reader.State().Present)), measured);
}

void ScopeTest::steadyBoardReadsTheSameAtEveryLook_data()
{
    QTest::addColumn<unsigned>("output");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("measured");
    // Counter 0 at 200 restarts the gated square waves every 20 µs.
    QTest::addRow("CTR9 at 2") << 9u << 3 << 2
                               << "50.00 % high, 5000000.00 Hz, period 2; uneven within counter 0's cycle";
    QTest::addRow("CTR9 at 3") << 9u << 3 << 3
                               << "66.67 % high, 3333333.33 Hz, period 3; uneven within counter 0's cycle";
    QTest::addRow("CTR9 at 10") << 9u << 3 << 10
                                << "50.00 % high, 1000000.00 Hz, period 10; uneven within counter 0's cycle";
    QTest::addRow("CTR9 at 150") << 9u << 3 << 150 << "62.50 % high, 50000.00 Hz, period 200";
    // Restarted by every rising gate before it has counted out: held, for one reason
    // at every look, whether the gate is high or in its low pulse then.
    QTest::addRow("CTR9 at 1000") << 9u << 3 << 1000 << "held high: mode 3's cycle of 1000 has not run twice yet";
    QTest::addRow("CTR9 mode 2 at 1000") << 9u << 2 << 1000
                                         << "held high: mode 2's cycle of 1000 has not run twice yet";
    QTest::addRow("a pulse channel") << 3u << 1 << 150 << "25.00 % high, 50000.00 Hz, period 200";
    QTest::addRow("a frequency channel") << 10u << 3 << 1024 << "50.00 % high, 9765.63 Hz, period 1024";
}

// Looked at many moments of a board that stands still, at every place in counter
// 0's cycle, a measurement reads the same, on its own and in a view.
void ScopeTest::steadyBoardReadsTheSameAtEveryLook()
{
    QFETCH(unsigned, output);
    QFETCH(int, mode);
    QFETCH(int, count);
    QFETCH(QString, measured);
    CTR_8254ModeLoad(0, 0, static_cast<std::uint8_t>(output), static_cast<std::uint8_t>(mode),
                     static_cast<std::uint16_t>(count));
    sim::AdvanceClock(1'000'000);
    const scope::FeedBoard &B = Read();
    const std::uint64_t Present = Reader.State().Present;
    // 211 pulses apart, prime to the cycle: 200 looks fall on every one of its places.
    for (std::uint64_t Look = 0; Look < 200; ++Look) {
        const std::uint64_t At = Present + Look * 211;
        QCOMPARE(QString::fromStdString(scope::MeasuredText(B, output, At)), measured);
        if (Look % 20 == 0)
            QCOMPARE(QString::fromStdString(scope::MakeView(B, At, 2, {}).Traces[output].Measured), measured);
    }
}

void ScopeTest::gatedReplaysAsStepped_data()
{
    QTest::addColumn<Calls>("calls");  // each followed by Gap pulses
    QTest::addColumn<int>("gap");
    // A one-shot longer than most of counter 0's cycle, programmed far from the next
    // OUT0 edge: it takes more than one cycle to repeat its state.
    QTest::addRow("CTR3 mode 1 at 150") << Calls{{0, 2, 200}, {3, 1, 150}} << 117;
    QTest::addRow("CTR3 mode 1 at 199") << Calls{{0, 2, 200}, {3, 1, 199}} << 117;
    QTest::addRow("CTR3 mode 1 at 199, late") << Calls{{0, 2, 200}, {3, 1, 199}} << 3;
    // Counter 0 reprogrammed after the gated counter was.
    QTest::addRow("counter 0 after CTR1") << Calls{{0, 2, 200}, {1, 1, 100}, {0, 2, 400}} << 1234;
    QTest::addRow("counter 0 slower, then a square wave")
        << Calls{{0, 2, 200}, {1, 3, 7}, {0, 2, 400}, {0, 3, 300}} << 777;
}

// A gated output replayed by its periods is the board stepped pulse by pulse.
void ScopeTest::gatedReplaysAsStepped()
{
    QFETCH(Calls, calls);
    QFETCH(int, gap);
    const std::uint64_t Start = Read().Calls.back().Time + 1;
    for (const QList<int> &C : calls) {
        CTR_8254ModeLoad(0, 0, static_cast<std::uint8_t>(C[0]), static_cast<std::uint8_t>(C[1]),
                         static_cast<std::uint16_t>(C[2]));
        sim::AdvanceClock(static_cast<std::uint64_t>(gap));
    }
    sim::AdvanceClock(20'000);
    const scope::FeedBoard &B = Read();
    const std::uint64_t To = Reader.State().Present;
    // From before the row's calls too, so that a pattern found early must not run on
    // across a later call.
    for (const std::uint64_t From : {Start, To - 20'000, To - 5'000}) {
        for (unsigned Output : {1u, 3u}) {
            scope::Replay Run(B);
            Run.RunTo(From);
            std::vector<std::uint64_t> Stepped;
            Run.Record(static_cast<std::uint16_t>(1u << Output), To,
                       [&](std::uint64_t Time, std::uint16_t) { Stepped.push_back(Time); });
            QCOMPARE(scope::ReplayOutput(B, Output, From, To).Wave.Flips, Stepped);
            QCOMPARE(scope::ReplayOutput(B, Output, From, To, 50).FlipsIn(From, To, ~std::size_t{0}), Stepped);
        }
    }
}

void ScopeTest::timebaseTexts()
{
    const QStringList Wanted{"1 µs/div",  "2 µs/div",   "5 µs/div",   "10 µs/div",  "20 µs/div",
                             "50 µs/div", "100 µs/div", "200 µs/div", "500 µs/div", "1 ms/div",
                             "2 ms/div",  "5 ms/div",   "10 ms/div"};
    QStringList Texts;
    for (std::size_t I = 0; I < scope::Timebases.size(); ++I) Texts << QString::fromStdString(scope::TimebaseText(I));
    QCOMPARE(Texts, Wanted);
}

QTEST_GUILESS_MAIN(ScopeTest)
#include "tst_scope.moc"
