// A measured output beside the one the programming predicts, and the verdict in
// words. The tolerance follows from the capture: one sample at each edge, which is
// so much of the output's period, plus the share of the period the user allows.
#pragma once

#include "Recording.h"
#include "simulator/traces/FeedReader.h"

#include <optional>
#include <span>
#include <string>

namespace bremmel::measured {

// What OUT Output does on the board replayed from Board's calls, once every call has
// settled: over counter 0's cycles where ByCycle and the output is gated, else over
// its own. Mode: its counter's last mode, where it was programmed.
struct Expectation {
    Figures Expected;
    std::optional<unsigned> Mode;
    double ReferencePeriodSeconds = 0;  // the cycle measured over: what a capture must hold twice
};
Expectation Expect(const scope::FeedBoard &Board, unsigned Output, bool ByCycle);
// Counter 0's cycle in pulses, where it runs as a rate or square wave generator.
std::optional<std::uint64_t> ClockCycle(const scope::FeedBoard &Board);

enum class Verdict { Matches, Differs, CannotTell };
struct Judgement {
    Verdict Kind = Verdict::Matches;
    std::string Text;  // "matches", "differs: measured 24.60 % high, expected 25.00 %", ...
};

struct Judging {
    double SampleSeconds = 0;
    double TolerancePercent = 0.5;
    bool SquareWave = false;  // the output's figure is its frequency (mode 3)
};
Judgement Judge(const Figures &Measured, const Figures &Expected, const Judging &How);
// The verdict on a captured signal that is an output whose expectation is E: measured
// over the capture's cycles of counter 0 (Cycle, its rising edges) or, with none given,
// over its own.
Judgement JudgeCaptured(const Recording &Capture, const Track &Signal, const Expectation &E,
                        std::span<const std::uint64_t> Cycle, double TolerancePercent);

// "1 MHz", "24 MHz", "41.7 kHz"; "12.5 ms", "20 µs"; "5", "0.5", "0.21".
std::string RateText(double Hz);
std::string DurationText(double Seconds);
std::string PercentText(double Percent);
// "25.00 % high, 50000.00 Hz", "held high".
std::string FiguresText(const Figures &Of);

}  // namespace bremmel::measured
