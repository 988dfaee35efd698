// Measurement of a capture: reads a Value Change Dump of one-bit signals and
// measures each signal over its last full cycles: the high share, the frequency,
// the period, and every run that breaks the steady pattern. Shared by the probe tool
// and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bremmel::probe {

struct Signal {
    std::string Name;
    bool Initial = false;
    std::vector<std::uint64_t> Flips;  // times at which the level changes, rising
};

struct Capture {
    double SecondsPerUnit = 0;  // from $timescale
    std::uint64_t Start = 0;    // the first and last time stamps
    std::uint64_t End = 0;
    std::vector<Signal> Signals;  // in the order declared

    const Signal *Find(std::string_view Name) const;
};

// Returns the fault, or an empty string. An x or z value counts as low.
std::string ReadVcd(std::string_view Text, Capture &Into);

// A high or low run that lasts longer or shorter than the steady pattern's: a runt
// is shorter; a longer one means a pulse of the other level is missing. The runs
// that open the capture in a pattern of their own (what the counter did before it
// was reprogrammed, a level it held included) are not counted; the glitches are those from where that
// pattern is left to the end, measured against the pattern the signal settles in
// (or, where it settles at a level, against the pattern it left).
struct Glitch {
    bool High = false;
    bool Runt = false;
    std::uint64_t Start = 0;   // time units from the capture's start
    std::uint64_t Length = 0;  // at least this long when it reaches the capture's start
    std::uint64_t Steady = 0;
};

struct Measurement {
    // A steady pattern, a high run and a low run, repeats up to the capture's end;
    // otherwise the signal ends holding Level.
    bool Periodic = false;
    bool Level = false;
    std::uint64_t HighUnits = 0, LowUnits = 0, PeriodUnits = 0;
    unsigned Cycles = 0;  // full cycles at the end that keep the pattern
    double HighSharePercent = 0;
    double FrequencyHz = 0;
    std::uint64_t LevelSince = 0;  // when not periodic: the time from which Level holds
    std::vector<Glitch> Glitches;
};

Measurement Measure(const Signal &Wave, const Capture &Over);

// A measurement in a few words, as a label shows it: "25.00 % high, 50000.00 Hz,
// period 200", or "held low" where the signal keeps a level.
std::string MeasurementText(const Measurement &M);
// "runt: high run of 3 at 250 (steady 50)", "missing pulse: low run of ...".
std::string GlitchText(const Glitch &G);

// A line per signal: high share, frequency, period, and the glitches below it.
std::string FormatTable(const Capture &Over);

}  // namespace bremmel::probe
