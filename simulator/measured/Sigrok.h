// Captures through libsigrok, on Linux: a session file (.sr), the other input
// formats it reads (CSV, raw binary, ...), and a logic analyser live. Each sample's
// level changes go into a Recording as a dump's do, so the measurement that follows
// is the same whatever the source.
#pragma once

#include "Recording.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bremmel::measured {

// Whether this build reads captures through libsigrok (Linux), or files of the
// dump format alone (Windows).
bool SigrokBuilt();

// A file libsigrok reads: a session file (Format empty and the file a session
// file's zip), or the input format Format ("csv", "binary:samplerate=1000000", or
// empty to let libsigrok tell it). Defined as for ReadVcd. Returns the fault, or empty.
std::string ReadWithSigrok(const std::string &Path, const std::string &Format, Recording &Into,
                           const std::function<void(Recording &)> &Defined = {});

struct AnalyserRequest {
    std::string Driver;            // "fx2lafw", "demo:pattern=incremental"
    std::uint64_t SampleRate = 0;  // 0: the rate below
    double WantedRate = 20e6;      // the highest rate offered up to this one, or the lowest above
    std::uint64_t Milliseconds = 100;
};
// A capture from the first analyser the driver finds; Into.Said tells the rate and
// why it was taken. Never waits on a device that does not answer beyond the capture's
// length and a few seconds.
std::string CaptureLive(const AnalyserRequest &Request, Recording &Into,
                        const std::function<void(Recording &)> &Defined = {});

}  // namespace bremmel::measured
