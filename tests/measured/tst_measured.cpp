// Captures made from the board's own emulation, held against the journal of the
// programming that made them: as written, with a fault planted on the board's side
// (a count off by one, a stuck output, a channel not captured, edges jittered by a
// sample, a sample rate too low), and in other writers' dialects (other timescales,
// nested scopes, x values, an analyser's channel names). Then the files it must
// refuse, a session file made from a dump, and a live capture from libsigrok's demo
// analyser.
#include "device/Bremmel.h"
#include "simulator/Board.h"
#include "simulator/Simulator.h"
#include "simulator/measured/ProbeTool.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using bremmel::Board;

namespace {

struct Step {
    unsigned Counter, Mode;
    int Count;  // below 0: the mode alone
};

// As Varnock programs its board: counter 0 the 50 kHz cycle, pulse channels 1 to 3 at
// 25, 50 and 75 %, channel 9 a square wave its GATE restarts, three frequency
// channels and a spare one that never fires.
const std::vector<Step> Bench{{0, 2, 200},   {1, 1, 150}, {2, 1, 100},  {3, 1, 50},    {9, 3, 150},
                              {10, 3, 1024}, {11, 3, 20}, {12, 3, 400}, {13, 1, 10000}};

QString JournalOf(const std::vector<Step> &Steps, const QString &Took = {})
{
    QString Text = QStringLiteral("QueryDeviceInfo 4294967293 * - - - - -> 0%1\n").arg(Took);
    for (const Step &S : Steps)
        Text += S.Count < 0
                    ? QStringLiteral("CTR_8254Mode 4294967293 0 %1 %2 -> 0%3\n").arg(S.Counter).arg(S.Mode).arg(Took)
                    : QStringLiteral("CTR_8254ModeLoad 4294967293 0 %1 %2 %3 -> 0%4\n")
                          .arg(S.Counter)
                          .arg(S.Mode)
                          .arg(S.Count)
                          .arg(Took);
    return Text;
}

// The board's outputs, pulse by pulse, once the programming has settled.
struct Waves {
    std::array<bool, Board::CounterCount> Initial{};
    std::array<std::vector<std::uint64_t>, Board::CounterCount> Flips;
    std::uint64_t Length = 0;
};

Waves Emulate(const std::vector<Step> &Steps, std::uint64_t Length)
{
    Board Model;
    for (const Step &S : Steps) {
        Model.Program(S.Counter, S.Mode,
                      S.Count < 0 ? std::nullopt : std::optional(static_cast<std::uint16_t>(S.Count)));
        Model.Advance(1);
    }
    Model.Advance(4 * 65536);
    Waves Result;
    Result.Length = Length;
    std::uint16_t Last = Model.Outputs();
    for (unsigned I = 0; I < Board::CounterCount; ++I) Result.Initial[I] = Last >> I & 1u;
    for (std::uint64_t T = 1; T <= Length; ++T) {
        Model.Tick();
        const std::uint16_t Now = Model.Outputs();
        for (unsigned I = 0; I < Board::CounterCount; ++I)
            if ((Now ^ Last) >> I & 1u) Result.Flips[I].push_back(T);
        Last = Now;
    }
    return Result;
}

// How a capture is written, from words: "rate=100 MHz" (the analyser's rate in the
// comment), "scale=10 ns:10:1" (timescale, units per pulse as a fraction: 1 us:1:10
// samples every ten pulses), "nested", "names=D" (D0, D1... in place of OUTn),
// "program=N:C" (counter N given C, and the journal says so),
// "jitter=N" (every other edge of OUT N a unit late), "stuck=N:L", "omit=N",
// "x=N:FROM:TO" (OUT N unknown over those pulses), "untimed" (the initial values
// in $dumpvars before any time stamp), "count=N:C" (the board's counter N
// given C where the journal says otherwise), "length=P" (pulses captured).
struct Plan {
    QString Comment, Timescale = QStringLiteral("100 ns");
    std::uint64_t Mul = 1, Div = 1, Length = 20000;
    bool Nested = false, Untimed = false;
    QString Prefix = QStringLiteral("OUT");
    std::map<unsigned, bool> Stuck;
    std::set<unsigned> Omitted, Jittered;
    std::map<unsigned, std::pair<std::uint64_t, std::uint64_t>> Unknown;
    std::vector<Step> Programmed = Bench;  // what the board was given
    std::vector<Step> Told = Bench;        // what the journal says
};

Plan ReadPlan(const QString &Words)
{
    Plan P;
    std::set<unsigned> Only;
    for (const QString &Word : Words.split(u',', Qt::SkipEmptyParts)) {
        const QString Key = Word.section(u'=', 0, 0).trimmed(), Value = Word.section(u'=', 1);
        const QStringList Parts = Value.split(u':');
        if (Key == u"rate") {
            P.Comment = QStringLiteral("Acquisition with 16/16 channels at ") + Value;
        } else if (Key == u"scale") {
            P.Timescale = Parts[0];
            P.Mul = Parts[1].toULongLong();
            P.Div = Parts[2].toULongLong();
        } else if (Key == u"nested") {
            P.Nested = true;
        } else if (Key == u"untimed") {
            P.Untimed = true;
        } else if (Key == u"names") {
            P.Prefix = Value;
        } else if (Key == u"jitter") {
            P.Jittered.insert(Value.toUInt());
        } else if (Key == u"stuck") {
            P.Stuck[Parts[0].toUInt()] = Parts[1] == u"1";
        } else if (Key == u"omit") {
            P.Omitted.insert(Value.toUInt());
        } else if (Key == u"only") {
            Only.insert(Value.toUInt());
        } else if (Key == u"x") {
            P.Unknown[Parts[0].toUInt()] = {Parts[1].toULongLong(), Parts[2].toULongLong()};
        } else if (Key == u"count" || Key == u"program") {
            for (Step &S : P.Programmed)
                if (S.Counter == Parts[0].toUInt()) S.Count = Parts[1].toInt();
            for (Step &S : P.Told)
                if (Key == u"program" && S.Counter == Parts[0].toUInt()) S.Count = Parts[1].toInt();
        } else if (Key == u"length") {
            P.Length = Value.toULongLong();
        }
    }
    for (unsigned I = 0; I < Board::CounterCount && !Only.empty(); ++I)
        if (!Only.count(I)) P.Omitted.insert(I);
    return P;
}

std::string WriteVcd(const Plan &P)
{
    const Waves W = Emulate(P.Programmed, P.Length);
    // Each output's changes in the capture's units: a change shows at the first
    // sample after it, and two within one sample are not seen.
    std::map<std::uint64_t, std::string> At;
    const auto Units = [&](std::uint64_t Pulse) { return (Pulse * P.Mul + P.Div - 1) / P.Div; };
    QString Head;
    if (!P.Comment.isEmpty()) Head += QStringLiteral("$comment\n  %1\n$end\n").arg(P.Comment);
    Head += QStringLiteral("$timescale %1 $end\n").arg(P.Timescale);
    Head += P.Nested ? QStringLiteral("$scope module bench $end\n$scope module analyser $end\n")
                     : QStringLiteral("$scope module board $end\n");
    for (unsigned I = 0; I < Board::CounterCount; ++I) {
        if (P.Omitted.count(I)) continue;
        const char Id = static_cast<char>('!' + I);
        Head += QStringLiteral("$var wire 1 %1 %2%3 $end\n").arg(QChar(Id)).arg(P.Prefix).arg(I);
        std::vector<std::uint64_t> Times;
        bool Level = W.Initial[I];
        if (const auto Held = P.Stuck.find(I); Held != P.Stuck.end()) {
            Level = Held->second;
        } else {
            for (std::size_t F = 0; F < W.Flips[I].size(); ++F) {
                const std::uint64_t T = Units(W.Flips[I][F]) + (P.Jittered.count(I) && F % 2 ? 1 : 0);
                if (!Times.empty() && Times.back() == T)
                    Times.pop_back();
                else
                    Times.push_back(T);
            }
        }
        At[0] += (Level ? '1' : '0') + std::string(1, Id) + "\n";
        for (std::uint64_t T : Times) At[T] += ((Level = !Level) ? '1' : '0') + std::string(1, Id) + "\n";
        if (const auto X = P.Unknown.find(I); X != P.Unknown.end()) {
            // Unknown over the stretch, then the level the wave has at its end.
            const std::uint64_t From = Units(X->second.first), To = Units(X->second.second);
            bool Then = W.Initial[I];
            for (std::uint64_t T : Times) Then = T <= To ? !Then : Then;
            At[From] += "x" + std::string(1, Id) + "\n";
            At[To] += (Then ? '1' : '0') + std::string(1, Id) + "\n";
            // Nothing of the wave is said inside the unknown stretch.
            for (auto E = At.upper_bound(From); E != At.end() && E->first < To;) {
                std::string Kept;
                for (const QString &Line : QString::fromStdString(E->second).split(u'\n', Qt::SkipEmptyParts))
                    if (Line.at(1) != QChar(Id)) Kept += Line.toStdString() + "\n";
                if (Kept.empty()) {
                    E = At.erase(E);
                } else {
                    E->second = Kept;
                    ++E;
                }
            }
        }
    }
    Head += P.Nested ? "$upscope $end\n$upscope $end\n" : "$upscope $end\n";
    std::string Text = Head.toStdString() + "$enddefinitions $end\n";
    for (const auto &[Time, Lines] : At)
        Text += (Time == 0 && P.Untimed ? "$dumpvars\n" + Lines + "$end\n" : "#" + std::to_string(Time) + "\n" + Lines);
    Text += "#" + std::to_string(Units(W.Length)) + "\n";
    return Text;
}

struct Run {
    int Status = 0;
    QString Out, Error;
};

Run Probe(const QStringList &Arguments)
{
    std::vector<std::string> Words;
    for (const QString &A : Arguments) Words.push_back(A.toStdString());
    std::string Out, Error;
    Run R;
    R.Status = bremmel::measured::RunProbe(Words, Out, Error);
    R.Out = QString::fromStdString(Out);
    R.Error = QString::fromStdString(Error);
    return R;
}

QString Save(const QTemporaryDir &Folder, const QString &Name, const std::string &Bytes)
{
    const QString Path = Folder.filePath(Name);
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) < 0) return {};
    return Path;
}

// The lines of a compare that give a verdict, by output.
QStringList Verdicts(const QString &Out)
{
    QStringList Lines;
    for (const QString &Line : Out.split(u'\n'))
        if (Line.contains(QRegularExpression(QStringLiteral("^OUT\\d+( \\([^)]*\\))?: ")))) Lines << Line;
    return Lines;
}

}  // namespace

class TestMeasured : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Folder.isValid()); }
    void Verdicts_data();
    void Verdicts();
    void RefusesBadInput_data();
    void RefusesBadInput();
    void SessionFileGivesTheSameVerdicts();
    void ExpectedFromALiveFeed();
    void DemoAnalyserToTheFigure();
    void CommandLine();

private:
    QTemporaryDir Folder;
};

void TestMeasured::Verdicts_data()
{
    QTest::addColumn<QString>("Capture");
    QTest::addColumn<QStringList>("Options");
    QTest::addColumn<int>("Status");
    QTest::addColumn<QStringList>("Lines");

    // Counters 4 to 8 and 14 are not programmed: they hold low.
    const QStringList Clean{"OUT0: matches (99.50 % high, 50000.00 Hz)",
                            "OUT1: matches (25.00 % high, 50000.00 Hz)",
                            "OUT2: matches (50.00 % high, 50000.00 Hz)",
                            "OUT3: matches (75.00 % high, 50000.00 Hz)",
                            "OUT4: matches (held low)",
                            "OUT5: matches (held low)",
                            "OUT6: matches (held low)",
                            "OUT7: matches (held low)",
                            "OUT8: matches (held low)",
                            "OUT9: matches (62.50 % high, 50000.00 Hz)",
                            "OUT10: matches (50.00 % high, 9765.63 Hz)",
                            "OUT11: matches (50.00 % high, 500000.00 Hz)",
                            "OUT12: matches (50.00 % high, 25000.00 Hz)",
                            "OUT13: matches (held high)",
                            "OUT14: matches (held low)"};
    const auto With = [&](int Output, const QString &Line, QStringList Lines = {}) {
        if (Lines.isEmpty()) Lines = Clean;
        for (QString &L : Lines)
            if (L.startsWith(QStringLiteral("OUT%1:").arg(Output))) L = Line;
        return Lines;
    };
    const auto Without = [&](int Output) {
        QStringList Lines = Clean;
        Lines.removeIf([&](const QString &L) { return L.startsWith(QStringLiteral("OUT%1:").arg(Output)); });
        return Lines;
    };
    QTest::addRow("a 100 MHz analyser, all as programmed") << "rate=100 MHz" << QStringList{} << 0 << Clean;
    // Our own capture's 10 MHz resolves a pulse channel's 20 µs, not OUT11's 2 µs.
    QTest::addRow("10 MHz cannot tell a 500 kHz share")
        << "" << QStringList{} << 1
        << With(11, "OUT11: cannot tell: a 10 MHz capture resolves 5 % of a 500 kHz period, the difference is 0 %");
    QTest::addRow("a frequency channel's count off by one")
        << "rate=100 MHz,count=11:21" << QStringList{} << 1
        << With(11, "OUT11: differs: measured 476190.48 Hz, expected 500000.00 Hz");
    // One count of a 200-pulse cycle is 0.5 %: within the default tolerance, beyond 0.1 %.
    QTest::addRow("a pulse channel's count off by one, within 0.5 %%")
        << "rate=100 MHz,count=1:151" << QStringList{} << 0 << Clean;
    QTest::addRow("a pulse channel's count off by one, beyond 0.1 %%")
        << "rate=100 MHz,count=1:151" << QStringList{"--tolerance", "0.1"} << 1
        << With(
               1, "OUT1: differs: measured 24.50 % high, expected 25.00 %",
               With(11,
                    "OUT11: cannot tell: a 100 MHz capture resolves 0.5 % of a 500 kHz period, the difference is 0 %"));
    QTest::addRow("a stuck pulse channel")
        << "rate=100 MHz,stuck=3:1" << QStringList{} << 1 << With(3, "OUT3: held high, expected 75.00 %");
    QTest::addRow("a stuck frequency channel")
        << "rate=100 MHz,stuck=10:0" << QStringList{} << 1 << With(10, "OUT10: no edge in 2 ms (expected 9765.63 Hz)");
    QTest::addRow("a channel not captured") << "rate=100 MHz,omit=2" << QStringList{} << 0 << Without(2);
    QTest::addRow("edges a sample late, every other one")
        << "rate=100 MHz,scale=10 ns:10:1,jitter=1,jitter=10" << QStringList{} << 0 << Clean;
    // Sampled every microsecond: OUT0's 100 ns low pulse falls between the samples.
    QStringList Coarse;
    for (const QString &Line : Clean) {
        if (Line.startsWith(u"OUT13")) Coarse << Line;
        if (Line.startsWith(u"OUT0:"))
            Coarse << "OUT0: cannot tell: a 1 MHz capture resolves 5 % of a 50 kHz period, the difference is 0.5 %";
    }
    QTest::addRow("a sample rate too low") << "scale=1 us:1:10,only=0,only=13" << QStringList{} << 1 << Coarse;
    QTest::addRow("timescale 1 ps, scopes nested")
        << "rate=100 MHz,scale=1 ps:100000:1,nested" << QStringList{} << 0 << Clean;
    QTest::addRow("timescale 10 ns, no rate said") << "scale=10 ns:10:1,omit=11" << QStringList{} << 0 << Without(11);
    QTest::addRow("initial values before any time stamp") << "rate=100 MHz,untimed" << QStringList{} << 0 << Clean;
    QTest::addRow("x at the start and in the middle")
        << "rate=100 MHz,x=2:0:1000,x=3:5000:5200" << QStringList{} << 0 << Clean;
    QStringList Mapped;
    for (const QString &Line : Clean)
        Mapped << QString(Line).replace(QRegularExpression("^(OUT(\\d+)):"), "\\1 (bench.analyser.D\\2):");
    QTest::addRow("an analyser's names, mapped")
        << "rate=100 MHz,nested,names=D"
        << QStringList{"--map", "D0=OUT0,D1=OUT1,D2=OUT2,D3=OUT3,D4=OUT4,D5=OUT5,D6=OUT6,D7=OUT7,D8=OUT8,D9=OUT9,"
                                "D10=OUT10,D11=OUT11,D12=OUT12,D13=OUT13,D14=OUT14"}
        << 0 << Mapped;
    // Channel 9 at divisor 2 has a long high run once a cycle, where OUT0 restarts
    // it: only over whole cycles of counter 0 do the capture and the replay agree.
    QTest::addRow("a gated square wave over counter 0's cycles")
        << "rate=1 GHz,program=9:2" << QStringList{} << 0 << With(9, "OUT9: matches (50.50 % high, 4950000.00 Hz)");
    QTest::addRow("gated outputs without counter 0's cycle")
        << "rate=100 MHz,omit=0" << QStringList{} << 0 << Without(0);
}

void TestMeasured::Verdicts()
{
    QFETCH(QString, Capture);
    QFETCH(QStringList, Options);
    QFETCH(int, Status);
    QFETCH(QStringList, Lines);
    const Plan P = ReadPlan(Capture);
    const QString Journal = Save(Folder, "bench.journal", JournalOf(P.Told).toStdString());
    const QString Vcd = Save(Folder, "bench.vcd", WriteVcd(P));
    const Run R = Probe(QStringList{"compare", "--journal", Journal} + Options + QStringList{Vcd});
    QVERIFY2(R.Error.isEmpty(), qPrintable(R.Error));
    QCOMPARE(::Verdicts(R.Out), Lines);
    QCOMPARE(R.Status, Status);
    if (P.Unknown.count(3))
        QVERIFY2(R.Out.contains("board.OUT3: x or z (unknown) for 20 µs in 1 stretch"), qPrintable(R.Out));
    if (P.Omitted == std::set{2u})
        QVERIFY2(R.Out.contains("programmed, not in the capture: OUT2\n"), qPrintable(R.Out));
}

void TestMeasured::RefusesBadInput_data()
{
    QTest::addColumn<QString>("Capture");  // a plan, or "text:BYTES"
    QTest::addColumn<QString>("Journal");
    QTest::addColumn<QStringList>("Options");
    QTest::addColumn<QString>("Said");

    const QString Good = JournalOf(Bench);
    QTest::addRow("not a capture") << "text:hello, world\n" << Good << QStringList{} << ": not a capture";
    QTest::addRow("a FIFO") << "fifo" << Good << QStringList{} << ": is a FIFO, not a capture file";
    QTest::addRow("cut short in the definitions")
        << "text:$timescale 100 ns $end\n$scope module board $end\n$var wire 1 ! OUT0" << Good << QStringList{}
        << ": cut short: the $var section that opens at line 3 never ends";
    QTest::addRow("cut short in a value") << "text:$timescale 100 ns $end\n$var wire 1 ! OUT0 $end\n"
                                             "$enddefinitions $end\n#0\n1!\n#20\n0"
                                          << Good << QStringList{} << ": cut short at line 7";
    QTest::addRow("a malformed value") << "text:$timescale 100 ns $end\n$var wire 1 ! OUT0 $end\n"
                                          "$enddefinitions $end\n#0\n1!\n#20\nq!\n"
                                       << Good << QStringList{} << ": line 7: bad value change \"q!\"";
    QTest::addRow("time going back") << "text:$timescale 1 us $end\n$var wire 1 ! OUT0 $end\n"
                                        "$enddefinitions $end\n#5\n1!\n#4\n0!\n"
                                     << Good << QStringList{} << ": line 6: time stamp #4 goes back";
    QTest::addRow("a journal that does not parse")
        << "rate=100 MHz" << Good + "CTR_8254ModeLoad 4294967293 0 1 -> 0\n"
        << QStringList{} << "line 11 \"CTR_8254ModeLoad 4294967293 0 1 -> 0\": CTR_8254ModeLoad takes five arguments";
    QTest::addRow("a journal for another board") << "rate=100 MHz" << Good << QStringList{"--board", "3"}
                                                 << "no call in it programs board 3 (it programs board 0)";
    QTest::addRow("a journal with calls missing")
        << "rate=100 MHz" << Good + "# 12 calls missing here: the journal could not be written\n"
        << QStringList{}
        << "line 11 \"# 12 calls missing here: the journal could not be written\": calls are missing from the journal "
           "here: what they programmed is unknown";
    // A forwarded call that never came back ends the journal without its " -> ": read
    // past, as no call it can tell.
    QTest::addRow("a journal whose last call never came back")
        << "rate=100 MHz" << Good + "CTR_8254ModeLoad 4294967293 0 1 1 150" << QStringList{"--board", "3"}
        << "no call in it programs board 3 (it programs board 0)";
    QTest::addRow("too short for one cycle") << "rate=100 MHz,length=300" << Good << QStringList{}
                                             << "30 µs long, too short for a whole cycle of OUT0 (20 µs)";
    QTest::addRow("a mapped signal not there")
        << "rate=100 MHz" << Good << QStringList{"--map", "D7=OUT7"} << "--map: the capture has no signal \"D7\"";
    QTest::addRow("nothing mapped") << "rate=100 MHz,names=D" << Good << QStringList{} << "no signal is an output";
}

void TestMeasured::RefusesBadInput()
{
    QFETCH(QString, Capture);
    QFETCH(QString, Journal);
    QFETCH(QStringList, Options);
    QFETCH(QString, Said);
    QString Path;
    if (Capture == u"fifo") {
        Path = Folder.filePath("capture.fifo");
        QVERIFY(QFile::exists(Path) || mkfifo(QFile::encodeName(Path).constData(), 0600) == 0);
    } else if (Capture.startsWith(u"text:")) {
        Path = Save(Folder, "given.vcd", Capture.mid(5).toStdString());
    } else {
        Path = Save(Folder, "given.vcd", WriteVcd(ReadPlan(Capture)));
    }
    const QString JournalPath = Save(Folder, "given.journal", Journal.toStdString());
    const Run R = Probe(QStringList{"compare", "--journal", JournalPath} + Options + QStringList{Path});
    QCOMPARE(R.Status, 2);
    QVERIFY2(R.Out.isEmpty(), qPrintable(R.Out));
    QVERIFY2(R.Error.startsWith("bremmel-probe: ") && R.Error.contains(Said), qPrintable(R.Error));
}

void TestMeasured::SessionFileGivesTheSameVerdicts()
{
    // A capture with a fault of each kind, the session file sigrok-cli makes of it,
    // and the dump it exports of that.
    const QString Journal = Save(Folder, "session.journal", JournalOf(Bench, " in 250.0 us").toStdString());
    const QString Vcd = Save(Folder, "session.vcd", WriteVcd(ReadPlan("count=11:21,stuck=3:1,omit=2")));
    const QString Session = Folder.filePath("session.sr");
    QProcess Convert;
    Convert.start("sigrok-cli", {"-I", "vcd", "-i", Vcd, "-o", Session});
    QVERIFY(Convert.waitForFinished(60'000));
    QVERIFY2(Convert.exitCode() == 0 && QFile::exists(Session), Convert.readAllStandardError().constData());

    const Run FromVcd = Probe({"compare", "--journal", Journal, Vcd});
    const Run FromSession = Probe({"compare", "--journal", Journal, Session});
    QVERIFY2(FromSession.Error.isEmpty(), qPrintable(FromSession.Error));
    QCOMPARE(FromSession.Status, 1);
    QCOMPARE(::Verdicts(FromSession.Out), ::Verdicts(FromVcd.Out));
    QVERIFY(::Verdicts(FromSession.Out).contains("OUT3: held high, expected 75.00 %"));

    // And the dump sigrok-cli writes of that session, in its own dialect.
    const QString Exported = Folder.filePath("exported.vcd");
    Convert.start("sigrok-cli", {"-i", Session, "-O", "vcd", "-o", Exported});
    QVERIFY(Convert.waitForFinished(60'000));
    QVERIFY2(Convert.exitCode() == 0, Convert.readAllStandardError().constData());
    const Run FromExport = Probe({"compare", "--journal", Journal, Exported});
    QCOMPARE(FromExport.Status, 1);
    QCOMPARE(::Verdicts(FromExport.Out), ::Verdicts(FromVcd.Out));
}

void TestMeasured::ExpectedFromALiveFeed()
{
    // The programming as a running program's feed publishes it, its calls at their
    // own board times, in place of a journal.
    namespace sim = bremmel::sim;
    const std::string Name = "probe-" + std::to_string(getpid());
    sim::UseManualClock(true);
    sim::SetBoardList(std::nullopt);
    QCOMPARE(sim::SetFeed(Name), std::string{});
    for (const Step &S : Bench) {
        QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, S.Counter, S.Mode, static_cast<std::uint16_t>(S.Count)), 0u);
        sim::AdvanceClock(1000);
    }
    const QString Vcd = Save(Folder, "fed.vcd", WriteVcd(ReadPlan("rate=100 MHz,stuck=2:0")));
    const Run R = Probe({"compare", "--feed", QString::fromStdString(Name), Vcd});
    QVERIFY2(R.Error.isEmpty(), qPrintable(R.Error));
    QVERIFY2(R.Out.contains("expected: board 0 of the feed " + QString::fromStdString(Name) + ", 9 calls replayed"),
             qPrintable(R.Out));
    QCOMPARE(::Verdicts(R.Out).at(2), "OUT2: held low, expected 50.00 %");
    QCOMPARE(R.Status, 1);
    sim::SetFeed(std::nullopt);

    const Run Gone = Probe({"compare", "--feed", QString::fromStdString(Name), Vcd});
    QCOMPARE(Gone.Status, 2);
    QVERIFY2(Gone.Error.contains("there is no such feed: is the program running with BREMMEL_FEED="),
             qPrintable(Gone.Error));
}

void TestMeasured::DemoAnalyserToTheFigure()
{
    // libsigrok's demo analyser: in its incremental pattern D0 toggles at every
    // sample, D1 at every second, ..., so D(k) runs at the rate over 2^(k+1).
    const QString Demo = QStringLiteral("demo:analog_channels=0:pattern=incremental");
    const Run Table = Probe({"measure", "--analyzer", Demo, "--samplerate", "1000000", "--time", "100"});
    QVERIFY2(Table.Status == 0, qPrintable(Table.Error));
    QVERIFY(Table.Out.contains("sampled at 1 MHz (as asked)\n"));
    for (int K = 0; K < 8; ++K) {
        const QString Line = QStringLiteral("(?m)^D%1 +50\\.00 +%2 +%3 ")
                                 .arg(K)
                                 .arg(QString::number(1e6 / (2 << K), 'f', 2).replace('.', "\\."))
                                 .arg(2 << K);
        QVERIFY2(Table.Out.contains(QRegularExpression(Line)), qPrintable(Table.Out));
    }

    // At 2.5 MHz, D7 and D6 are the board's square waves of divisors 1024 and 512; D5
    // toggles every 32 samples, too few to place its edges within 1 %; D4 runs at
    // 78125 Hz where the journal gives OUT13 50 kHz.
    const QString Journal = Save(Folder, "demo.journal",
                                 JournalOf({{10, 3, 1024}, {11, 3, 512}, {12, 3, 256}, {13, 3, 200}}).toStdString());
    const Run Compared = Probe({"compare", "--journal", Journal, "--map", "D7=OUT10,D6=OUT11,D5=OUT12,D4=OUT13",
                                "--tolerance", "1", "--analyzer", Demo, "--samplerate", "2500000", "--time", "200"});
    QCOMPARE(::Verdicts(Compared.Out),
             (QStringList{"OUT10 (D7): matches (50.00 % high, 9765.63 Hz)",
                          "OUT11 (D6): matches (50.00 % high, 19531.25 Hz)",
                          "OUT12 (D5): cannot tell: a 2.5 MHz capture resolves 1.6 % of a 39.1 kHz period, the "
                          "difference is 0 %",
                          "OUT13 (D4): differs: measured 78125.00 Hz, expected 50000.00 Hz"}));
    QCOMPARE(Compared.Status, 1);
    QVERIFY2(Compared.Out.contains("not mapped, left alone: D0 D1 D2 D3\n"), qPrintable(Compared.Out));

    // Without a rate asked for, the highest the analyser offers up to what the
    // outputs need: the board's 100 ns pulse twice over.
    const Run Chosen = Probe({"measure", "--analyzer", Demo, "--time", "5"});
    QVERIFY2(Chosen.Out.contains("sampled at 20 MHz (the outputs need 20 MHz)\n"),
             qPrintable(Chosen.Out + Chosen.Error));

    // No analyser there: said at once, nothing measured.
    const Run Missing = Probe({"measure", "--analyzer", "fx2lafw"});
    QCOMPARE(Missing.Status, 2);
    QVERIFY2(Missing.Error.contains("the fx2lafw driver finds no analyser"), qPrintable(Missing.Error));
}

void TestMeasured::CommandLine()
{
    // The tool itself: its usage and version on standard output, a bad option the
    // usage on standard error and status 2, and the plain file argument of old.
    const auto Start = [](const QStringList &Arguments) {
        QProcess Tool;
        Tool.start(PROBE_TOOL, Arguments);
        Tool.waitForFinished(30'000);
        return Run{Tool.exitCode(), QString::fromUtf8(Tool.readAllStandardOutput()),
                   QString::fromUtf8(Tool.readAllStandardError())};
    };
    const Run Help = Start({"--help"});
    QCOMPARE(Help.Status, 0);
    QVERIFY(Help.Out.startsWith("usage: bremmel-probe ") && Help.Out.contains("--analyzer") && Help.Error.isEmpty());
    const Run Version = Start({"--version"});
    QCOMPARE(Version.Status, 0);
    QVERIFY2(Version.Out.contains(QRegularExpression("^bremmel-probe \\d+\\.\\d+\\.\\d+\n$")), qPrintable(Version.Out));
    for (const QStringList &Wrong : {QStringList{"--bogus", "x.vcd"}, QStringList{"compare", "x.vcd"}, QStringList{},
                                     QStringList{"--tolerance", "much", "x.vcd"}}) {
        const Run Bad = Start(Wrong);
        QCOMPARE(Bad.Status, 2);
        QVERIFY(Bad.Out.isEmpty());
        QVERIFY2(Bad.Error.startsWith("bremmel-probe: ") && Bad.Error.contains("\nusage: bremmel-probe "),
                 qPrintable(Bad.Error));
    }
    const QString Vcd = Save(Folder, "plain.vcd", WriteVcd(ReadPlan("length=2000")));
    const Run Plain = Start({Vcd});
    QCOMPARE(Plain.Status, 0);
    QVERIFY2(Plain.Out.contains(QRegularExpression("(?m)^OUT1 +25\\.00 +50000\\.00 +200 ")), qPrintable(Plain.Out));
}

QTEST_APPLESS_MAIN(TestMeasured)
#include "tst_measured.moc"
