// What a logic analyser recorded, as the readers hand it on: each one-bit signal's
// level over time, kept in bounded memory however long the capture is. A signal
// keeps its last flips (at most KeptFlips of them) from the point where its level
// was last known, so that the measurement sees the capture's end; everything before
// that is only counted. A value of x or z is unknown: the stretch it covers is
// counted, said, and left out of the measurement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bremmel::measured {

enum class Level : std::uint8_t { Low, High, Unknown };

inline constexpr std::size_t KeptFlips = 1u << 16;

class Track {
public:
    Track(std::string Name, std::string Path) : Name(std::move(Name)), Path(std::move(Path)) {}

    std::string Name;  // as declared: "D3", "OUT3"
    std::string Path;  // with the scopes above it: "top.analyser.D3"
    bool Kept = true;  // false: the flips are only counted

    // The capture's first time: the level is unknown from there until a value comes.
    void Begin(std::uint64_t Start);
    // The level from Time on. Calls come in time order; a second change at the same
    // time replaces the first.
    void Set(std::uint64_t Time, Level To);
    // Closes an unknown stretch that runs to the capture's end.
    void Finish(std::uint64_t End);

    Level Now() const { return Current; }
    // The stretch measured: from From, at level LevelFrom, with the flips after it.
    bool Known() const { return KnownFrom.has_value(); }
    std::uint64_t From() const { return *KnownFrom; }
    bool LevelFrom() const { return FromHigh; }
    const std::deque<std::uint64_t> &Flips() const { return Kept_; }

    std::uint64_t FlipCount() const { return AllFlips; }
    // x or z values: how many stretches, and how long they lasted in all.
    unsigned UnknownStretches() const { return Unknowns; }
    std::uint64_t UnknownUnits() const { return UnknownLength; }

private:
    Level Current = Level::Unknown;
    std::optional<std::uint64_t> KnownFrom;
    bool FromHigh = false;
    std::deque<std::uint64_t> Kept_;
    std::uint64_t AllFlips = 0;
    std::uint64_t UnknownSince = 0;
    bool Started = false;
    unsigned Unknowns = 0;
    std::uint64_t UnknownLength = 0;
};

struct Recording {
    std::string Source;                // the file, or the analyser
    double SecondsPerUnit = 0;         // a time unit
    double SampleSeconds = 0;          // the analyser's sample period, or the finest step seen
    std::uint64_t Start = 0, End = 0;  // the first and the last time, in units
    std::vector<Track> Tracks;         // one-bit signals, in the order declared
    std::string Said;                  // how the capture was taken, where it says so

    const Track *Find(std::string_view Name) const;
    double Seconds() const { return static_cast<double>(End - Start) * SecondsPerUnit; }
};

// What a wave's edges say, averaged over whole cycles. The cycles are those of a
// reference: the output's own rising edges, or counter 0's (OUT0's) for an output
// whose GATE it drives, so that a gated output's pattern is taken over whole cycles
// of its GATE as the scope takes it.
struct Figures {
    bool Periodic = false;  // two reference edges with the wave's edges between them
    bool Level = false;     // where not periodic: the level it holds
    double HighPercent = 0;
    double PeriodSeconds = 0;
    double FrequencyHz = 0;
    std::uint64_t Cycles = 0;       // reference cycles measured
    double SpanSeconds = 0;         // what was measured: the cycles, or the stretch held
    double ShortestRunSeconds = 0;  // the shortest high or low run within it
};

// A wave, as a track keeps it or a replay gives it: the level at From and the
// flips after it, up to End.
struct Edges {
    std::uint64_t From = 0, End = 0;
    bool LevelFrom = false;
    std::vector<std::uint64_t> Flips;
};
Edges EdgesOf(const Track &Signal, std::uint64_t End);
// The rising flips of a wave.
std::vector<std::uint64_t> RisingOf(const Edges &Wave);

// Over at most MostCycles reference cycles at the wave's end. Reference: the rising
// edges of the cycles (empty: the wave's own).
inline constexpr std::size_t MostCycles = 64;
Figures Average(const Edges &Wave, std::span<const std::uint64_t> Reference, double SecondsPerUnit,
                std::size_t Most = MostCycles);

}  // namespace bremmel::measured
