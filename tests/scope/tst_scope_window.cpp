// The scope's window on the Qt widgetset, offscreen, on a feed of this process's own
// simulated library with a manual clock: the labels follow the programming, nothing
// is worked out or painted again while the board stands still, the keys and buttons
// move the timebase and the trigger within their ends, Space freezes and releases,
// and the picture puts the traces and the trigger point where they belong.
#include "device/Bremmel.h"
#include "platform/NumberFormat.h"
#include "scope/ScopeWindow.h"
#include "simulator/Board.h"
#include "simulator/Simulator.h"
#include "simulator/measured/Overlay.h"
#include "tests/support/QtToolkit.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <unistd.h>

using bremmel::sim::AdvanceClock;

class ScopeWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followsTheProgrammingAndOnlyThen();
    void settlesOnAStillBoard();
    void timebaseEnds_data();
    void timebaseEnds();
    void triggerChoices();
    void freezeHoldsThePicture();
    void stoppedWhileFrozen();
    void boardTheProgramDrives();
    void fitsItsWindow_data();
    void fitsItsWindow();
    void picture();
    void measuredBeneath();
    void analyserBeneath();
    void saysWhatIsWrong_data();
    void saysWhatIsWrong();
    void decimalSeparator();
    void boardNames();

private:
    // The window with its timer stopped: each Tick() is one of the timer's.
    std::unique_ptr<TScopeForm> Form;
    int Paints = 0;
    void Tick(int Times = 1)
    {
        for (int I = 0; I < Times; ++I) {
            AdvanceClock(200'000);  // 20 ms of board time, one tick of the timer
            Form->PollTimerTimer(nullptr);
        }
    }
    QString Text(const TLabel *Label) const { return ToQString(Label->Caption()); }
    // A label's whole text: its caption, or where that was shortened, its description.
    QString Whole(const TLabel *Label) const
    {
        return Label->AccessibleDescription().empty() ? Text(Label) : ToQString(Label->AccessibleDescription());
    }
    // Whether the strip above the traces, where no trace is, holds writing in Colour.
    bool MarkDrawn(QRgb Colour) const
    {
        const QImage Picture = NativeWidget(*Form->Traces)->grab().toImage();
        for (int Y = 0; Y < TScopeForm::HeaderHeight; ++Y)
            for (int X = Picture.width() / 2; X < Picture.width(); ++X)
                // Text is smoothed: its fullest pixels come near the colour.
                if (const QRgb P = Picture.pixel(X, Y); std::abs(qRed(P) - qRed(Colour)) +
                                                            std::abs(qGreen(P) - qGreen(Colour)) +
                                                            std::abs(qBlue(P) - qBlue(Colour)) <
                                                        60)
                    return true;
        return false;
    }
    // Lets whatever paint is pending happen.
    void Settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

void ScopeWindowTest::init()
{
    qputenv("LC_ALL", "C.UTF-8");
    bremmel::sim::SetBoardList(std::nullopt);
    bremmel::sim::UseManualClock(true);
    const std::string Name = "tst-scope-window-" + std::to_string(getpid());
    QVERIFY(bremmel::sim::SetFeed(Name).empty());
    // Varnock's start-up: counter 0 the cycle, the pulse channels low, the frequency
    // channels at their highest.
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    for (unsigned I = 1; I <= 8; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 1, 200);
    for (unsigned I = 9; I <= 12; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 3, 2);
    AdvanceClock(10'000'000);
    Form = std::make_unique<TScopeForm>(bremmel::scope::Session::Attach(Name));
    Form->PollTimer->SetEnabled(false);
    Paints = 0;
    Form->Traces->OnPaint = [this](TObject *Sender, TCanvas &Canvas) {
        ++Paints;
        Form->TracesPaint(Sender, Canvas);
    };
    Form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(NativeWidget(*Form)));
    Tick();
    QVERIFY(Form->Shown().has_value());
}

void ScopeWindowTest::cleanup()
{
    SetDecimalSeparator(u".");
    Form.reset();
    bremmel::sim::SetFeed(std::nullopt);
}

// A call is shown at the next tick; after the measurements have settled, a board
// that stands still is neither worked out nor painted again.
void ScopeWindowTest::followsTheProgrammingAndOnlyThen()
{
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 200"));
    QCOMPARE(Text(Form->ProgrammingLabels[14]), QStringLiteral("CTR14: not programmed"));
    QCOMPARE(Text(Form->MeasuredLabels[0]), QStringLiteral("OUT0: 99.50 % high, 50000.00 Hz, period 200"));
    QCOMPARE(Text(Form->TimebaseLabel), QStringLiteral("5 µs/div"));
    Tick(200);
    Settle();
    const unsigned long Rebuilt = Form->Rebuilds();
    const int Painted = Paints;
    Tick(500);
    Settle();
    QCOMPARE(Form->Rebuilds(), Rebuilt);
    QCOMPARE(Paints, Painted);

    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    AdvanceClock(20'000);
    Form->PollTimerTimer(nullptr);
    QCOMPARE(Form->Rebuilds(), Rebuilt + 1);
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 150"));
    QCOMPARE(Text(Form->MeasuredLabels[3]), QStringLiteral("OUT3: 25.00 % high, 50000.00 Hz, period 200"));
    QTRY_COMPARE(Paints, Painted + 1);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 1024);
    Tick();
    QCOMPARE(Text(Form->MeasuredLabels[10]), QStringLiteral("OUT10: 50.00 % high, 9765.63 Hz, period 1024"));
}

// A slow output's measurement takes in more cycles after its call: the window works
// it out again as the board goes on, and what it reads once it stops doing so is
// what the board shows at any later moment.
void ScopeWindowTest::settlesOnAStillBoard()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 0);
    AdvanceClock(20'000);
    Form->PollTimerTimer(nullptr);
    QCOMPARE(Whole(Form->MeasuredLabels[10]),
             QStringLiteral("OUT10: held high: mode 3's cycle of 65536 has not run twice yet"));
    Tick(200);
    const QString Settled = QStringLiteral("OUT10: 50.00 % high, 152.59 Hz, period 65536");
    QCOMPARE(Whole(Form->MeasuredLabels[10]), Settled);
    const unsigned long Rebuilt = Form->Rebuilds();
    Tick(100);
    QCOMPARE(Form->Rebuilds(), Rebuilt);
    QCOMPARE(QString::fromStdString(Form->Shown()->Traces[10].Measured), Settled.mid(7));
}

void ScopeWindowTest::timebaseEnds_data()
{
    QTest::addColumn<TForm::TKey>("key");
    QTest::addColumn<QString>("end");
    QTest::addRow("Plus to the fastest") << TForm::TKey::Plus << QStringLiteral("1 µs/div");
    QTest::addRow("Minus to the slowest") << TForm::TKey::Minus << QStringLiteral("10 ms/div");
}

// The keys move the timebase a step each and stop at its ends; each step is drawn,
// a key at the end is not; the buttons do the same.
void ScopeWindowTest::timebaseEnds()
{
    QFETCH(TForm::TKey, key);
    QFETCH(QString, end);
    for (int I = 0; I < 20; ++I) QVERIFY(Form->UserKey(key));
    QCOMPARE(Text(Form->TimebaseLabel), end);
    const unsigned long Rebuilt = Form->Rebuilds();
    QVERIFY(Form->UserKey(key));
    QCOMPARE(Form->Rebuilds(), Rebuilt);
    // The window spans ten divisions of the new timebase.
    const std::uint64_t Division = bremmel::scope::Timebases[Form->Timebase()];
    QCOMPARE(Form->Shown()->End - Form->Shown()->Start, 10 * Division);
    TButton *Back = key == TForm::TKey::Plus ? Form->ZoomOutButton : Form->ZoomInButton;
    Back->Click();
    QVERIFY(Text(Form->TimebaseLabel) != end);
    QCOMPARE(Form->Rebuilds(), Rebuilt + 1);
}

// Counter 0's cycle, each output's rising and falling edge, free running, and round
// again, either way.
void ScopeWindowTest::triggerChoices()
{
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: counter 0's cycle"));
    QVERIFY(Form->Shown()->Triggered);
    Form->NextTriggerButton->Click();
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: OUT0 rising"));
    Form->NextTriggerButton->Click();
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: OUT0 falling"));
    Form->PreviousTriggerButton->Click();
    Form->PreviousTriggerButton->Click();
    Form->PreviousTriggerButton->Click();
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: free running"));
    QVERIFY(!Form->Shown()->Triggered);
    QCOMPARE(Form->Shown()->End, Form->Shown()->Present);
    Form->PreviousTriggerButton->Click();
    // OUT14 is never programmed: with no edge, the view runs free, and says why.
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: OUT14 falling, free running"));
    QVERIFY(!Form->Shown()->Triggered);
    QVERIFY2(
        Text(Form->StatusLabel)
            .endsWith(QStringLiteral("; OUT14 has no falling edge (held low: not programmed): the view runs free")),
        qPrintable(Text(Form->StatusLabel)));
    Form->NextTriggerButton->Click();
    Form->NextTriggerButton->Click();
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: counter 0's cycle"));
}

// Frozen, the labels hold whatever the board does; a new timebase or trigger
// replays the moment held at the new settings, and the frozen mark is drawn at
// once; released, they show the board as it is.
void ScopeWindowTest::freezeHoldsThePicture()
{
    const int Before = Paints;
    QVERIFY(Form->UserKey(TForm::TKey::Space));
    QVERIFY(Form->Frozen());
    QVERIFY(ToQString(Form->FreezeButton->Caption()).startsWith(QStringLiteral("Release")));
    QTRY_VERIFY(Paints > Before);
    QVERIFY(MarkDrawn(qRgb(240, 180, 60)));
    const std::uint64_t Held = Form->Shown()->Present;
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    Tick(10);
    QVERIFY(Form->UserKey(TForm::TKey::Minus));
    const std::uint64_t Division = bremmel::scope::Timebases[Form->Timebase()];
    QCOMPARE(Text(Form->TimebaseLabel), QStringLiteral("10 µs/div"));
    QCOMPARE(Form->Shown()->Present, Held);
    QCOMPARE(Form->Shown()->End - Form->Shown()->Start, 10 * Division);
    QVERIFY(Form->Shown()->End <= Held);
    Form->NextTriggerButton->Click();
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: OUT0 rising"));
    QCOMPARE(Form->Shown()->Present, Held);
    QVERIFY(Form->Shown()->Triggered);
    QVERIFY(Form->Shown()->Traces[0].Wave.LevelAt(Form->Shown()->TriggerTime));
    QVERIFY(!Form->Shown()->Traces[0].Wave.LevelAt(Form->Shown()->TriggerTime - 1));
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 200"));
    QVERIFY(Text(Form->StatusLabel).startsWith(QStringLiteral("frozen")));
    QVERIFY(Form->UserKey(TForm::TKey::Space));
    QVERIFY(!Form->Frozen());
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 150"));
    QVERIFY(Form->Shown()->Present > Held);
    QVERIFY(!Text(Form->StatusLabel).startsWith(QStringLiteral("frozen")));
}

// The program ends while the view is frozen: the title, the status line and the
// picture's mark say so, over the moment held.
void ScopeWindowTest::stoppedWhileFrozen()
{
    QVERIFY(Form->UserKey(TForm::TKey::Space));
    const std::uint64_t Held = Form->Shown()->Present;
    bremmel::sim::SetFeed(std::nullopt);
    Tick();
    QCOMPARE(ToQString(Form->Caption()), QStringLiteral("bremmel-scope: board 0 (Korvalt), stopped"));
    QVERIFY2(Text(Form->StatusLabel).startsWith(QStringLiteral("frozen (Space releases): stopped")),
             qPrintable(Text(Form->StatusLabel)));
    QCOMPARE(Form->Shown()->Present, Held);
    Settle();
    QTRY_VERIFY(MarkDrawn(qRgb(250, 80, 80)));
    QVERIFY(MarkDrawn(qRgb(240, 180, 60)));
}

// Each trace in its row: high near the row's top, low near its bottom; the trigger
// point one division in, where counter 0's cycle starts and OUT0 rises.
void ScopeWindowTest::picture()
{
    const QImage Picture = NativeWidget(*Form->Traces)->grab().toImage();
    const int Width = Form->Traces->Width(), Row = Form->RowPitch();
    const auto Top = [&](unsigned Output) { return Form->TraceTop(Output); };
    const QRgb Trace = qRgb(96, 224, 128), Mark = qRgb(240, 180, 60);
    const int Margin = Row / 5;
    // OUT14 is never programmed: low all along, nothing at its high level.
    for (const int X : {2, Width / 2, Width - 3}) {
        QCOMPARE(Picture.pixel(X, Top(14) + Row - Margin), Trace);
        QVERIFY(Picture.pixel(X, Top(14) + Margin) != Trace);
    }
    // OUT0 is high but for one pulse a cycle: high at the middle of its row's top.
    const int TriggerX = (Width - 1) / 10;
    QCOMPARE(Picture.pixel(TriggerX, Top(8) + Row / 2), Mark);
    QCOMPARE(Picture.pixel(TriggerX + Width / 20, Top(0) + Margin), Trace);
    QVERIFY(Picture.pixel(TriggerX + Width / 20, Top(0) + Row - Margin) != Trace);
    // At 10 ms per division a pixel column spans many of OUT9's 5 MHz cycles: a
    // band from low to high all across, while OUT14 stays a line.
    for (int I = 0; I < 20; ++I) Form->UserKey(TForm::TKey::Minus);
    const QImage Wide = NativeWidget(*Form->Traces)->grab().toImage();
    for (const int X : {2, Width / 3, Width - 3}) {
        QCOMPARE(Wide.pixel(X, Top(9) + Row / 2), Trace);
        QVERIFY(Wide.pixel(X, Top(14) + Row / 2) != Trace);
    }
}

// A logic analyser's capture of the board beneath its traces: OUT0 and OUT3 as the
// board gives them, OUT2 stuck high, its other signal mapped by --map. Each is drawn
// in the second colour in the lower half of its row, aligned on OUT0's rise, and its
// verdict is in the row's label.
void ScopeWindowTest::measuredBeneath()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 2, 1, 100);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 50);
    Tick(10);
    bremmel::Board Model;
    Model.Program(0, 2, 200);
    Model.Program(3, 1, 50);
    Model.Advance(100'000);
    std::string Vcd = "$timescale 100 ns $end\n$var wire 1 ! OUT0 $end\n$var wire 1 \" OUT3 $end\n"
                      "$var wire 1 # D5 $end\n$enddefinitions $end\n#0\n1#\n";
    std::uint16_t Last = static_cast<std::uint16_t>(~Model.Outputs());
    for (std::uint64_t T = 0; T < 20'000; ++T, Model.Tick()) {
        const std::uint16_t Now = Model.Outputs();
        std::string Lines;
        if ((Now ^ Last) & 1u) Lines += std::string(Now & 1u ? "1" : "0") + "!\n";
        if ((Now ^ Last) & 8u) Lines += std::string(Now & 8u ? "1" : "0") + "\"\n";
        if (!Lines.empty()) Vcd += (T ? "#" + std::to_string(T) + "\n" : std::string()) + Lines;
        Last = Now;
    }
    Vcd += "#20000\n";
    QTemporaryDir Folder;
    QFile File(Folder.filePath("bench.vcd"));
    QVERIFY(File.open(QIODevice::WriteOnly) && File.write(Vcd.data(), static_cast<qint64>(Vcd.size())) > 0);
    File.close();
    std::string Fault;
    auto Capture = bremmel::measured::MeasuredOverlay::Load(File.fileName().toStdString(), "D5=OUT2", Fault);
    QVERIFY2(Capture, Fault.c_str());
    Form->SetOverlay(std::move(Capture));

    QVERIFY2(Whole(Form->MeasuredLabels[3]).endsWith("; measured (OUT3): matches"),
             qPrintable(Whole(Form->MeasuredLabels[3])));
    QVERIFY2(Whole(Form->MeasuredLabels[2]).endsWith("; measured (D5): held high, expected 50.00 %"),
             qPrintable(Whole(Form->MeasuredLabels[2])));
    QVERIFY(!Whole(Form->MeasuredLabels[4]).contains("measured"));
    QVERIFY(!Form->MeasuredWave(4));
    // The capture's OUT3 falls and rises where the replayed one does.
    const auto &View = *Form->Shown();
    const auto &Measured = Form->MeasuredWave(3);
    QVERIFY(Measured && Measured->Start == View.Start && Measured->End == View.End);
    const auto Expected = View.Traces[3].Wave.FlipsIn(View.Start, View.End, 1000);
    QVERIFY(!Measured->Wave.Flips.empty());
    QCOMPARE(Measured->Wave.Flips, Expected);

    // Drawn: the measured OUT3 in the lower half of its row, high somewhere and low
    // somewhere; OUT2's held high all along; the replayed ones above them.
    Settle();
    const QImage Picture = NativeWidget(*Form->Traces)->grab().toImage();
    const QRgb Second = qRgb(120, 170, 255), Trace = qRgb(96, 224, 128);
    const int Row = Form->RowPitch(), Gap = std::max(1, Row / 10), Width = Form->Traces->Width();
    const auto Count = [&](int Y, QRgb Colour) {
        int Found = 0;
        for (int X = 0; X < Width; ++X) Found += Picture.pixel(X, Y) == Colour;
        return Found;
    };
    const int MeasuredHigh = Form->TraceTop(3) + Row / 2 + Gap, MeasuredLow = Form->TraceTop(3) + Row - Gap - 1;
    QVERIFY(Count(MeasuredHigh, Second) > Width / 2);
    QVERIFY(Count(MeasuredLow, Second) > Width / 10);
    QCOMPARE(Count(Form->TraceTop(2) + Row / 2 + Gap, Second), Width);
    QCOMPARE(Count(MeasuredHigh, Trace), 0);
    QVERIFY(Count(Form->TraceTop(3) + Gap, Trace) > Width / 2);
}

// A capture taken live, from libsigrok's demo analyser: in its incremental pattern
// D(k) toggles every 2^k samples, so at 2.5 MHz D7 is the board's square wave of
// divisor 1024 and D4 runs at 78125 Hz. Its verdicts are in the labels as a file's
// are; an analyser that is not there is said at once, in the status line.
void ScopeWindowTest::analyserBeneath()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 1024);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 13, 3, 200);
    Tick(10);
    const bremmel::measured::AnalyserRequest Demo{"demo:analog_channels=0:pattern=incremental", 2'500'000, 20e6, 200};
    std::string Fault;
    auto Capture = bremmel::measured::MeasuredOverlay::Live(Demo, "D7=OUT10,D4=OUT13", Fault);
    QVERIFY2(Capture, Fault.c_str());
    QCOMPARE(Capture->Name(), std::string("the demo analyser"));
    Form->SetOverlay(std::move(Capture));
    QVERIFY2(Whole(Form->MeasuredLabels[10]).endsWith("; measured (D7): matches"),
             qPrintable(Whole(Form->MeasuredLabels[10])));
    QVERIFY2(Whole(Form->MeasuredLabels[13])
                 .endsWith("; measured (D4): differs: measured 78125.00 Hz, expected "
                           "50000.00 Hz"),
             qPrintable(Whole(Form->MeasuredLabels[13])));
    QVERIFY(Form->MeasuredWave(10) && !Form->MeasuredWave(10)->Wave.Flips.empty());
    QVERIFY(!Form->MeasuredWave(3));

    // No analyser plugged in: nothing drawn beneath, and the status line says why
    // after the program's state.
    const auto Missing = bremmel::measured::MeasuredOverlay::Live({"fx2lafw", 0, 20e6, 100}, "", Fault);
    QVERIFY(!Missing);
    QVERIFY2(Fault.find("the fx2lafw driver finds no analyser") != std::string::npos, Fault.c_str());
    Form->SetOverlayFault("no capture beneath the outputs: " + Fault);
    const QString Status = ToQString(Form->StatusLabel->Caption());
    QVERIFY2(Status.startsWith(QStringLiteral("showing the program")) &&
                 Status.contains(
                     QStringLiteral("; no capture beneath the outputs: --analyzer: the fx2lafw driver finds no")),
             qPrintable(Status));
    QVERIFY(!Form->MeasuredWave(10));
    QVERIFY(!Whole(Form->MeasuredLabels[10]).contains(QStringLiteral("measured (")));
}

// With several boards, the scope shows the one the program programmed last, and
// follows it; the board button picks each by its index, then follows again.
void ScopeWindowTest::boardTheProgramDrives()
{
    Form.reset();
    bremmel::sim::SetFeed(std::nullopt);
    bremmel::sim::SetBoardList("2:0x1234:Bench meter;5:0x8020:Korvalt");
    const std::string Name = "tst-scope-boards-" + std::to_string(getpid());
    QVERIFY(bremmel::sim::SetFeed(Name).empty());
    GetDevices();
    CTR_8254ModeLoad(5, 0, 0, 2, 200);
    CTR_8254ModeLoad(5, 0, 3, 1, 150);
    AdvanceClock(1'000'000);
    Form = std::make_unique<TScopeForm>(bremmel::scope::Session::Attach(Name));
    Form->PollTimer->SetEnabled(false);
    Tick();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(5));
    QCOMPARE(ToQString(Form->Caption()), QStringLiteral("bremmel-scope: board 5 (Korvalt)"));
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 150"));
    QCOMPARE(Text(Form->BoardLabel), QStringLiteral("Board 5 (Korvalt): the program's, of 2"));
    // The program turns to board 2: so does the scope.
    CTR_8254ModeLoad(2, 0, 3, 1, 50);
    Tick();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(2));
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 50"));
    // Chosen by the user, a board stays whatever the program does.
    Form->BoardButton->Click();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(2));
    QVERIFY(Form->BoardChosen());
    Form->BoardButton->Click();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(5));
    QCOMPARE(Text(Form->BoardLabel), QStringLiteral("Board 5 (Korvalt): chosen, of 2"));
    CTR_8254ModeLoad(2, 0, 4, 1, 50);
    Tick();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(5));
    Form->BoardButton->Click();
    QVERIFY(!Form->BoardChosen());
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(2));
    // The board chosen is unplugged: the scope shows the program's board again, and
    // follows the program when the chosen one comes back.
    Form->BoardButton->Click();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(2));
    bremmel::sim::SetBoardList("5:0x8020:Korvalt");
    GetDevices();
    CTR_8254ModeLoad(5, 0, 4, 1, 60);
    Tick();
    QVERIFY(!Form->BoardChosen());
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(5));
    QCOMPARE(Text(Form->BoardLabel), QStringLiteral("Board 5 (Korvalt)"));
    bremmel::sim::SetBoardList("2:0x1234:Bench meter;5:0x8020:Korvalt");
    GetDevices();
    CTR_8254ModeLoad(5, 0, 4, 1, 70);
    Tick();
    QCOMPARE(Form->ShownBoard(), std::optional<std::uint32_t>(5));
    QCOMPARE(Text(Form->BoardLabel), QStringLiteral("Board 5 (Korvalt): the program's, of 2"));
    Form.reset();
    bremmel::sim::SetBoardList(std::nullopt);
}

void ScopeWindowTest::fitsItsWindow_data()
{
    QTest::addColumn<QSize>("size");
    // The offscreen screen's 800 by 600, less a frame.
    QTest::addRow("as large as the screen") << QSize(796, 526);
    QTest::addRow("800 by 600 at 120 dpi") << QSize(634, 440);
    QTest::addRow("800 by 600 at 144 dpi") << QSize(526, 370);
    QTest::addRow("its smallest") << QSize(TScopeForm::SmallestWidth, 346);
}

// At any size from its smallest up, the toolbar, the labels, the traces and the
// status line are all within the window, none over another, the traces keep their
// width, and no label's text is cut: a text that does not fit its label is
// shortened where a word ends, and read whole in its description.
void ScopeWindowTest::fitsItsWindow()
{
    QFETCH(QSize, size);
    NativeWidget(*Form)->resize(size);
    Settle();
    QTRY_COMPARE(Form->Width(), size.width());
    Settle();
    QCOMPARE(Form->Height(), size.height());
    const QRect Client(0, 0, size.width(), size.height());
    const auto Within = [](const TControl *C, const QRect &Area) { return Area.contains(BoundsOf(C)); };
    for (const TControl *C : Form->Toolbar->Children())
        QVERIFY2(Within(C, {0, 0, size.width(), Form->Toolbar->Height()}),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5")
                                .arg(C->Left())
                                .arg(C->Top())
                                .arg(C->Width())
                                .arg(C->Height())
                                .arg(Form->Toolbar->Height())));
    QVERIFY(Within(Form->Toolbar, Client));
    QVERIFY(Within(Form->StatusBar, Client));
    QCOMPARE(Form->StatusBar->Top() + Form->StatusBar->Height(), size.height());
    QVERIFY(Form->Traces->Width() >= std::max(TScopeForm::TracesWidth, size.width() * 2 / 5));
    QCOMPARE(Form->Rows->Left() + Form->Rows->Width(), Form->Traces->Left());
    QVERIFY(Form->Traces->Top() >= Form->Toolbar->Height());
    QVERIFY(Form->TraceTop(14) + Form->RowPitch() <= Form->Traces->Height());
    QVERIFY(Form->RowPitch() >= TScopeForm::SmallestRow);
    const QRect RowsArea(0, 0, Form->Rows->Width(), Form->Rows->Height());
    for (unsigned I = 0; I < 15; ++I) {
        for (const TLabel *L : {Form->ProgrammingLabels[I], Form->MeasuredLabels[I], Form->MarkLabels[I]}) {
            QVERIFY(Within(L, RowsArea));
            const auto *Native = static_cast<const QLabel *>(NativeWidget(*L));
            // A row's programming label is its stop for a screen reader: its name is
            // its whole text, its description the row's whole measurement.
            const bool Row = L == Form->ProgrammingLabels[I];
            const QString Shown = Text(L), Whole = ToQString(Row ? L->AccessibleName() : L->AccessibleDescription());
            QVERIFY2(Native->fontMetrics().horizontalAdvance(Shown) <= L->Width(), qPrintable(Shown));
            if (Row) {
                QVERIFY2(ToQString(L->AccessibleDescription()).startsWith(QStringLiteral("OUT%1: ").arg(I)),
                         qPrintable(ToQString(L->AccessibleDescription())));
            }
            if (Whole.isEmpty() || Whole == Shown) continue;
            // Shortened at a word: what is shown, but for its ellipsis, begins the whole
            // text, and the whole text goes on there with a space or a stop.
            QVERIFY2(Shown.endsWith(QChar(0x2026)), qPrintable(Shown));
            const QString Kept = Shown.chopped(1);
            QVERIFY2(Whole.startsWith(Kept), qPrintable(Whole));
            QVERIFY2(Kept.isEmpty() || QStringLiteral(" ,;:").contains(Whole.at(Kept.size())), qPrintable(Whole));
        }
        if (Form->RowPitch() >= 26) {
            QCOMPARE(Form->MeasuredLabels[I]->Top(), Form->TraceTop(I) + 1);
        }
    }
    // A long measurement: whole where the column is wide enough, and read whole anyway.
    const QString Long = Text(Form->MeasuredLabels[9]) + ToQString(Form->MeasuredLabels[9]->AccessibleDescription());
    QVERIFY2(Long.contains(QStringLiteral("period 2; uneven within counter 0's cycle")), qPrintable(Long));
}

void ScopeWindowTest::saysWhatIsWrong_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::addRow("no command") << QString() << QStringLiteral("usage: bremmel-scope");
    QTest::addRow("a bad feed name") << QStringLiteral("attach bad name!")
                                     << QStringLiteral("BREMMEL_FEED name \"bad name!\": ");
    QTest::addRow("no board plugged in") << QStringLiteral("no board")
                                         << QStringLiteral("showing the program with BREMMEL_FEED=");
    // Refused at once by the system, or (where the start is emulated, as under
    // valgrind) started and ended at once.
    QTest::addRow("a program that is not there")
        << QStringLiteral("launch /nonexistent/program")
        << QStringLiteral("cannot start \"/nonexistent/program\"|the program ended before it opened its feed$");
    // What the program's library refused, which it says on standard error alone.
    QTest::addRow("a refused board list")
        << QStringLiteral("refused")
        << QStringLiteral("showing the program with BREMMEL_FEED=[^;]*; no board is plugged in; the program's library "
                          "said:.*BREMMEL_BOARDS: no file named after \"@\"$");
}

// A command line, a feed name or a program that cannot be shown, or a board list
// with no board, is said in the window, where a Windows user sees it; the window
// stays, showing no board.
void ScopeWindowTest::saysWhatIsWrong()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    std::unique_ptr<bremmel::scope::Session> Source;
    if (how == QStringLiteral("no board") || how == QStringLiteral("refused")) {
        bremmel::sim::SetBoardList(how == QStringLiteral("refused") ? "@" : "");
        Source = bremmel::scope::Session::Attach("tst-scope-window-" + std::to_string(getpid()));
    } else if (how.startsWith(QStringLiteral("attach ")))
        Source = bremmel::scope::Session::Attach(how.mid(7).toStdString());
    else if (how.startsWith(QStringLiteral("launch ")))
        Source = bremmel::scope::Session::Launch({how.mid(7).toStdString()});
    TScopeForm Refused(std::move(Source), "usage: bremmel-scope -- PROGRAM [ARGS...]  or  bremmel-scope NAME");
    const QRegularExpression Said(QStringLiteral("^(") + said + QStringLiteral(")"));
    const auto Status = [&] { return ToQString(Refused.StatusLabel->Caption()); };
    // A few ticks whatever it says at once; a program that is started only to end
    // takes a moment to end.
    for (int I = 0; I < 3; ++I) Refused.PollTimerTimer(nullptr);
    for (int I = 0; I < 250 && !Said.match(Status()).hasMatch(); ++I) {
        Refused.PollTimerTimer(nullptr);
        QTest::qWait(20);
    }
    QVERIFY2(Said.match(Status()).hasMatch(), qPrintable(Status()));
    QVERIFY(!Refused.Shown().has_value());
    if (how == QStringLiteral("no board"))
        QVERIFY2(Status().endsWith(QStringLiteral("; no board is plugged in")), qPrintable(Status()));
    else if (how != QStringLiteral("refused"))
        QVERIFY(!Refused.PollTimer->Enabled());
    QCOMPARE(ToQString(Refused.MeasuredLabels[3]->Caption()), QStringLiteral("OUT3: -"));
}

// The measurements read with the application's decimal separator, as the program's
// readouts beside them do; the board's name and the rest of the text keep their dots.
void ScopeWindowTest::decimalSeparator()
{
    SetDecimalSeparator(u",");
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 10, 3, 1024);
    Tick(50);
    QCOMPARE(Whole(Form->MeasuredLabels[0]), QStringLiteral("OUT0: 99,50 % high, 50000,00 Hz, period 200"));
    QCOMPARE(Whole(Form->MeasuredLabels[3]), QStringLiteral("OUT3: 25,00 % high, 50000,00 Hz, period 200"));
    QCOMPARE(Whole(Form->MeasuredLabels[10]), QStringLiteral("OUT10: 50,00 % high, 9765,63 Hz, period 1024"));
    QVERIFY2(ToQString(Form->ProgrammingLabels[3]->AccessibleDescription()).contains(QStringLiteral("25,00 %")),
             qPrintable(ToQString(Form->ProgrammingLabels[3]->AccessibleDescription())));
}

// A board's name from the feed as the windows show names: its control characters as
// escapes on the one line, and where the feed's 64 bytes cut it inside a character,
// without what is left of that character.
void ScopeWindowTest::boardNames()
{
    Form.reset();
    bremmel::sim::SetFeed(std::nullopt);
    const std::string Name = "Kor\nvalt\t" + std::string(54, 'b') + "\xC3\xA4";  // 65 bytes, one past the feed's
    bremmel::sim::SetBoardList("5:0x8020:" + Name);
    const std::string Feed = "tst-scope-names-" + std::to_string(getpid());
    QVERIFY(bremmel::sim::SetFeed(Feed).empty());
    GetDevices();
    CTR_8254ModeLoad(5, 0, 0, 2, 200);
    AdvanceClock(1'000'000);
    Form = std::make_unique<TScopeForm>(bremmel::scope::Session::Attach(Feed));
    Form->PollTimer->SetEnabled(false);
    Tick();
    const QString Shown = QStringLiteral("Kor\\nvalt\\t") + QString(54, QLatin1Char('b'));
    QCOMPARE(ToQString(Form->Caption()), QStringLiteral("bremmel-scope: board 5 (%1)").arg(Shown));
    QCOMPARE(Whole(Form->BoardLabel), QStringLiteral("Board 5 (%1)").arg(Shown));
    Form.reset();
    bremmel::sim::SetBoardList(std::nullopt);
}

QTEST_MAIN(ScopeWindowTest)
#include "tst_scope_window.moc"
