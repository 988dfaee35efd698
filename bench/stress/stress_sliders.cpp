// A storm of change notifications over all fourteen sliders of the control window,
// on the offscreen platform and the simulated board library: each move goes to a
// random channel and a random position within its range, never the one it holds,
// so that every move is a real change and raises one notification.
//
// Checked at the end: exactly one device call per notification, every label as
// worked out here from the last position, and the process's resident memory within
// 1 MiB of what it was after the first 10,000 notifications.
//
// Usage: bench_stress [--notifications=N] [Google Benchmark flags]; N is 1,000,000
// unless given.
#include "control/MainUnit.h"
#include "simulator/Simulator.h"
#include "tests/support/QtToolkit.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr long WarmUp = 10'000;
constexpr long AllowedGrowth = 1 << 20;  // bytes
bool Failed = false;

long ResidentBytes()
{
    long Pages = 0, Resident = 0;
    std::ifstream Statm("/proc/self/statm");
    Statm >> Pages >> Resident;
    return Resident * sysconf(_SC_PAGESIZE);
}

// The label a channel shows at a position, worked out in integers: a pulse channel's
// duty P * 100 / 200 is P / 2 percent; a frequency channel's 10 MHz / N rounded to
// hundredths, a half up.
QString ExpectedLabel(int Tag, int Position)
{
    std::string Text = "CTR" + std::to_string(Tag) + ": ";
    if (Tag >= 9 && Tag <= 12) {
        const long long N = Position;
        const long long Hundredths = (2 * 1'000'000'000LL + N) / (2 * N);
        char Cents[4];
        std::snprintf(Cents, sizeof Cents, "%02lld", Hundredths % 100);
        Text += std::to_string(Hundredths / 100) + "." + Cents + " Hz";
    } else {
        Text += std::to_string(Position / 2) + (Position % 2 ? ".5" : "") + "%";
    }
    return QString::fromStdString(Text);
}

void Fail(benchmark::State &State, const std::string &What)
{
    Failed = true;
    std::fprintf(stderr, "stress: %s\n", What.c_str());
    State.SkipWithError(What.c_str());
}

void SliderStorm(benchmark::State &State)
{
    bremmel::sim::SetJournal(std::nullopt);
    bremmel::sim::SetBoardList(std::nullopt);
    TMainForm Form;
    Form.Show();
    QApplication::processEvents();

    long Notifications = 0;
    for (int Tag = 1; Tag <= 14; ++Tag)
        QObject::connect(Native<QSlider>(Form.PulseOutTrack[Tag]), &QSlider::valueChanged,
                         [&Notifications] { ++Notifications; });

    std::mt19937 Random(20261222);
    std::uniform_int_distribution<int> AnyChannel(1, 14);
    std::array<std::uniform_int_distribution<int>, 15> AnyPosition;
    for (int Tag = 1; Tag <= 14; ++Tag) {
        const TTrackBar *Track = Form.PulseOutTrack[Tag];
        AnyPosition[Tag] = std::uniform_int_distribution<int>(Track->Min(), Track->Max());
    }

    const std::uint64_t CallsBefore = bremmel::sim::CallCount();
    long Moves = 0;
    long ResidentAfterWarmUp = 0;
    for (auto _ : State) {
        const int Tag = AnyChannel(Random);
        TTrackBar *Track = Form.PulseOutTrack[Tag];
        int Position;
        do Position = AnyPosition[Tag](Random);
        while (Position == Track->Position());
        Track->SetPosition(Position);
        ++Moves;
        // The window repaints now and then, as it would between the user's moves.
        if (Moves % 1000 == 0) QApplication::processEvents();
        if (Moves == WarmUp) {
            State.PauseTiming();
            ResidentAfterWarmUp = ResidentBytes();
            State.ResumeTiming();
        }
    }
    QApplication::processEvents();
    const long ResidentAtEnd = ResidentBytes();
    const std::uint64_t Calls = bremmel::sim::CallCount() - CallsBefore;

    State.counters["moves"] = double(Moves);
    State.counters["notifications"] = double(Notifications);
    State.counters["device_calls"] = double(Calls);
    if (Moves >= WarmUp) {
        State.counters["rss_after_10k_KiB"] = double(ResidentAfterWarmUp) / 1024;
        State.counters["rss_at_end_KiB"] = double(ResidentAtEnd) / 1024;
    }

    std::printf("stress: %ld moves, %ld notifications, %llu device calls; resident %ld KiB after %ld, %ld KiB at "
                "the end\n",
                Moves, Notifications, static_cast<unsigned long long>(Calls), ResidentAfterWarmUp / 1024,
                std::min(Moves, WarmUp), ResidentAtEnd / 1024);
    if (Notifications != Moves)
        Fail(State, std::to_string(Moves) + " moves raised " + std::to_string(Notifications) + " notifications");
    if (Calls != std::uint64_t(Notifications))
        Fail(State, std::to_string(Notifications) + " notifications made " + std::to_string(Calls) + " device calls");
    for (int Tag = 1; Tag <= 14; ++Tag) {
        const QString Expected = ExpectedLabel(Tag, Form.PulseOutTrack[Tag]->Position());
        const QString Shown = Native<QLabel>(Form.PulseOutLabel[Tag])->text();
        if (Shown != Expected)
            Fail(State, "channel " + std::to_string(Tag) + " shows \"" + Shown.toStdString() + "\", expected \"" +
                            Expected.toStdString() + "\"");
    }
    if (Moves >= WarmUp && ResidentAtEnd - ResidentAfterWarmUp > AllowedGrowth)
        Fail(State, "resident memory grew by " + std::to_string((ResidentAtEnd - ResidentAfterWarmUp) / 1024) +
                        " KiB after the first 10,000 notifications");
}

}  // namespace

int main(int argc, char **argv)
{
    long Count = 1'000'000;
    int Kept = 1;
    for (int I = 1; I < argc; ++I) {
        if (std::strncmp(argv[I], "--notifications=", 16) == 0) {
            char *End = nullptr;
            Count = std::strtol(argv[I] + 16, &End, 10);
            if (*End != '\0') Count = 0;
        } else {
            argv[Kept++] = argv[I];
        }
    }
    argc = Kept;
    if (Count < 1) {
        std::fprintf(stderr, "stress: --notifications wants a positive number\n");
        return 2;
    }
    // The expected labels are written with '.' as the decimal separator.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication Application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("SliderStorm", SliderStorm)->Iterations(Count)->Unit(benchmark::kNanosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return Failed ? 1 : 0;
}
