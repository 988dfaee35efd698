// The scope's command line, read as other tools read theirs: a feed NAME, a program
// to start after "--", no argument at all (the program installed beside the scope),
// or a request for the usage or the version; before any of them, a capture of the
// outputs to draw beneath them. Anything else is a usage error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bremmel::scope {

struct CommandLine {
    enum class Action {
        Beside,   // no argument: start the program installed beside the scope
        Attach,   // NAME
        Launch,   // -- PROGRAM [ARGS...]
        Help,     // --help, -h: the usage on standard output, exit 0
        Version,  // --version: the version on standard output, exit 0
        Wrong,    // the usage and Fault on standard error, exit 2, no window
    };
    Action Do = Action::Wrong;
    std::string Name;                  // for Attach
    std::vector<std::string> Program;  // for Launch: the program and its arguments
    std::string Fault;                 // for Wrong: what is wrong, in a few words
    // --measured CAPTURE [--map MAP], before the rest: a capture of the outputs to
    // draw beneath them, and which of its signals is which output.
    std::string Measured, Map;
    // --analyzer DRIVER[:OPTIONS] [--samplerate HZ] [--time MS], on Linux: the same
    // capture taken live from a logic analyser before the window opens (0: the
    // analyser's rate chosen for the board's pulse, and 100 ms).
    std::string Analyzer;
    std::uint64_t SampleRate = 0, Milliseconds = 0;
};

CommandLine ReadCommandLine(const std::vector<std::string> &Arguments);

// The lines --help prints.
std::string UsageText();

}  // namespace bremmel::scope
