// Start-up time and peak memory of the program against a bare Qt Widgets program
// that shows fourteen labelled sliders (baseline.cpp), launched in turn in the same
// run, offscreen, on the simulated board library.
//
// Both are built here from their own sources plus QuitWhenShown.cpp, which ends a
// program right after its first window has been shown and painted; the program's
// build is Varnock.cpp and the same libraries as Varnock, nothing else changed. A
// launch is timed from just before the process is spawned to its "shown" line; the
// peak resident memory is the child's ru_maxrss. For the program, the board
// library's journal must then hold the fourteen start-up calls, or the launch counts
// as failed. Each repetition is one pair of launches (bench/StartupPairs.h); the
// reported time is the program's; the baseline's time and both peaks are counters.
#include "bench/StartupPairs.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace {

constexpr int LaunchTimeoutMs = 30'000;

// The environment of every launch: the caller's, offscreen, the default board, no
// capture, and a journal file of our own.
std::vector<std::string> ChildEnvironment(const std::string &Journal)
{
    constexpr std::array<std::string_view, 4> Replaced{
        "QT_QPA_PLATFORM=", "BREMMEL_BOARDS=", "BREMMEL_JOURNAL=", "BREMMEL_CAPTURE="};
    std::vector<std::string> Env;
    for (char **Entry = environ; *Entry; ++Entry) {
        const std::string_view Var = *Entry;
        if (std::none_of(Replaced.begin(), Replaced.end(),
                         [&](std::string_view Name) { return Var.starts_with(Name); }))
            Env.emplace_back(Var);
    }
    Env.emplace_back("QT_QPA_PLATFORM=offscreen");
    Env.push_back("BREMMEL_JOURNAL=" + Journal);
    return Env;
}

// A folder of our own for the journal, removed when the benchmark ends.
class JournalFolder {
public:
    JournalFolder()
    {
        char Template[] = "/tmp/varnock-startup-XXXXXX";
        if (const char *Made = mkdtemp(Template)) Folder = Made;
    }
    ~JournalFolder()
    {
        if (Folder.empty()) return;
        std::remove(Path().c_str());
        rmdir(Folder.c_str());
    }
    JournalFolder(const JournalFolder &) = delete;
    JournalFolder &operator=(const JournalFolder &) = delete;

    bool Made() const { return !Folder.empty(); }
    std::string Path() const { return Folder + "/journal"; }

private:
    std::string Folder;
};

}  // namespace

namespace startup_pairs {

Launch Run(const char *Program, const std::string &ExpectedTitle, std::optional<int> ExpectedCalls)
{
    static const JournalFolder Folder;
    if (!Folder.Made()) return {0, 0, "cannot make a folder for the journal"};
    const std::string Journal = Folder.Path();
    std::remove(Journal.c_str());
    std::vector<std::string> Env = ChildEnvironment(Journal);
    std::vector<char *> Envp;
    for (std::string &Var : Env) Envp.push_back(Var.data());
    Envp.push_back(nullptr);
    char *Argv[] = {const_cast<char *>(Program), nullptr};

    Launch Result;
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) return {0, 0, "pipe failed"};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t Pid = 0;
    const auto Start = std::chrono::steady_clock::now();
    const int Spawned = posix_spawn(&Pid, Program, &Actions, nullptr, Argv, Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    if (Spawned != 0) {
        close(Pipe[0]);
        return {0, 0, std::string("cannot start ") + Program};
    }

    std::string Output;
    for (;;) {
        pollfd Ready{Pipe[0], POLLIN, 0};
        if (poll(&Ready, 1, LaunchTimeoutMs) <= 0) {
            kill(Pid, SIGKILL);
            Result.Error = "no window within the time-out";
            break;
        }
        char Buffer[256];
        const ssize_t Read = read(Pipe[0], Buffer, sizeof Buffer);
        if (Read <= 0) {
            Result.Error = "ended without showing a window";
            break;
        }
        Output.append(Buffer, static_cast<std::size_t>(Read));
        if (Output.find('\n') != std::string::npos) break;
    }
    const auto Shown = std::chrono::steady_clock::now();
    close(Pipe[0]);

    int Status = 0;
    rusage Usage{};
    wait4(Pid, &Status, 0, &Usage);
    Result.Seconds = std::chrono::duration<double>(Shown - Start).count();
    Result.PeakKiB = Usage.ru_maxrss;
    if (Result.Error.empty())
        Result.Error =
            Verdict(Output, ExpectedTitle, WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? "" : "did not end cleanly",
                    Journal, ExpectedCalls);
    return Result;
}

void PairCounters(benchmark::State &State, const Launch &Program, const Launch &Baseline)
{
    State.counters["PeakKiB"] = static_cast<double>(Program.PeakKiB);
    State.counters["BaselinePeakKiB"] = static_cast<double>(Baseline.PeakKiB);
}

}  // namespace startup_pairs

int main(int argc, char **argv)
{
    return startup_pairs::Main(argc, argv);
}
