// The probe's measurement on hand-made signals: the steady pattern at the end, the
// glitches after the pattern a capture opens with, and the files it refuses.
#include "simulator/probe/Measure.h"

#include <QTest>

using namespace bremmel::probe;

namespace {

// A one-signal capture from runs written "1x3 0x2 ...": level, then length.
std::string Vcd(const QString &Runs)
{
    // Builds a VCD text with a single wire, "!", and 100 ns to a unit. "1x2 0x5" becomes 1 at #0,
    // 0 at #2 and a last stamp #7 that gives the final run its length. A value is written only
    // when the level differs from the run before, so neighbouring runs of one level merge.
    std::string Text = "$timescale 100 ns $end\n$var wire 1 ! S $end\n$enddefinitions $end\n";
    std::uint64_t Time = 0;
    int Previous = -1;
    for (const QString &Run : Runs.split(u' ', Qt::SkipEmptyParts)) {
        const int Level = Run.front() == u'1';
        if (Level != Previous) Text += "#" + std::to_string(Time) + "\n" + (Level ? "1!\n" : "0!\n");
        Previous = Level;
        Time += Run.mid(2).toULongLong();
    }
    return Text + "#" + std::to_string(Time) + "\n";
}

// One glitch reads as kind, level, length and start: "runtL 2@12" is a low run of 2 units, too
// short, starting at unit 12.
QString Describe(const std::vector<Glitch> &Glitches)
{
    QStringList Parts;
    for (const Glitch &G : Glitches)
        Parts << QStringLiteral("%1%2 %3@%4")
                     .arg(G.Runt ? "runt" : "missing", G.High ? "H" : "L")
                     .arg(G.Length)
                     .arg(G.Start);
    return Parts.join(u", ");
}

}  // namespace

class TestProbe : public QObject {
    Q_OBJECT

private slots:
    void MeasuresTheClosingPattern_data();
    void MeasuresTheClosingPattern();
    void RefusesBrokenFiles_data();
    void RefusesBrokenFiles();
};

void TestProbe::MeasuresTheClosingPattern_data()
{
    QTest::addColumn<QString>("Runs");
    QTest::addColumn<bool>("Periodic");
    QTest::addColumn<double>("Share");
    QTest::addColumn<int>("Period");
    QTest::addColumn<QString>("Glitches");

    // The opening and closing runs are cut off by the capture's ends. The full cycles are 3 high
    // and 2 low: period 5, share 60 %.
    QTest::addRow("steady 3/2") << "1x1 0x2 1x3 0x2 1x3 0x2 1x3 0x1" << true << 60.0 << 5 << "";
    QTest::addRow("runt low in a steady wave")
        << "1x2 0x5 1x5 0x2 1x5 0x5 1x5 0x5 1x3" << true << 50.0 << 10 << "runtL 2@12";
    // The low pulse due at 22 is absent, so three runs of 5 merge into one high run of 15 that
    // starts at 2 + 5 + 5 + 5 = 17.
    QTest::addRow("missing low pulse") << "1x2 0x5 1x5 0x5 1x15 0x5 1x5 0x5 1x3" << true << 50.0 << 10
                                       << "missingH 15@17";
    // The measured values are those of the new 4/4 pattern, though the capture opens with 2/2. The
    // short low at 9 is where they meet.
    QTest::addRow("reprogrammed: old pattern, glitch, new pattern")
        << "1x1 0x2 1x2 0x2 1x2 0x1 1x4 0x4 1x4 0x4 1x2" << true << 50.0 << 8 << "runtL 1@9";
    // Channel 2 moved from 0 to 0.5 % after start-up: OUT2 held low by its old
    // programming, then the new pattern from the call on.
    QTest::addRow("old level held, then the new pattern")
        << "0x200 1x2 0x199 1x1 0x199 1x1 0x199 1x1 0x199 1x1 0x199 1x1 0x199 1x1 0x199 1x1 0x199 1x1 0x199 1x1 0x198"
        << true << 0.5 << 200 << "";
    // A level held far longer than the pattern allows ends it: Periodic is false, the period is 0
    // and the share becomes that of the held level, 100 or 0.
    QTest::addRow("stops high") << "0x1 1x2 0x2 1x2 0x2 1x20" << false << 100.0 << 0 << "missingH 20@9";
    QTest::addRow("stops low") << "1x1 0x3 1x1 0x3 1x1 0x30" << false << 0.0 << 0 << "missingL 30@9";
    QTest::addRow("constant high") << "1x100" << false << 100.0 << 0 << "";
    QTest::addRow("one pulse is no pattern") << "0x10 1x3 0x10" << false << 0.0 << 0 << "";
}

void TestProbe::MeasuresTheClosingPattern()
{
    QFETCH(QString, Runs);
    QFETCH(bool, Periodic);
    QFETCH(double, Share);
    QFETCH(int, Period);
    QFETCH(QString, Glitches);
    Capture Over;
    // ReadVcd returns its fault as text, so an empty string means the capture was read.
    QCOMPARE(ReadVcd(Vcd(Runs), Over), std::string{});
    QCOMPARE(Over.SecondsPerUnit, 100e-9);
    const Measurement M = Measure(Over.Signals.at(0), Over);
    QCOMPARE(M.Periodic, Periodic);
    QCOMPARE(M.HighSharePercent, Share);
    QCOMPARE(M.PeriodUnits, std::uint64_t(Period));
    // With 100 ns to a unit there are 1e7 units in a second, so period 5 is 2 MHz. The condition
    // also keeps rows with period 0 out of the division.
    if (Periodic) QCOMPARE(M.FrequencyHz, 1e7 / Period);
    QCOMPARE(Describe(M.Glitches), Glitches);
}

void TestProbe::RefusesBrokenFiles_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Fault");
    // Everything stands on one line because VCD is split at white space, not at line ends.
    const QString Head = QStringLiteral("$timescale 1 us $end $var wire 1 ! S $end $enddefinitions $end ");
    QTest::addRow("no timescale") << "$var wire 1 ! S $end #0 1! #5"
                                  << "no $timescale";
    // The number and the unit are separate words in the file but are joined in the message, hence
    // "10hours".
    QTest::addRow("unknown unit") << "$timescale 10 hours $end #0"
                                  << "bad $timescale \"10hours\"";
    QTest::addRow("time going back") << Head + "#0 1! #5 0! #4 1!"
                                     << "time stamp #4 goes back";
    QTest::addRow("bad value") << Head + "#0 q!"
                               << "bad value change \"q!\"";
    QTest::addRow("value before any time") << Head + "1!"
                                           << "a value before the first time stamp";
}

void TestProbe::RefusesBrokenFiles()
{
    QFETCH(QString, Text);
    QFETCH(QString, Fault);
    Capture Over;
    // The whole message is compared, so a change to its wording in the reader must be made in
    // these rows too.
    QCOMPARE(QString::fromStdString(ReadVcd(Text.toStdString(), Over)), Fault);
}

QTEST_APPLESS_MAIN(TestProbe)
#include "tst_probe.moc"
