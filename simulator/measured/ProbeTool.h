// bremmel-probe's command line and what it prints: the measurement of a capture
// (measure), and a capture held against the outputs a journal's programming predicts
// (compare), with the exit status a bench script or CI reads.
#pragma once

#include "Recording.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bremmel::measured {

// Runs the tool on Arguments (without the program's name), its standard output into
// Out and its standard error into Error. Returns the exit status: 0 every mapped
// output matches (or the measurement was printed), 1 one of them does not, 2 bad
// input or usage.
int RunProbe(const std::vector<std::string> &Arguments, std::string &Out, std::string &Error);

std::string ProbeUsage();

// A capture file: a dump, or (on Linux) what libsigrok reads, in its Format where
// given. Defined as for ReadVcd. Returns the fault, or an empty string.
std::string ReadCapture(const std::string &Path, const std::optional<std::string> &Format, Recording &Into,
                        const std::function<void(Recording &)> &Defined = {});

}  // namespace bremmel::measured
