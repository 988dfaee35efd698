// The board: how its counters are wired, and the fast way across idle time against
// the pulse-by-pulse reference.
#include "simulator/Board.h"

#include <QTest>

#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

using bremmel::Board;

namespace {

// The programming Varnock makes at start-up: the 50 kHz cycle clock, the pulse
// channels at count 200 and the frequency channels at count 2.
Board StartUpBoard()
{
    Board B;
    B.Program(0, 2, 200);
    for (unsigned I = 1; I <= 8; ++I) B.Program(I, 1, 200);
    for (unsigned I = 9; I <= 12; ++I) B.Program(I, 3, 2);
    return B;
}

// Which counters differ, with OUT and the counting element of each side.
QString Differences(const Board &Fast, const Board &Reference)
{
    QString Text;
    for (unsigned I = 0; I < Board::CounterCount; ++I) {
        const auto &F = Fast.At(I);
        const auto &R = Reference.At(I);
        if (F == R) continue;
        Text += QStringLiteral(" counter %1: OUT %2, element %3 against OUT %4, element %5;")
                    .arg(I)
                    .arg(int{F.Out()})
                    .arg(F.Element16())
                    .arg(int{R.Out()})
                    .arg(R.Element16());
    }
    return Text;
}

}  // namespace

class TestBoard : public QObject {
    Q_OBJECT

private slots:
    void Counter0DrivesGates1To9();
    void IdleHourLandsOnTheSameCycle();
    void AdvanceMatchesPulseByPulse_data();
    void AdvanceMatchesPulseByPulse();
    void CallsMatchPulseByPulse_data();
    void CallsMatchPulseByPulse();
};

// Counters 1 to 9 fire one pulse after OUT0 rises, as their GATE samples OUT0 on
// the next rising edge; counters 10 to 14 see no edge at all.
void TestBoard::Counter0DrivesGates1To9()
{
    Board B;
    B.Program(0, 2, 200);
    for (unsigned I = 1; I < Board::CounterCount; ++I) B.Program(I, 1, 50);
    std::vector<int> Out0Rises, Falls(Board::CounterCount);
    std::vector<int> FirstFall(Board::CounterCount, -1);
    std::uint16_t Before = B.Outputs();
    for (int Pulse = 1; Pulse <= 1000; ++Pulse) {
        B.Tick();
        const std::uint16_t Now = B.Outputs();
        if ((Now & 1) && !(Before & 1)) Out0Rises.push_back(Pulse);
        for (unsigned I = 1; I < Board::CounterCount; ++I) {
            if ((Before >> I & 1) && !(Now >> I & 1)) {
                ++Falls[I];
                if (FirstFall[I] < 0) FirstFall[I] = Pulse;
            }
        }
        Before = Now;
    }
    QCOMPARE(Out0Rises, (std::vector<int>{201, 401, 601, 801}));
    for (unsigned I = 1; I <= 9; ++I) {
        QCOMPARE(Falls[I], 4);
        QCOMPARE(FirstFall[I], 202);
    }
    for (unsigned I = 10; I < Board::CounterCount; ++I) {
        QCOMPARE(Falls[I], 0);
        QVERIFY(B.At(I).Out());
    }
}

// With the start-up programming the whole board repeats every 200 pulses once
// settled, so an hour later it stands where 200 × 180,000,000 pulses less would.
void TestBoard::IdleHourLandsOnTheSameCycle()
{
    constexpr std::uint64_t Hour = 36'000'000'000;
    Board Fast = StartUpBoard();
    Board Reference = Fast;
    Fast.Advance(400);
    Fast.Advance(Hour + 37);
    for (int I = 0; I < 437; ++I) Reference.Tick();
    QVERIFY2(Fast == Reference, qPrintable(Differences(Fast, Reference)));
}

// Random programmings and idle spans for the differential tests, from a seed.
class RandomCalls {
public:
    explicit RandomCalls(unsigned Seed) : Random(Seed) {}

    std::uint64_t Pick(std::uint64_t Below)
    {
        return std::uniform_int_distribution<std::uint64_t>(0, Below - 1)(Random);
    }
    // A span below one of the bounds, each bound as likely as the next; a bound of 0
    // stands for no span at all.
    std::uint64_t Span(std::initializer_list<std::uint64_t> Bounds)
    {
        const std::uint64_t Bound = Bounds.begin()[Pick(Bounds.size())];
        return Bound == 0 ? 0 : Pick(Bound);
    }
    // A count from the edge cases or anywhere, or none (the mode alone) one time in five.
    std::optional<std::uint16_t> Count()
    {
        static constexpr std::uint16_t Edges[] = {0, 1, 2, 3, 4, 5, 7, 8, 99, 100, 199, 200, 201, 300, 1024, 65535};
        if (Pick(5) == 0) return std::nullopt;
        return Pick(4) == 0 ? static_cast<std::uint16_t>(Pick(65536)) : Edges[Pick(std::size(Edges))];
    }

private:
    std::mt19937_64 Random;
};

// A board as a seed leaves it: two times in three with the cycle clock running,
// at 200 or at 7, in mode 2 or 3.
Board StartingBoard(unsigned Seed)
{
    Board Start;
    if (Seed % 3 != 0) Start.Program(0, 2 + Seed % 2, Seed % 2 ? 200 : 7);
    return Start;
}

void TestBoard::AdvanceMatchesPulseByPulse_data()
{
    QTest::addColumn<unsigned>("Seed");
    for (unsigned Seed = 1; Seed <= 12; ++Seed) QTest::addRow("seed %u", Seed) << Seed;
}

// Random programmings, each followed by a random idle span: Advance() must leave
// every counter exactly where stepping each pulse does.
void TestBoard::AdvanceMatchesPulseByPulse()
{
    QFETCH(unsigned, Seed);
    RandomCalls Random(Seed);
    const auto Pick = [&](std::uint64_t Below) { return Random.Pick(Below); };

    Board Fast = StartingBoard(Seed);
    Board Reference = Fast;
    for (int Step = 0; Step < 40; ++Step) {
        const unsigned Counter = Pick(4) == 0 ? 0 : static_cast<unsigned>(Pick(Board::CounterCount));
        const unsigned Mode = static_cast<unsigned>(Pick(6));
        const std::optional<std::uint16_t> Count = Random.Count();
        Fast.Program(Counter, Mode, Count);
        Reference.Program(Counter, Mode, Count);

        const std::uint64_t Span = Random.Span({40, 2000, 20000, 200000});
        Fast.Advance(Span);
        for (std::uint64_t I = 0; I < Span; ++I) Reference.Tick();
        QVERIFY2(Fast == Reference, qPrintable(QStringLiteral("step %1: counter %2 mode %3 count %4, span %5:%6")
                                                   .arg(Step)
                                                   .arg(Counter)
                                                   .arg(Mode)
                                                   .arg(Count ? int{*Count} : -1)
                                                   .arg(Span)
                                                   .arg(Differences(Fast, Reference))));
    }
}

void TestBoard::CallsMatchPulseByPulse_data()
{
    AdvanceMatchesPulseByPulse_data();
}

// Programmings of random counters at random times, as device calls come, with the
// board read only now and then: each programming brings just its own counter (and
// counter 0, for a gated one) up to the present, so counters stand at many
// different times between reads. Every read, and the whole board at the end, must
// match stepping each pulse.
void TestBoard::CallsMatchPulseByPulse()
{
    QFETCH(unsigned, Seed);
    RandomCalls Random(Seed);
    const auto Pick = [&](std::uint64_t Below) { return Random.Pick(Below); };

    Board Fast = StartingBoard(Seed);
    Board Reference = Fast;
    QString Done;
    for (int Step = 0; Step < 120; ++Step) {
        const std::uint64_t Span = Random.Span({0, 40, 2000, 20000, 100000});
        Fast.Advance(Span);
        for (std::uint64_t I = 0; I < Span; ++I) Reference.Tick();

        switch (Pick(10)) {
        case 0:
            Done += QStringLiteral(" +%1 read;").arg(Span);
            QVERIFY2(Fast.Outputs() == Reference.Outputs(), qPrintable(Done + Differences(Fast, Reference)));
            break;
        case 1:
            Done += QStringLiteral(" +%1 compare;").arg(Span);
            QVERIFY2(Fast == Reference, qPrintable(Done + Differences(Fast, Reference)));
            break;
        default: {
            // Counter 0 seldom, as the program sets the cycle clock once; the gated
            // counters most, as they need the most care.
            const unsigned Counter = Pick(12) == 0  ? 0
                                     : Pick(3) != 0 ? static_cast<unsigned>(1 + Pick(Board::LastGated))
                                                    : static_cast<unsigned>(Pick(Board::CounterCount));
            const unsigned Mode = static_cast<unsigned>(Pick(6));
            const std::optional<std::uint16_t> Count = Random.Count();
            Fast.Program(Counter, Mode, Count);
            Reference.Program(Counter, Mode, Count);
            Done += QStringLiteral(" +%1 counter %2 mode %3 count %4;")
                        .arg(Span)
                        .arg(Counter)
                        .arg(Mode)
                        .arg(Count ? int{*Count} : -1);
            break;
        }
        }
    }
    QVERIFY2(Fast == Reference, qPrintable(Done + Differences(Fast, Reference)));
}

QTEST_APPLESS_MAIN(TestBoard)
#include "tst_board.moc"
