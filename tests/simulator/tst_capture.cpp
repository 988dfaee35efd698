// The simulated library over board time: the manual clock, the capture file that
// every programming call leaves, and that capture read back by the probe's reader
// and by sigrok-cli.
#include "CaptureFile.h"
#include "device/Bremmel.h"
#include "simulator/Simulator.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

namespace sim = bremmel::sim;
using bremmel::probe::Measure;

namespace {

void ProgramStartUp()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    for (std::uint32_t I = 1; I <= 8; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 1, 200);
    for (std::uint32_t I = 9; I <= 12; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 3, 2);
}

}  // namespace

class TestCapture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void CaptureShowsWhatTheBoardDoes();
    void CaptureFileFormat();
    void OnlyProgrammingCallsThatSucceedWriteIt();
    void LinksBesideTheCaptureAreNotFollowed();
    void SlowCounterLengthensTheCapture();
    void LongOneShotCountHoldsOutputLow_data();
    void LongOneShotCountHoldsOutputLow();
    void BoardTimeRunsWithoutTheManualClock();
    void EachBoardRunsItsOwnCounters();
    void SigrokReadsTheCapture();
    void ProbeToolPrintsALinePerCounter();

private:
    QString CapturePath() const { return Directory->filePath(QStringLiteral("board.vcd")); }
    std::unique_ptr<QTemporaryDir> Directory;
};

void TestCapture::init()
{
    Directory = std::make_unique<QTemporaryDir>();
    sim::SetBoardList(std::nullopt);
    sim::UseManualClock(true);
    sim::SetCapture(CapturePath().toStdString());
    ProgramStartUp();
    sim::AdvanceClock(10'000);
}

void TestCapture::cleanup()
{
    sim::SetCapture(std::nullopt);
}

// Every pulse of the capture, before the call and after it, against the outputs
// the board shows as its clock is then moved on pulse by pulse.
void TestCapture::CaptureShowsWhatTheBoardDoes()
{
    std::vector<std::uint16_t> Seen;
    for (int I = 0; I <= 200; ++I) {
        if (I > 0) sim::AdvanceClock(1);
        Seen.push_back(*sim::Outputs(0));
    }
    QCOMPARE(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150), 0u);
    Seen.back() = *sim::Outputs(0);  // the call takes effect at the pulse it is made
    for (int I = 0; I < 2000; ++I) {
        sim::AdvanceClock(1);
        Seen.push_back(*sim::Outputs(0));
    }

    const auto Over = ReadCapture(CapturePath());
    QCOMPARE(Over.End - Over.Start, std::uint64_t{2200});
    QCOMPARE(Over.Signals.size(), std::size_t{15});
    for (std::uint64_t Time = 0; Time <= 2200; ++Time) {
        for (unsigned Counter = 0; Counter < 15; ++Counter) {
            const bool Expected = Seen[Time] >> Counter & 1u;
            if (LevelAt(Over.Signals[Counter], Time) != Expected)
                QFAIL(qPrintable(QStringLiteral("OUT%1 at %2 should be %3").arg(Counter).arg(Time).arg(Expected)));
        }
    }
}

void TestCapture::CaptureFileFormat()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 4, 1, 100);
    QFile File(CapturePath());
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QStringList Lines = QString::fromLatin1(File.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(Lines.contains(QStringLiteral("$timescale 100 ns $end")));
    QVERIFY(Lines.contains(QStringLiteral("$enddefinitions $end")));
    for (int Counter = 0; Counter < 15; ++Counter)
        QVERIFY(Lines.contains(QStringLiteral("$var wire 1 %1 OUT%2 $end").arg(QChar(u'!' + Counter)).arg(Counter)));
    // Initial values for all fifteen right after "#0 $dumpvars".
    const auto DumpVars = Lines.indexOf(QStringLiteral("$dumpvars"));
    QVERIFY(DumpVars > 0);
    QCOMPARE(Lines[DumpVars - 1], QStringLiteral("#0"));
    QCOMPARE(Lines[DumpVars + 16], QStringLiteral("$end"));
    long long Previous = -1;
    for (const QString &Line : Lines) {
        if (!Line.startsWith(u'#')) continue;
        const long long Time = Line.mid(1).toLongLong();
        QVERIFY2(Time > Previous, qPrintable(Line));
        Previous = Time;
    }
    QCOMPARE(Previous, 2200);
    // Written under a temporary name and renamed: nothing else is left beside it.
    QCOMPARE(QDir(Directory->path()).entryList(QDir::Files), QStringList{QStringLiteral("board.vcd")});
}

// A link left where a fixed temporary name would be (another user's, in a shared
// folder) must not be written through.
void TestCapture::LinksBesideTheCaptureAreNotFollowed()
{
    const QString Victim = Directory->filePath(QStringLiteral("victim"));
    QFile Kept(Victim);
    QVERIFY(Kept.open(QIODevice::WriteOnly));
    Kept.write("keep me");
    Kept.close();
    QVERIFY(QFile::link(Victim, CapturePath() + QStringLiteral(".tmp")));
    QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1), 0u);
    QVERIFY(Kept.open(QIODevice::ReadOnly));
    QCOMPARE(Kept.readAll(), QByteArray("keep me"));
    QFile Capture(CapturePath());
    QVERIFY(Capture.open(QIODevice::ReadOnly));
    QVERIFY(Capture.readAll().startsWith("$"));
}

void TestCapture::OnlyProgrammingCallsThatSucceedWriteIt()
{
    QFile::remove(CapturePath());
    GetDevices();
    std::uint32_t Pid = 0;
    QueryDeviceInfo(DefaultDeviceIndex, &Pid, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(CTR_8254ModeLoad(DefaultDeviceIndex, 0, 15, 1, 100) != 0);
    QVERIFY(CTR_8254Mode(5, 0, 3, 1) != 0);
    QVERIFY(!QFile::exists(CapturePath()));
    QCOMPARE(CTR_8254Mode(DefaultDeviceIndex, 0, 3, 1), 0u);
    QVERIFY(QFile::exists(CapturePath()));

    sim::SetCapture(std::nullopt);
    QFile::remove(CapturePath());
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 20);
    QVERIFY(!QFile::exists(CapturePath()));
}

// Ten cycles do not hold a full period of a count of 65536; the capture runs on
// until they hold two.
void TestCapture::SlowCounterLengthensTheCapture()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 0);
    const auto Over = ReadCapture(CapturePath());
    QVERIFY(Over.End - Over.Start >= 200 + 5 * 65536 / 2);
    const auto M = Measure(*Over.Find("OUT10"), Over);
    QVERIFY(M.Periodic);
    QCOMPARE(M.PeriodUnits, std::uint64_t{65536});
    QCOMPARE(M.HighSharePercent, 50.0);
}

void TestCapture::LongOneShotCountHoldsOutputLow_data()
{
    QTest::addColumn<int>("Count");
    QTest::addRow("300") << 300;
    QTest::addRow("65535") << 65535;
}

// A one-shot longer than the cycle is retriggered before it ends, so its output
// stays low from the first trigger on.
void TestCapture::LongOneShotCountHoldsOutputLow()
{
    QFETCH(int, Count);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 1, 1, static_cast<std::uint16_t>(Count));
    const auto Over = ReadCapture(CapturePath());
    const auto M = Measure(*Over.Find("OUT1"), Over);
    QVERIFY(!M.Periodic);
    QCOMPARE(M.Level, false);
    QVERIFY(M.LevelSince <= 200 + 200 + 2);
    sim::AdvanceClock(36'000'000'000);
    QCOMPARE(*sim::Outputs(0) & 2u, 0u);
}

void TestCapture::BoardTimeRunsWithoutTheManualClock()
{
    const std::uint64_t Manual = sim::BoardTime();
    sim::AdvanceClock(12345);
    QCOMPARE(sim::BoardTime(), Manual + 12345);
    sim::UseManualClock(false);
    const std::uint64_t Start = sim::BoardTime();
    QVERIFY(Start >= Manual + 12345);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QVERIFY(sim::BoardTime() >= Start + 20'000);
    sim::UseManualClock(true);
    const std::uint64_t Stopped = sim::BoardTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QCOMPARE(sim::BoardTime(), Stopped);
}

void TestCapture::EachBoardRunsItsOwnCounters()
{
    sim::SetBoardList(std::string("2:0x8020:A;5:0x8020:B"));
    CTR_8254ModeLoad(5, 0, 10, 3, 4);
    CTR_8254ModeLoad(2, 0, 10, 3, 6);
    std::vector<int> Board2, Board5;
    for (int Pulse = 1; Pulse <= 12; ++Pulse) {
        sim::AdvanceClock(1);
        Board2.push_back(*sim::Outputs(2) >> 10 & 1);
        Board5.push_back(*sim::Outputs(5) >> 10 & 1);
    }
    QCOMPARE(Board5, (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}));
    QCOMPARE(Board2, (std::vector<int>{1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0}));
    // A board plugged in later starts as at power-up, every counter unprogrammed.
    sim::SetBoardList(std::string("2:0x8020:A;5:0x8020:B;7:0x8020:C"));
    QCOMPARE(*sim::Outputs(7), std::uint16_t{0});
    QCOMPARE(*sim::Outputs(5) >> 10 & 1, Board5.back());
    QVERIFY(!sim::Outputs(3));
}

// sigrok's VCD input reads the capture at 10 MHz, a sample per pulse, and its
// samples are the capture's levels.
void TestCapture::SigrokReadsTheCapture()
{
    const QString Sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (Sigrok.isEmpty()) QSKIP("sigrok-cli is not installed");
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 11, 3, 7);
    const auto Over = ReadCapture(CapturePath());

    QProcess Run;
    Run.start(Sigrok, {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), CapturePath(),
                       QStringLiteral("-O"), QStringLiteral("csv")});
    QVERIFY(Run.waitForFinished(60'000));
    QCOMPARE(Run.exitCode(), 0);
    const QStringList Lines = QString::fromUtf8(Run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList Samples;
    for (const QString &Line : Lines) {
        if (Line.startsWith(u';')) {
            if (Line.startsWith(u"; Channels"))
                QVERIFY2(Line.contains(QStringLiteral("OUT0, OUT1,")), qPrintable(Line));
        } else if (Line.startsWith(u"META samplerate")) {
            QCOMPARE(Line, QStringLiteral("META samplerate: 10000000"));
        } else if (Line.front().isDigit()) {
            Samples.append(Line);
        }
    }
    QVERIFY(Samples.size() >= 2200);
    for (qsizetype Time = 0; Time < 2200; ++Time) {
        const QStringList Levels = Samples[Time].split(u',');
        QCOMPARE(Levels.size(), qsizetype{15});
        for (unsigned Counter = 0; Counter < 15; ++Counter) {
            const bool Expected = LevelAt(Over.Signals[Counter], static_cast<std::uint64_t>(Time));
            if ((Levels[Counter] == u"1") != Expected)
                QFAIL(
                    qPrintable(QStringLiteral("sample %1 of OUT%2 should be %3").arg(Time).arg(Counter).arg(Expected)));
        }
    }
}

void TestCapture::ProbeToolPrintsALinePerCounter()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 11, 3, 1024);
    QProcess Run;
    Run.start(QStringLiteral(PROBE_TOOL), {CapturePath()});
    QVERIFY(Run.waitForFinished(30'000));
    QCOMPARE(Run.exitCode(), 0);
    const QString Table = QString::fromUtf8(Run.readAllStandardOutput());
    QCOMPARE(Table.count(QRegularExpression(QStringLiteral("(?m)^OUT\\d+ "))), 15);
    QVERIFY2(Table.contains(QRegularExpression(QStringLiteral("(?m)^OUT3 +25\\.00 +50000\\.00 +200 "))),
             qPrintable(Table));
    QVERIFY2(Table.contains(QRegularExpression(QStringLiteral("(?m)^OUT11 +50\\.00 +9765\\.63 +1024 "))),
             qPrintable(Table));
    QVERIFY2(Table.contains(QRegularExpression(QStringLiteral("(?m)^OUT13 +0\\.00 +- +- +- +low from 0$"))),
             qPrintable(Table));

    Run.start(QStringLiteral(PROBE_TOOL), {Directory->filePath(QStringLiteral("missing.vcd"))});
    QVERIFY(Run.waitForFinished(30'000));
    QCOMPARE(Run.exitCode(), 1);
}

QTEST_APPLESS_MAIN(TestCapture)
#include "tst_capture.moc"
