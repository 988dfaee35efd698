// Start-up time of Varnock.exe against a bare Win32 program that shows fourteen
// labelled track bars (baseline.cpp), launched in turn in the same run, on the
// simulated board library; and the size of Varnock.exe, as built and as installed.
//
// Both are built here from their own sources plus QuitWhenShown.cpp, which ends a
// program once its first window has been shown and painted; the program's build is
// Varnock.cpp and the same libraries, manifest and link options as Varnock.exe,
// nothing else changed. A launch is timed from just before CreateProcess to the
// "shown" line on the program's standard output. For the program, the board library's
// journal must then hold the fourteen start-up calls, or the launch counts as failed.
// Each repetition is one pair of launches (bench/StartupPairs.h); the reported time is
// the program's; the baseline's time is a counter.
#include <windows.h>

#include "bench/StartupPairs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr DWORD LaunchTimeoutMs = 60'000;

std::wstring Widen(const char *Text)
{
    const int Length = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text, -1, Wide.data(), Length);
    Wide.resize(static_cast<std::size_t>(Length > 0 ? Length - 1 : 0));
    return Wide;
}

// The journal of every launch, in a folder of our own that goes when the run ends.
class JournalFolder {
public:
    JournalFolder()
    {
        std::error_code Failed;
        const auto Temp = std::filesystem::temp_directory_path(Failed);
        if (Failed) return;
        Folder = Temp / ("varnock-startup-" + std::to_string(GetCurrentProcessId()));
        if (!std::filesystem::create_directory(Folder, Failed)) Folder.clear();
    }
    ~JournalFolder()
    {
        std::error_code Ignored;
        if (!Folder.empty()) std::filesystem::remove_all(Folder, Ignored);
    }
    JournalFolder(const JournalFolder &) = delete;
    JournalFolder &operator=(const JournalFolder &) = delete;

    bool Made() const { return !Folder.empty(); }
    std::filesystem::path Path() const { return Folder / "journal"; }

private:
    std::filesystem::path Folder;
};

const JournalFolder &Journals()
{
    static const JournalFolder Folder;
    return Folder;
}

// A handle that closes itself.
struct Handle {
    HANDLE Value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE H) : Value(H) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (Value && Value != INVALID_HANDLE_VALUE) CloseHandle(Value);
    }
};

}  // namespace

namespace startup_pairs {

Launch Run(const char *Program, const std::string &ExpectedTitle, std::optional<int> ExpectedCalls)
{
    if (!Journals().Made()) return {0, 0, "cannot make a folder for the journal"};
    const std::filesystem::path Journal = Journals().Path();
    std::error_code Ignored;
    std::filesystem::remove(Journal, Ignored);
    // The children take this process's environment: the default board, no capture,
    // and a journal of our own.
    SetEnvironmentVariableW(L"BREMMEL_BOARDS", nullptr);
    SetEnvironmentVariableW(L"BREMMEL_CAPTURE", nullptr);
    SetEnvironmentVariableW(L"BREMMEL_JOURNAL", Journal.wstring().c_str());

    SECURITY_ATTRIBUTES Inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ReadEnd = nullptr, WriteEnd = nullptr;
    if (!CreatePipe(&ReadEnd, &WriteEnd, &Inherited, 0)) return {0, 0, "CreatePipe failed"};
    Handle Reader(ReadEnd);
    Handle Writer(WriteEnd);
    SetHandleInformation(ReadEnd, HANDLE_FLAG_INHERIT, 0);
    Handle Nothing(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherited,
                               OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = Nothing.Value;
    Startup.hStdOutput = WriteEnd;
    Startup.hStdError = Nothing.Value;
    std::wstring CommandLine = L"\"" + Widen(Program) + L"\"";
    PROCESS_INFORMATION Process{};

    Launch Result;
    const auto Start = std::chrono::steady_clock::now();
    if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process))
        return {0, 0, std::string("cannot start ") + Program};
    Handle ProcessHandle(Process.hProcess);
    Handle ThreadHandle(Process.hThread);
    // Only the child holds the write end now, so the pipe ends when the child does.
    CloseHandle(Writer.Value);
    Writer.Value = nullptr;
    // A program that never shows its window is ended, which ends the read below.
    std::thread Watchdog([&] {
        if (WaitForSingleObject(Process.hProcess, LaunchTimeoutMs) == WAIT_TIMEOUT)
            TerminateProcess(Process.hProcess, 2);
    });

    std::string Output;
    for (;;) {
        char Buffer[256];
        DWORD Read = 0;
        if (!ReadFile(ReadEnd, Buffer, sizeof Buffer, &Read, nullptr) || Read == 0) {
            Result.Error = "ended without showing a window";
            break;
        }
        Output.append(Buffer, Read);
        if (Output.find('\n') != std::string::npos) break;
    }
    const auto Shown = std::chrono::steady_clock::now();
    Watchdog.join();
    DWORD Status = 0;
    GetExitCodeProcess(Process.hProcess, &Status);

    Result.Seconds = std::chrono::duration<double>(Shown - Start).count();
    if (Result.Error.empty())
        Result.Error = Verdict(Output, ExpectedTitle,
                               Status == 0 ? "" : "did not end cleanly (status " + std::to_string(Status) + ")",
                               Journal, ExpectedCalls);
    return Result;
}

void PairCounters(benchmark::State &, const Launch &, const Launch &) {}

}  // namespace startup_pairs

namespace {

// The program file as the build leaves it, with its debugging information, and as the
// packages carry it, stripped. Sizes do not vary: one run is the figure.
void BM_ExeSize(benchmark::State &State)
{
    std::error_code Failed;
    const auto Built = std::filesystem::file_size(Widen(VARNOCK_EXE), Failed);
    const auto Installed = Failed ? 0 : std::filesystem::file_size(Widen(VARNOCK_EXE_STRIPPED), Failed);
    for (auto _ : State) benchmark::DoNotOptimize(Built);
    if (Failed) return State.SkipWithError("cannot read the size of Varnock.exe");
    State.counters["BuiltBytes"] = static_cast<double>(Built);
    State.counters["InstalledBytes"] = static_cast<double>(Installed);
}
BENCHMARK(BM_ExeSize)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    return startup_pairs::Main(argc, argv);
}
