// The scope's cost: one frame (the feed replayed to the present through the board's
// own counters, the texts worked out, and the picture painted) at the default
// timebase and at the widest, on the window itself, offscreen, its median and its
// longest, alone and with a capture beneath the traces; the wait from a call to its picture painted; and the processor
// time the real bremmel-scope takes over ten seconds of a board whose programming stands still. Beside the frames, in
// the same run, the paint alone of the same picture, so that the replay's share shows.
#include "device/Bremmel.h"
#include "scope/ScopeWindow.h"
#include "simulator/Board.h"
#include "simulator/Simulator.h"
#include "simulator/measured/Overlay.h"
#include "tests/support/QtToolkit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Varnock's start-up programming with the pulse channels spread over the cycle, as a
// user leaves them, a minute into the session.
void ProgramSteadyBoard()
{
    CTR_8254ModeLoad(DefaultDeviceIndex, 0, 0, 2, 200);
    for (unsigned I = 1; I <= 8; ++I) CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 1, static_cast<std::uint16_t>(25 * I));
    for (unsigned I = 9; I <= 12; ++I)
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, I, 3, static_cast<std::uint16_t>(2 << (2 * (I - 9))));
}

// The window on a feed of this process's own library, on a manual clock.
struct Scene {
    std::unique_ptr<TScopeForm> Form;
    std::size_t DefaultTimebase = 0;  // what the window chose for counter 0's cycle
    Scene()
    {
        bremmel::sim::UseManualClock(true);
        const std::string Name = "bench-" + std::to_string(getpid());
        bremmel::sim::SetFeed(Name);
        ProgramSteadyBoard();
        bremmel::sim::AdvanceClock(600'000'000);
        Form = std::make_unique<TScopeForm>(bremmel::scope::Session::Attach(Name));
        Form->PollTimer->SetEnabled(false);
        Form->Show();
        while (Form->Shown() == std::nullopt) {
            Form->PollTimerTimer(nullptr);
            Form->Rebuild();
        }
        DefaultTimebase = Form->Timebase();
    }
    ~Scene() { bremmel::sim::SetFeed(std::nullopt); }
};

Scene *TheSceneInstance = nullptr;
Scene &TheScene()
{
    return *TheSceneInstance;
}

void SetTimebase(TScopeForm &Form, std::size_t Index)
{
    while (Form.Timebase() < Index) Form.ZoomOutButtonClick(nullptr);
    while (Form.Timebase() > Index) Form.ZoomInButtonClick(nullptr);
}

// Paints the paint box now, as the screen would get it.
void Paint(TScopeForm &Form)
{
    benchmark::DoNotOptimize(Native(Form.Traces)->grab());
}

// Between frames the board time moves on by one of the timer's ticks, and the feed
// is polled, as the window's timer does; then the frame: the replay to the present,
// the texts, the paint. The baseline paints the same picture again, with no replay.
void Frame(benchmark::State &State, bool Replay)
{
    TScopeForm &Form = *TheScene().Form;
    const auto Index = static_cast<std::size_t>(State.range(0));
    SetTimebase(Form, Index == 0 ? TheScene().DefaultTimebase : Index);
    Form.Rebuild();
    State.SetLabel(ToQString(Form.TimebaseLabel->Caption()).toStdString());
    double Longest = 0;
    for (auto _ : State) {
        State.PauseTiming();
        if (Replay) {
            bremmel::sim::AdvanceClock(200'000);
            Form.PollTimerTimer(nullptr);
        }
        State.ResumeTiming();
        const auto Start = std::chrono::steady_clock::now();
        if (Replay) Form.Rebuild();
        Paint(Form);
        Longest = std::max(Longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    }
    State.counters["MaxSeconds"] = Longest;
}

void BM_ScopeFrame(benchmark::State &State)
{
    Frame(State, true);
}
void BM_ScopeFrameBaseline(benchmark::State &State)
{
    Frame(State, false);
}

// Argument 0: the default timebase; 12: the widest, 10 ms per division.
BENCHMARK(BM_ScopeFrame)->Arg(0)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeFrameBaseline)->Arg(0)->Arg(12)->Unit(benchmark::kMillisecond);

// The same frame with a capture beneath the traces: 200 ms of the same programming's
// fifteen outputs at 10 MHz, as a logic analyser would leave them, so that each
// output keeps its last 65,536 edges, and the fast ones fill a wide view.
std::string SteadyCapture()
{
    const std::string Path =
        std::filesystem::temp_directory_path() / ("bench-scope-capture-" + std::to_string(getpid()) + ".vcd");
    bremmel::Board Model;
    Model.Program(0, 2, 200);
    for (unsigned I = 1; I <= 8; ++I) Model.Program(I, 1, static_cast<std::uint16_t>(25 * I));
    for (unsigned I = 9; I <= 12; ++I) Model.Program(I, 3, static_cast<std::uint16_t>(2 << (2 * (I - 9))));
    Model.Advance(1'000'000);
    std::ofstream File(Path, std::ios::binary);
    File << "$timescale 100 ns $end\n";
    for (unsigned I = 0; I < 15; ++I) File << "$var wire 1 " << static_cast<char>('!' + I) << " OUT" << I << " $end\n";
    File << "$enddefinitions $end\n";
    std::uint16_t Last = 0;
    std::string Lines;
    for (std::uint64_t T = 0; T < 2'000'000; ++T, Model.Tick()) {
        const std::uint16_t Now = Model.Outputs();
        const std::uint16_t Changed = T == 0 ? 0x7FFF : static_cast<std::uint16_t>(Now ^ Last);
        if (Changed) {
            Lines += "#" + std::to_string(T) + "\n";
            for (unsigned I = 0; I < 15; ++I)
                if (Changed >> I & 1u)
                    Lines += std::string(1, (Now >> I & 1u) ? '1' : '0') + static_cast<char>('!' + I) + "\n";
        }
        Last = Now;
    }
    File << Lines << "#2000000\n";
    return Path;
}

void BM_ScopeFrameMeasured(benchmark::State &State)
{
    TScopeForm &Form = *TheScene().Form;
    const std::string Path = SteadyCapture();
    std::string Fault;
    auto Capture = bremmel::measured::MeasuredOverlay::Load(Path, {}, Fault);
    std::filesystem::remove(Path);
    if (!Capture) {
        State.SkipWithError(Fault.c_str());
        return;
    }
    Form.SetOverlay(std::move(Capture));
    Frame(State, true);
    Form.SetOverlay(nullptr);
}
BENCHMARK(BM_ScopeFrameMeasured)->Arg(0)->Arg(12)->Unit(benchmark::kMillisecond);

// From a call that changes the picture to the new picture painted, with the window's
// own timer polling the feed: what the user waits for after moving a slider.
void BM_ScopeCallToPicture(benchmark::State &State)
{
    TScopeForm &Form = *TheScene().Form;
    SetTimebase(Form, TheScene().DefaultTimebase);
    int Paints = 0;
    const TPaintEvent Painting = Form.Traces->OnPaint;
    Form.Traces->OnPaint = [&](TObject *Sender, TCanvas &Canvas) {
        Painting(Sender, Canvas);
        ++Paints;
    };
    Form.PollTimer->SetEnabled(true);
    double Longest = 0;
    std::uint16_t Count = 150;
    int Wait = 0;
    for (auto _ : State) {
        // Settled first, nothing pending from the last call, and each call at another
        // moment of the timer's 20 ms.
        Wait = (Wait + 7) % 20;
        const auto Quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(50 + Wait);
        while (std::chrono::steady_clock::now() < Quiet) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int Before = Paints;
        Count = Count == 150 ? 100 : 150;
        const auto Start = std::chrono::steady_clock::now();
        CTR_8254ModeLoad(DefaultDeviceIndex, 0, 3, 1, Count);
        while (Paints == Before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        State.SetIterationTime(Took);
        Longest = std::max(Longest, Took);
    }
    Form.PollTimer->SetEnabled(false);
    Form.Traces->OnPaint = Painting;
    State.counters["MaxSeconds"] = Longest;
}
BENCHMARK(BM_ScopeCallToPicture)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The processor time of a process so far, in seconds, all its threads: the
// scheduler's count of their time on a processor, in nanoseconds, finer than the clock
// ticks of /proc/PID/stat.
double ProcessorSeconds(pid_t Process)
{
    unsigned long long Total = 0;
    std::error_code Fault;
    for (const auto &Thread :
         std::filesystem::directory_iterator("/proc/" + std::to_string(Process) + "/task", Fault)) {
        std::ifstream Stat(Thread.path() / "schedstat");
        unsigned long long OnProcessor = 0;
        if (Stat >> OnProcessor) Total += OnProcessor;
    }
    return static_cast<double>(Total) * 1e-9;
}

// The processor time of a program over 10 s, once it has been running for 3 s, as a
// share of one core.
double ProcessorShare(benchmark::State &State, std::string Program, std::vector<std::string> Arguments)
{
    std::vector<char *> Argv{Program.data()};
    for (std::string &A : Arguments) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Child = -1;
    if (posix_spawn(&Child, Program.c_str(), nullptr, nullptr, Argv.data(), environ) != 0) {
        State.SkipWithError(("cannot start " + Program).c_str());
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double Before = ProcessorSeconds(Child);
    const auto Start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double Used = ProcessorSeconds(Child) - Before;
    const std::chrono::duration<double> Passed = std::chrono::steady_clock::now() - Start;
    kill(Child, SIGTERM);
    waitpid(Child, nullptr, 0);
    State.SetIterationTime(Used);
    return 100.0 * Used / Passed.count();
}

// The real scope, attached to this process's feed on the running clock, with the
// board's programming standing still.
void BM_ScopeSteadyBoardCpu(benchmark::State &State)
{
    bremmel::sim::UseManualClock(false);
    const std::string Name = "bench-steady-" + std::to_string(getpid());
    bremmel::sim::SetFeed(Name);
    ProgramSteadyBoard();
    for (auto _ : State) State.counters["cpu_percent"] = ProcessorShare(State, BREMMEL_SCOPE_PATH, {Name});
    bremmel::sim::SetFeed(std::nullopt);
}
// A bare Qt window whose 20 ms timer does nothing.
void BM_ScopeSteadyBoardCpuBaseline(benchmark::State &State)
{
    for (auto _ : State) State.counters["cpu_percent"] = ProcessorShare(State, IDLE_BASELINE_PATH, {});
}
// Ten seconds a run: one run each, whatever the repetitions asked of the others.
BENCHMARK(BM_ScopeSteadyBoardCpu)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeSteadyBoardCpuBaseline)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The default board, neither journal nor capture, and no feed but the benchmarks'.
    for (const char *Name : {"BREMMEL_BOARDS", "BREMMEL_JOURNAL", "BREMMEL_CAPTURE", "BREMMEL_FEED"}) unsetenv(Name);
    QApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto Built = std::make_unique<Scene>();
    TheSceneInstance = Built.get();
    benchmark::RunSpecifiedBenchmarks();
    Built.reset();
    benchmark::Shutdown();
    return 0;
}
