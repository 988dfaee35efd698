/*
 * Turns the text of a Value Change Dump into signals with their flip times, and those into a
 * steady pattern, a held level and a list of glitches. ReadVcd fills a Capture token by token;
 * Measure cuts one of its signals into runs of alternating level and compares their lengths; the
 * text functions print the result. Measure relies on what ReadVcd ensures: flips rise strictly and
 * lie after the capture's start, so every run between two flips is at least one unit long. Faults
 * come back as text, an empty string meaning success.
 */
#include "Measure.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace bremmel::probe {
namespace {

// A stretch of one level. Start counts from the capture's start, not from time 0 of the dump.
struct Run {
    bool High;
    std::uint64_t Start, Length;
};

// Splits text at white space without copying it. The tokens are views, so the text must outlive
// them. A token is never empty, which lets Next return an empty one to mean the end of the text.
class Tokens {
public:
    explicit Tokens(std::string_view Text) : Rest(Text) {}
    std::string_view Next()
    {
        const auto First = Rest.find_first_not_of(" \t\r\n");
        if (First == std::string_view::npos) return Rest = {}, std::string_view{};
        Rest.remove_prefix(First);
        const auto Last = Rest.find_first_of(" \t\r\n");
        const std::string_view Token = Rest.substr(0, Last);
        Rest.remove_prefix(Token.size());
        return Token;
    }
    // The tokens up to $end.
    std::vector<std::string_view> UpToEnd()
    {
        std::vector<std::string_view> Found;
        // A section without its $end runs to the end of the text rather than looping for ever.
        for (std::string_view Token = Next(); !Token.empty() && Token != "$end"; Token = Next()) Found.push_back(Token);
        return Found;
    }

private:
    std::string_view Rest;
};

// Takes decimal digits alone: no sign, no blank, no empty text. On false, Value may hold the
// digits before the bad character.
bool ParseUnsigned(std::string_view Text, std::uint64_t &Value)
{
    if (Text.empty()) return false;
    Value = 0;
    for (char C : Text) {
        if (C < '0' || C > '9') return false;
        Value = Value * 10 + static_cast<unsigned>(C - '0');
    }
    return true;
}

// An unknown unit gives 0, which makes ParseTimescale's product 0 and so a fault.
double UnitSeconds(std::string_view Unit)
{
    static const std::map<std::string_view, double> Units{{"s", 1},     {"ms", 1e-3},  {"us", 1e-6},
                                                          {"ns", 1e-9}, {"ps", 1e-12}, {"fs", 1e-15}};
    const auto Found = Units.find(Unit);
    return Found == Units.end() ? 0 : Found->second;
}

// The parts are joined first, so "100 ns" and "100ns" read alike, both as 1e-7 s. Text without a
// leading number, without a unit, or with the number 0 is refused.
std::string ParseTimescale(const std::vector<std::string_view> &Parts, double &Seconds)
{
    std::string Joined;
    for (auto Part : Parts) Joined += Part;
    const auto UnitAt = Joined.find_first_not_of("0123456789");
    std::uint64_t Number = 0;
    if (UnitAt == std::string::npos || !ParseUnsigned(std::string_view(Joined).substr(0, UnitAt), Number))
        return "bad $timescale \"" + Joined + "\"";
    Seconds = static_cast<double>(Number) * UnitSeconds(std::string_view(Joined).substr(UnitAt));
    return Seconds > 0 ? std::string{} : "bad $timescale \"" + Joined + "\"";
}

// N flips make N + 1 runs, with levels alternating. With a capture from 100 to 400, a low start
// and flips at 150 and 250, the runs are low 50 at 0, high 100 at 50 and low 150 at 150. The first
// and last are cut by the capture's ends.
std::vector<Run> Runs(const Signal &Wave, const Capture &Over)
{
    std::vector<Run> Found;
    bool Level = Wave.Initial;
    std::uint64_t Begin = Over.Start;
    for (std::uint64_t Flip : Wave.Flips) {
        Found.push_back({Level, Begin - Over.Start, Flip - Begin});
        Level = !Level;
        Begin = Flip;
    }
    Found.push_back({Level, Begin - Over.Start, Over.End - Begin});
    return Found;
}

// std::round takes halves away from zero, so 0.125 prints as 0.13 whatever way printf breaks ties.
double RoundedToCents(double Value)
{
    return std::round(Value * 100) / 100;
}

}  // namespace

// The pointer leads into Signals and lasts until that vector changes; null means no such name.
const Signal *Capture::Find(std::string_view Name) const
{
    for (const Signal &Wave : Signals)
        if (Wave.Name == Name) return &Wave;
    return nullptr;
}

// Clears Into first, and after a fault leaves it partly filled, so callers must look at the result
// before using it.
std::string ReadVcd(std::string_view Text, Capture &Into)
{
    Into = {};
    Tokens Input(Text);
    // std::less<> allows a lookup by string_view without building a string. The value is the
    // signal's place in Into.Signals, which Level shares.
    std::map<std::string, std::size_t, std::less<>> ById;
    std::vector<bool> Level;
    bool Timed = false;
    std::uint64_t Now = 0;
    for (std::string_view Token = Input.Next(); !Token.empty(); Token = Input.Next()) {
        if (Token == "$timescale") {
            if (auto Fault = ParseTimescale(Input.UpToEnd(), Into.SecondsPerUnit); !Fault.empty()) return Fault;
        } else if (Token == "$var") {
            const auto Parts = Input.UpToEnd();
            // The parts are type, width, identifier and name; any after those, such as a bit
            // range, are dropped.
            if (Parts.size() < 4) return "bad $var";
            if (Parts[1] != "1") continue;  // only one-bit signals are measured
            ById.emplace(std::string(Parts[2]), Into.Signals.size());
            Into.Signals.push_back({std::string(Parts[3]), false, {}});
            Level.push_back(false);
        } else if (Token == "$dumpvars" || Token == "$end" || Token == "$dumpall" || Token == "$dumpon" ||
                   Token == "$dumpoff") {
            // Just the keyword is passed over: the values inside a dump section are read like
            // other changes.
            continue;
        } else if (Token.front() == '$') {
            Input.UpToEnd();
        } else if (Token.front() == '#') {
            std::uint64_t Time = 0;
            if (!ParseUnsigned(Token.substr(1), Time)) return "bad time stamp \"" + std::string(Token) + "\"";
            if (Timed && Time < Now) return "time stamp " + std::string(Token) + " goes back";
            // The first stamp fixes Start and each one moves End, so a closing stamp with no
            // changes after it still lengthens the last run.
            if (!Timed) Into.Start = Time;
            Timed = true;
            Now = Into.End = Time;
        } else if (Token.front() == 'b' || Token.front() == 'B' || Token.front() == 'r' || Token.front() == 'R') {
            // The identifier is a token of its own here and must be consumed, or it would be read
            // as a value change.
            Input.Next();  // a vector or real value: not measured
        } else {
            const char Value = Token.front();
            if (Value != '0' && Value != '1' && Value != 'x' && Value != 'X' && Value != 'z' && Value != 'Z')
                return "bad value change \"" + std::string(Token) + "\"";
            const auto Found = ById.find(Token.substr(1));
            if (Found == ById.end()) continue;
            if (!Timed) return "a value before the first time stamp";
            const bool High = Value == '1';
            Signal &Wave = Into.Signals[Found->second];
            // Values at the first stamp set the opening level and make no flip, so no run of
            // length 0 stands at the start.
            if (Now == Into.Start) {
                Wave.Initial = High;
                Level[Found->second] = High;
            } else if (High != Level[Found->second]) {
                // A second change at the same time takes the first back: a low signal that goes
                // high and low again at 500 keeps no flip there, and Flips stays strictly rising.
                if (!Wave.Flips.empty() && Wave.Flips.back() == Now)
                    Wave.Flips.pop_back();
                else
                    Wave.Flips.push_back(Now);
                Level[Found->second] = High;
            }
        }
    }
    if (Into.SecondsPerUnit == 0) return "no $timescale";
    if (!Timed) return "no time stamp";
    return {};
}

// Finds the pattern at each end of the capture, skips the runs that keep the opening one, and
// checks the rest. Take low 30, twice high 25 and low 75, twice high 50 and low 50, then high 20.
// Opening is (25, 75), Closing (50, 50); First stops at run 5, the last run is not too long, no
// glitch is found, and the result is 50 % high, period 100, 2 cycles.
Measurement Measure(const Signal &Wave, const Capture &Over)
{
    Measurement Result;
    const std::vector<Run> All = Runs(Wave, Over);
    const std::size_t Count = All.size();
    const Run &Last = All.back();
    Result.Level = Last.High;
    Result.LevelSince = Last.Start;
    // Holds for a signal that ends on a level; the periodic case below replaces it.
    Result.HighSharePercent = Last.High ? 100 : 0;
    // A pattern needs a full high and a full low run between the capture's two
    // ends, which cut the first and the last run short.
    if (Count < 4) return Result;
    // Always the pair (high, low), whichever run comes first; A and B must be neighbours, so that
    // one of them is high.
    const auto PatternOf = [](const Run &A, const Run &B) {
        return std::pair{A.High ? A.Length : B.Length, A.High ? B.Length : A.Length};
    };
    const auto Fits = [](const Run &R, std::pair<std::uint64_t, std::uint64_t> Pattern) {
        return R.Length == (R.High ? Pattern.first : Pattern.second);
    };
    const auto SteadyOf = [](const Run &R, std::pair<std::uint64_t, std::uint64_t> Pattern) {
        return R.High ? Pattern.first : Pattern.second;
    };
    // The pattern the capture opens with, up to the first run that leaves it, is
    // what the counter did before; the pattern it closes with is where it settled.
    // The first run, cut by the capture's start, is the old programming's whatever
    // its length: a level it held, or a run of the opening pattern.
    const auto Opening = PatternOf(All[1], All[2]);
    // The last two full runs. With just four runs they are the same two that Opening uses.
    const auto Closing = PatternOf(All[Count - 2], All[Count - 3]);
    std::size_t First = 1;
    while (First + 1 < Count && Fits(All[First], Opening)) ++First;

    // A last run longer than its pattern's means the pattern stopped: the signal
    // ends holding its level.
    const bool Stopped = Last.Length > SteadyOf(Last, Closing);
    const auto Reference = Stopped ? Opening : Closing;
    // The last run is left out because the capture's end cuts it: a short one is no runt, and a
    // long one is dealt with below.
    for (std::size_t I = First; I + 1 < Count; ++I) {
        const Run &R = All[I];
        if (!Fits(R, Reference))
            Result.Glitches.push_back(
                {R.High, R.Length < SteadyOf(R, Reference), R.Start, R.Length, SteadyOf(R, Reference)});
    }
    if (Stopped) {
        // In a 50/50 pattern, a final high run of 400 is listed here as a high run with 50 as its
        // steady length, and Periodic stays false.
        Result.Glitches.push_back({Last.High, false, Last.Start, Last.Length, SteadyOf(Last, Closing)});
        return Result;
    }

    const auto [High, Low] = Closing;
    Result.Periodic = true;
    Result.HighUnits = High;
    Result.LowUnits = Low;
    Result.PeriodUnits = High + Low;
    Result.HighSharePercent = 100.0 * static_cast<double>(High) / static_cast<double>(High + Low);
    Result.FrequencyHz = 1.0 / (static_cast<double>(High + Low) * Over.SecondsPerUnit);
    std::size_t Matched = 0;
    // Counts back from the last full run and stops before run 0, which the capture's start cuts.
    // Five matching runs make 2 cycles, the odd one being dropped.
    for (std::size_t I = Count - 2; I >= 1 && Fits(All[I], Closing); --I) ++Matched;
    Result.Cycles = static_cast<unsigned>(Matched / 2);
    return Result;
}

std::string MeasurementText(const Measurement &M)
{
    if (!M.Periodic) return M.Level ? "held high" : "held low";
    char Text[96];
    std::snprintf(Text, sizeof Text, "%.2f %% high, %.2f Hz, period %llu", M.HighSharePercent,
                  RoundedToCents(M.FrequencyHz), static_cast<unsigned long long>(M.PeriodUnits));
    return Text;
}

// For a 50/50 signal that lacks one high pulse at 350, the low run from 300 to 450 reads "missing
// pulse: low run of 150 at 300 (steady 50)".
std::string GlitchText(const Glitch &G)
{
    char Text[128];
    std::snprintf(Text, sizeof Text, "%s %s run of %llu at %llu (steady %llu)",
                  G.Runt ? "runt:" : "missing pulse:", G.High ? "high" : "low",
                  static_cast<unsigned long long>(G.Length), static_cast<unsigned long long>(G.Start),
                  static_cast<unsigned long long>(G.Steady));
    return Text;
}

// Measures every signal afresh. Nine glitches give six lines and "and 3 more".
std::string FormatTable(const Capture &Over)
{
    constexpr std::size_t GlitchesShown = 6;
    std::string Table = "signal    high %    frequency Hz    period  cycles  notes\n";
    char Line[160];
    for (const Signal &Wave : Over.Signals) {
        const Measurement M = Measure(Wave, Over);
        if (M.Periodic) {
            std::snprintf(Line, sizeof Line, "%-8s %7.2f %15.2f %9llu %7u  high %llu, low %llu\n", Wave.Name.c_str(),
                          M.HighSharePercent, RoundedToCents(M.FrequencyHz),
                          static_cast<unsigned long long>(M.PeriodUnits), M.Cycles,
                          static_cast<unsigned long long>(M.HighUnits), static_cast<unsigned long long>(M.LowUnits));
        } else {
            std::snprintf(Line, sizeof Line, "%-8s %7.2f %15s %9s %7s  %s from %llu\n", Wave.Name.c_str(),
                          M.HighSharePercent, "-", "-", "-", M.Level ? "high" : "low",
                          static_cast<unsigned long long>(M.LevelSince));
        }
        Table += Line;
        for (std::size_t I = 0; I < M.Glitches.size() && I < GlitchesShown; ++I) {
            Table += std::string(11, ' ') + GlitchText(M.Glitches[I]) + "\n";
        }
        if (M.Glitches.size() > GlitchesShown) {
            std::snprintf(Line, sizeof Line, "%10s and %zu more\n", "", M.Glitches.size() - GlitchesShown);
            Table += Line;
        }
    }
    return Table;
}

}  // namespace bremmel::probe
