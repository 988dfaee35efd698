/*
 * Reads the arguments in two stages: a loop takes option-and-value pairs off the front, then
 * whatever is left picks the action. The result starts out as Wrong and gets another action only
 * on the paths that succeed, so an early return needs to set nothing but Fault. Nothing is opened
 * or started here; a capture file or a driver is only noted for the caller. The usage text is a
 * fixed string and has to be kept in step with the parsing by hand.
 */
#include "CommandLine.h"

#include "simulator/Feed.h"

#include <charconv>

namespace bremmel::scope {

// For example, --measured a.vcd -- prog -h: the loop takes the first two, "--" is then in front,
// and the result is Launch with the program {prog, -h} and Measured a.vcd.
CommandLine ReadCommandLine(const std::vector<std::string> &Given)
{
    CommandLine Result;
    std::vector<std::string> Arguments = Given;
    const auto Leading = [](const std::string &A) {
        return A == "--measured" || A == "--map" || A == "--analyzer" || A == "--samplerate" || A == "--time";
    };
    // Stops at the first argument that is not one of these options, so options behind "--" reach
    // the program untouched. Behind a feed name they count as extra arguments and are refused.
    while (!Arguments.empty() && Leading(Arguments[0])) {
        const std::string Option = Arguments[0];
        // An empty value is refused as well, because the checks after the loop take an empty Map,
        // Measured or Analyzer to mean that the option was not given.
        if (Arguments.size() < 2 || Arguments[1].empty()) {
            Result.Fault = Option == "--map"        ? "--map needs the signals' outputs, D0=OUT0,..."
                           : Option == "--measured" ? "--measured needs a capture file"
                           : Option == "--analyzer" ? "--analyzer needs a libsigrok driver, fx2lafw or demo..."
                                                    : Option + " needs a value";
            return Result;
        }
        const std::string &Value = Arguments[1];
#ifdef _WIN32
        if (Option == "--analyzer" || Option == "--samplerate" || Option == "--time") {
            Result.Fault = Option + ": a live analyser is driven on Linux only: capture with the analyser's own "
                                    "program, export the capture as VCD and give it with --measured";
            return Result;
        }
#endif
        if (Option == "--samplerate" || Option == "--time") {
            std::uint64_t N = 0;
            const auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), N);
            // from_chars stops at the first character that is no digit, so the test of End refuses
            // "100ms", and a number too large for 64 bits sets Error. Zero is refused because it
            // stands for "not given" in the result. A length may be at most 3,600,000 ms, one
            // hour.
            if (Error != std::errc{} || End != Value.data() + Value.size() || N == 0 ||
                (Option == "--time" && N > 3'600'000)) {
                Result.Fault = Option == "--time" ? "--time: \"" + Value + "\" is not a length in ms"
                                                  : "--samplerate: \"" + Value + "\" is not a rate in hertz";
                return Result;
            }
            (Option == "--time" ? Result.Milliseconds : Result.SampleRate) = N;
        } else {
            (Option == "--map" ? Result.Map : Option == "--measured" ? Result.Measured : Result.Analyzer) = Value;
        }
        // Ends the life of Value, which refers into the list. An option given twice keeps its last
        // value.
        Arguments.erase(Arguments.begin(), Arguments.begin() + 2);
    }
    // The combinations are checked only after the loop, so the options may come in any order:
    // --map before --measured is accepted.
    if (!Result.Measured.empty() && !Result.Analyzer.empty()) {
        Result.Fault = "a capture with --measured or one from --analyzer, not both";
        return Result;
    }
    if (!Result.Map.empty() && Result.Measured.empty() && Result.Analyzer.empty()) {
        Result.Fault = "--map is for a capture given with --measured or --analyzer";
        return Result;
    }
    if ((Result.SampleRate || Result.Milliseconds) && Result.Analyzer.empty()) {
        Result.Fault = "--samplerate and --time are for --analyzer";
        return Result;
    }
    if (Arguments.empty()) {
        Result.Do = CommandLine::Action::Beside;
        return Result;
    }
    const std::string &First = Arguments.front();
    // Has to come before the test for a single argument, since a program may bring any number of
    // its own.
    if (First == "--") {
        if (Arguments.size() == 1) {
            Result.Fault = "no program after \"--\"";
            return Result;
        }
        Result.Do = CommandLine::Action::Launch;
        Result.Program.assign(Arguments.begin() + 1, Arguments.end());
        return Result;
    }
    if (Arguments.size() > 1) {
        Result.Fault = "one feed name only, or a program after \"--\"";
        return Result;
    }
    if (First == "--help" || First == "-h") {
        Result.Do = CommandLine::Action::Help;
        return Result;
    }
    if (First == "--version") {
        Result.Do = CommandLine::Action::Version;
        return Result;
    }
    if (First.front() == '-') {
        Result.Fault = "unknown option \"" + First + "\"";
        return Result;
    }
    // Checked here so that a bad name is a usage error, before any feed is looked for.
    if (std::string Fault = feed::CheckName(First); !Fault.empty()) {
        Result.Fault = "feed name \"" + First + "\": " + Fault;
        return Result;
    }
    Result.Do = CommandLine::Action::Attach;
    Result.Name = First;
    return Result;
}

std::string UsageText()
{
    return "usage: bremmel-scope [--measured CAPTURE | --analyzer DRIVER[:OPTIONS]] [--map MAP]\n"
           "                     [NAME | -- PROGRAM [ARGS...]]\n"
           "Shows the outputs of the simulated board a program drives, live.\n"
           "  (no argument)         starts the Varnock installed beside the scope and shows it\n"
           "  NAME                  shows the program started with BREMMEL_FEED=NAME, now or later\n"
           "  -- PROGRAM [ARGS...]  starts PROGRAM with a feed of its own and shows it\n"
           "  --measured CAPTURE    a logic analyser's capture of the real board's outputs, drawn\n"
           "                        beneath them with a verdict each (a Value Change Dump; on Linux\n"
           "                        also a session file and what libsigrok reads)\n"
           "  --analyzer DRIVER[:OPT=V...]  Linux only: the capture taken live through libsigrok\n"
           "                        (fx2lafw, demo...) as the window opens, drawn the same way\n"
           "  --samplerate HZ       the analyser's rate (default: the highest offered up to 20 MHz)\n"
           "  --time MS             the live capture's length (default 100)\n"
           "  --map D0=OUT0,...     which of the capture's signals is which output (OUTn by name)\n"
           "  -h, --help            this text\n"
           "  --version             the version\n"
           "NAME: 1 to 64 letters, digits, '-' and '_', not beginning with '-'.\n";
}

}  // namespace bremmel::scope
