// What the scope asks of the system beyond the feed: a program started with the
// feed's name in its environment and watched until it ends, the program installed
// beside the scope, and the console of the shell that started the scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bremmel::scope {

// A program the scope started. Its process is never waited for: Ended looks without
// waiting (and reaps it on Linux), and the program runs on when this goes.
class StartedProgram {
public:
    // Starts Command (the program and its arguments, found on PATH, and on Windows
    // in the scope's folder and the current one too) with BREMMEL_FEED=FeedName in a
    // copy of this environment. Null where it cannot start, with Fault saying so in
    // the system's words and where the program was looked for; always so in a page,
    // which starts no programs.
    static std::unique_ptr<StartedProgram> Start(const std::vector<std::string> &Command, const std::string &FeedName,
                                                 std::string &Fault);
    ~StartedProgram();
    StartedProgram(const StartedProgram &) = delete;
    StartedProgram &operator=(const StartedProgram &) = delete;

    // Whether its process has ended, looked at without waiting; once true, always.
    bool Ended();
    // The system's id of its process.
    std::int64_t Id() const;

private:
    struct Process;
    explicit StartedProgram(std::unique_ptr<Process> Started);
    std::unique_ptr<Process> Started;
    bool HasEnded = false;
};

// The program a scope started with no argument shows: Varnock in the scope's own
// folder (Varnock.exe on Windows; on Linux the Varnock of the scope's prefix, which
// is installed in the same bin folder). Empty where it is not there; Looked says the
// path tried.
std::string ProgramBeside(std::string &Looked);

// A window program on Windows has no console of its own: what it prints reaches the
// console of the shell that started it, where there is one, or the file or pipe its
// standard error was sent to. False where there is neither (started from Explorer).
bool ConsoleOfTheShell();

}  // namespace bremmel::scope
