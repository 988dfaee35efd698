// The scope's window on the Qt widgetset, offscreen, on a feed of this process's own
// simulated library with a manual clock: the labels follow the programming, nothing
// is worked out or painted again while the board stands still, the keys and buttons
// move the timebase and the trigger within their ends, Space freezes and releases,
// and the picture puts the traces and the trigger point where they belong.
#include "device/Bremmel.h"
#include "simulator/Simulator.h"
#include "simulator/scope/ScopeWindow.h"
#include "tests/support/QtToolkit.h"

#include <QImage>
#include <QRegularExpression>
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
    void timebaseEnds_data();
    void timebaseEnds();
    void triggerChoices();
    void freezeHoldsThePicture();
    void picture();
    void saysWhatIsWrong_data();
    void saysWhatIsWrong();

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
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: OUT14 falling"));
    Form->NextTriggerButton->Click();
    Form->NextTriggerButton->Click();
    QCOMPARE(Text(Form->TriggerLabel), QStringLiteral("Trigger: counter 0's cycle"));
}

// Frozen, the picture and the labels hold whatever the board does; released, they
// show the board as it is.
void ScopeWindowTest::freezeHoldsThePicture()
{
    QVERIFY(Form->UserKey(TForm::TKey::Space));
    QVERIFY(Form->Frozen());
    QVERIFY(ToQString(Form->FreezeButton->Caption()).startsWith(QStringLiteral("Release")));
    const std::uint64_t Held = Form->Shown()->Start;
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, 150);
    Tick(10);
    Form->UserKey(TForm::TKey::Minus);
    QCOMPARE(Form->Shown()->Start, Held);
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 200"));
    QVERIFY(Text(Form->StatusLabel).startsWith(QStringLiteral("frozen")));
    QVERIFY(Form->UserKey(TForm::TKey::Space));
    QVERIFY(!Form->Frozen());
    QCOMPARE(Text(Form->ProgrammingLabels[3]), QStringLiteral("CTR3: mode 1, count 150"));
    QVERIFY(Form->Shown()->Start > Held);
    QVERIFY(!Text(Form->StatusLabel).startsWith(QStringLiteral("frozen")));
}

// Each trace in its row: high near the row's top, low near its bottom; the trigger
// point one division in, where counter 0's cycle starts and OUT0 rises.
void ScopeWindowTest::picture()
{
    const QImage Picture = NativeWidget(*Form->Traces)->grab().toImage();
    const int Width = Form->Traces->Width(), Row = TScopeForm::RowHeight;
    const QRgb Trace = qRgb(96, 224, 128), Mark = qRgb(240, 180, 60);
    // OUT14 is never programmed: low all along, nothing at its high level.
    for (const int X : {2, Width / 2, Width - 3}) {
        QCOMPARE(Picture.pixel(X, 14 * Row + Row - 6), Trace);
        QVERIFY(Picture.pixel(X, 14 * Row + 6) != Trace);
    }
    // OUT0 is high but for one pulse a cycle: high at the middle of its row's top.
    const int TriggerX = (Width - 1) / 10;
    QCOMPARE(Picture.pixel(TriggerX, 8 * Row + Row / 2), Mark);
    QCOMPARE(Picture.pixel(TriggerX + Width / 20, 6), Trace);
    QVERIFY(Picture.pixel(TriggerX + Width / 20, Row - 6) != Trace);
    // At 10 ms per division a pixel column spans many of OUT9's 5 MHz cycles: a
    // band from low to high all across, while OUT14 stays a line.
    for (int I = 0; I < 20; ++I) Form->UserKey(TForm::TKey::Minus);
    const QImage Wide = NativeWidget(*Form->Traces)->grab().toImage();
    for (const int X : {2, Width / 3, Width - 3}) {
        QCOMPARE(Wide.pixel(X, 9 * Row + Row / 2), Trace);
        QVERIFY(Wide.pixel(X, 14 * Row + Row / 2) != Trace);
    }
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
}

// A command line, a feed name or a program that cannot be shown, or a board list
// with no board, is said in the window, where a Windows user sees it; the window
// stays, showing no board.
void ScopeWindowTest::saysWhatIsWrong()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    std::unique_ptr<bremmel::scope::Session> Source;
    if (how == QStringLiteral("no board")) {
        bremmel::sim::SetBoardList("");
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
    else
        QVERIFY(!Refused.PollTimer->Enabled());
    QCOMPARE(ToQString(Refused.MeasuredLabels[3]->Caption()), QStringLiteral("OUT3: -"));
}

QTEST_MAIN(ScopeWindowTest)
#include "tst_scope_window.moc"
