/*
 * Starts a child process that finds the feed's name in BREMMEL_FEED and looks at it later without
 * blocking, by one set of system calls on Windows and another on POSIX systems. Start hands its
 * Process to a StartedProgram only once the system has made the child, so Ended and Id can rely on
 * the handle or process id in it. Ended remembers a true answer, because a child can be reaped
 * only once. ProgramBeside and ConsoleOfTheShell share no state with these.
 */
#include "Launch.h"

#include "simulator/Text.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace bremmel::scope {
namespace {

#ifdef _WIN32
// One argument quoted for a Windows command line, as the C runtime's parser of the
// started program reads it back: in quotes where it holds a blank or a quote or is
// empty, a quote escaped, and the backslashes before a quote doubled.
std::wstring QuotedForCommandLine(const std::wstring &Argument)
{
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return Argument;
    std::wstring Text = L"\"";
    std::size_t Backslashes = 0;
    for (wchar_t C : Argument) {
        if (C == L'\\') {
            ++Backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: one backslash and a quote become three
        // backslashes and a quote, while one before a letter stays single.
        Text.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
        Backslashes = 0;
        Text += C;
    }
    // The closing quote follows, so an argument ending in one backslash ends in two here;
    // otherwise that quote would be read as escaped.
    Text.append(2 * Backslashes, L'\\');
    return Text + L"\"";
}

// Where the system looks for Program, as CreateProcess does: the path found, or the
// places looked in where it is found nowhere.
std::string TriedPath(const std::string &Program)
{
    const std::wstring Name = Widened(Program);
    std::wstring Found(MAX_PATH, L'\0');
    const DWORD Length =
        SearchPathW(nullptr, Name.c_str(), L".exe", static_cast<DWORD>(Found.size()), Found.data(), nullptr);
    // For a buffer too small the call returns the size it needs, so only a length below the
    // buffer's size means a path was written.
    if (Length > 0 && Length < Found.size()) return " (" + Narrowed(Found.substr(0, Length)) + ")";
    if (Program.find_first_of("\\/:") != std::string::npos) return {};
    return " (looked for in the scope's folder, the current folder and PATH)";
}
#endif

}  // namespace

struct StartedProgram::Process {
#ifdef _WIN32
    // Owned here. Closing it does not end the process, which runs on.
    HANDLE Handle = nullptr;
    ~Process()
    {
        if (Handle) CloseHandle(Handle);
    }
#else
    pid_t Id = -1;
#endif
};

StartedProgram::StartedProgram(std::unique_ptr<Process> Started) : Started(std::move(Started)) {}

// Defaulted here, not in the header, because unique_ptr needs the complete Process to delete it.
StartedProgram::~StartedProgram() = default;

// Command must not be empty: its front is read on each path. Session::Launch refuses an empty one
// beforehand.
std::unique_ptr<StartedProgram> StartedProgram::Start(const std::vector<std::string> &Command,
                                                      const std::string &FeedName, std::string &Fault)
{
    auto Started = std::make_unique<Process>();
#ifdef __EMSCRIPTEN__
    // The program runs in the page beside the scope.
    (void)FeedName;
    Fault = "cannot start \"" + Command.front() + "\": a page starts no programs";
    return nullptr;
#elif defined(_WIN32)
    std::wstring Line;
    for (const std::string &Argument : Command)
        Line += (Line.empty() ? L"" : L" ") + QuotedForCommandLine(Widened(Argument));
    // The child inherits this environment, with the feed's name in it.
    SetEnvironmentVariableW(L"BREMMEL_FEED", Widened(FeedName).c_str());
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info{};
    // CreateProcessW may write into the command line, so it gets Line's own buffer and not a
    // constant.
    const BOOL Made =
        CreateProcessW(nullptr, Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info);
    SetEnvironmentVariableW(L"BREMMEL_FEED", nullptr);
    if (!Made) {
        const DWORD Error = GetLastError();
        Fault = "cannot start \"" + Command.front() + "\"" + TriedPath(Command.front()) + ": " + SystemMessage(Error) +
                " (error " + std::to_string(Error) + ")";
        return nullptr;
    }
    // Only the process handle is needed later; the thread's would leak if left open.
    CloseHandle(Info.hThread);
    Started->Handle = Info.hProcess;
#else
    std::vector<std::string> Environment;
    // An inherited entry is dropped, so that the child finds exactly one; 13 is the length of
    // "BREMMEL_FEED=".
    for (char **Entry = environ; *Entry; ++Entry)
        if (std::strncmp(*Entry, "BREMMEL_FEED=", 13) != 0) Environment.emplace_back(*Entry);
    Environment.push_back("BREMMEL_FEED=" + FeedName);
    std::vector<char *> Env, Argv;
    // Pointers are taken only once Environment is complete, as a later push_back could move the
    // strings.
    for (std::string &E : Environment) Env.push_back(E.data());
    Env.push_back(nullptr);
    std::vector<std::string> Arguments = Command;
    for (std::string &A : Arguments) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    // posix_spawnp returns its error number directly, so errno is not read here.
    if (const int Error = posix_spawnp(&Started->Id, Argv[0], nullptr, nullptr, Argv.data(), Env.data()); Error != 0) {
        const bool Searched = Command.front().find('/') == std::string::npos;
        Fault = "cannot start \"" + Command.front() + "\"" + (Searched ? " (looked for on PATH)" : "") + ": " +
                std::strerror(Error);
        return nullptr;
    }
#endif
    return std::unique_ptr<StartedProgram>(new StartedProgram(std::move(Started)));
}

bool StartedProgram::Ended()
{
    // After a successful waitpid the id is no longer this child's, so the system is not asked
    // again.
    if (HasEnded) return true;
#ifdef _WIN32
    HasEnded = WaitForSingleObject(Started->Handle, 0) == WAIT_OBJECT_0;
#else
    int Status = 0;
    const pid_t Done = waitpid(Started->Id, &Status, WNOHANG);
    // waitpid gives 0 while the child runs. ECHILD means there is no such child left to wait for,
    // which counts as ended too.
    HasEnded = Done == Started->Id || (Done < 0 && errno == ECHILD);
#endif
    return HasEnded;
}

std::int64_t StartedProgram::Id() const
{
#ifdef _WIN32
    return GetProcessId(Started->Handle);
#else
    return Started->Id > 0 ? Started->Id : 0;
#endif
}

std::string ProgramBeside(std::string &Looked)
{
#ifdef _WIN32
    std::wstring Path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Length = GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
        if (Length == 0) return {};
        // A cut path fills the whole buffer, so a length equal to its size means trying again with
        // twice the room.
        if (Length < Path.size()) {
            Path.resize(Length);
            break;
        }
        Path.resize(Path.size() * 2);
    }
    Path.erase(Path.find_last_of(L"\\/") + 1);
    Path += L"Varnock.exe";
    Looked = Narrowed(Path);
    const DWORD Attributes = GetFileAttributesW(Path.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
#else
    std::string Self(PATH_MAX, '\0');
    const ssize_t Length = readlink("/proc/self/exe", Self.data(), Self.size());
    // readlink cuts a long path without an error, so a full buffer is taken as cut. Looked stays
    // as it was then.
    if (Length <= 0 || static_cast<std::size_t>(Length) >= Self.size()) return {};
    Self.resize(static_cast<std::size_t>(Length));
    Looked = Self.substr(0, Self.find_last_of('/') + 1) + "Varnock";
    struct stat Found {};
    // Directories can pass the X_OK check too, hence the test for a regular file.
    if (stat(Looked.c_str(), &Found) != 0 || !S_ISREG(Found.st_mode) || access(Looked.c_str(), X_OK) != 0) return {};
#endif
    return Looked;
}

bool ConsoleOfTheShell()
{
#ifdef _WIN32
    const HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
    // A standard error that already leads somewhere is kept, so output sent to a file or pipe is
    // not turned to the console.
    if (Error && Error != INVALID_HANDLE_VALUE && GetFileType(Error) != FILE_TYPE_UNKNOWN) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
#endif
    return true;
}

}  // namespace bremmel::scope
