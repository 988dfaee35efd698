/*
 * Reads the command line of bremmel-probe, takes one capture from a file or an analyser, and
 * prints either a table of its signals or a verdict for each mapped output. RunProbe checks the
 * options before anything is opened, and Measure and Compare rely on that: exactly one of Capture
 * and Analyzer is set, and for Compare exactly one of Journal and Feed. Both get the recording
 * through Take and then map its signals to outputs. Functions that can fail return a fault text,
 * empty on success, which the caller prefixes with its source and turns into exit status 2. All
 * text is gathered in Out and Error rather than printed.
 */
#include "ProbeTool.h"

#include "Compare.h"
#include "Input.h"
#include "Journal.h"
#include "Mapping.h"
#include "Sigrok.h"
#include "Vcd.h"
#include "simulator/Feed.h"
#include "simulator/probe/Measure.h"
#include "simulator/traces/View.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace bremmel::measured {
namespace {

// RunProbe tells whether --time was given by comparing Milliseconds with 100, so this default and
// that check must change together.
struct Options {
    bool Compare = false;
    std::optional<std::string> Capture, Journal, Feed, Analyzer, Format;
    std::optional<unsigned> Board;
    std::vector<MapEntry> Map;
    double Tolerance = 0.5;
    std::uint64_t SampleRate = 0;
    std::uint64_t Milliseconds = 100;
};

// Accepts decimal digits only, to the end of the text: "12x", "-1", " 5" and a number too large
// for 64 bits are all refused. Value may have been written even when the result is false, as with
// "12x".
bool Whole(const std::string &Text, std::uint64_t &Value)
{
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return !Text.empty() && Error == std::errc{} && End == Text.data() + Text.size();
}

// The tracks measured: the signals mapped, every one where Everything.
std::function<void(Recording &)> Keeping(const std::vector<MapEntry> &Map, bool Everything)
{
    // The list is held by reference, so it must outlive the returned function. Compare passes the
    // one in its Options, which lasts for the whole run.
    return [&Map, Everything](Recording &R) {
        if (Everything) return;
        Mapping Found;
        if (!MapSignals(R, Map, Found).empty()) return;  // said once the capture is read
        for (Track &T : R.Tracks) T.Kept = false;
        for (const Mapped &M : Found.Outputs) R.Tracks[M.Track].Kept = true;
    };
}

// The size is checked after each piece, so at most 64 MiB and one piece are ever held. Read gives
// 0 both at the end and on a failure; the returned Fault tells the two apart.
std::string ReadFile(const std::string &Path, std::string &Text)
{
    std::string Fault;
    const auto Source = OpenCapture(Path, Fault, "journal");
    if (!Source) return Fault;
    char Piece[65536];
    for (std::size_t Got; (Got = Source->Read(Piece, sizeof Piece, Fault)) > 0;) {
        Text.append(Piece, Got);
        if (Text.size() > (64u << 20)) return "larger than 64 MiB: not a journal";
    }
    return Fault;
}

// The capture, from its file or the analyser.
std::string Take(const Options &O, double WantedRate, Recording &Into, const std::function<void(Recording &)> &Defined)
{
    // WantedRate matters only to a live capture, since a file already has its rate. Capture can be
    // dereferenced below because RunProbe refuses a command line that has neither source.
    if (O.Analyzer) {
        AnalyserRequest Request{*O.Analyzer, O.SampleRate, WantedRate, O.Milliseconds};
        return CaptureLive(Request, Into, Defined);
    }
    return ReadCapture(*O.Capture, O.Format, Into, Defined);
}

std::string Where(const Options &O)
{
    return O.Analyzer ? "the " + O.Analyzer->substr(0, O.Analyzer->find(':')) + " analyser" : *O.Capture;
}

// M serves only as a switch: with a mapping, tracks that were not kept are passed over; with null,
// unknown stretches are reported for every track. The note on edges appears where fewer flips are
// held than were counted, and gives way to the note on unknown stretches where a track has any.
std::string UnknownNotes(const Recording &R, const Mapping *M)
{
    std::string Notes;
    for (const Track &T : R.Tracks) {
        if (M && !T.Kept) continue;
        if (T.UnknownStretches() > 0)
            Notes += T.Path + ": x or z (unknown) for " +
                     DurationText(static_cast<double>(T.UnknownUnits()) * R.SecondsPerUnit) + " in " +
                     std::to_string(T.UnknownStretches()) + (T.UnknownStretches() == 1 ? " stretch" : " stretches") +
                     ", left out of the measurement\n";
        if (T.Kept && T.Known() && T.FlipCount() > T.Flips().size() && T.UnknownStretches() == 0)
            Notes += T.Path + ": measured over the last " + std::to_string(T.Flips().size()) + " of its " +
                     std::to_string(T.FlipCount()) + " edges\n";
    }
    return Notes;
}

std::string MappingText(const Recording &R, const Mapping &M)
{
    std::string ByName, Given;
    for (const Mapped &Each : M.Outputs) {
        const std::string &Path = R.Tracks[Each.Track].Path;
        if (Each.Given)
            Given += " " + Path + "=OUT" + std::to_string(Each.Output);
        else
            ByName += " " + Path;
    }
    std::string Text;
    if (!ByName.empty()) Text += "outputs by their names:" + ByName + "\n";
    if (!Given.empty()) Text += "outputs by --map:" + Given + "\n";
    if (!M.Unmapped.empty()) {
        Text += "not mapped, left alone:";
        for (std::size_t I : M.Unmapped) Text += " " + R.Tracks[I].Path;
        Text += "\n";
    }
    for (const std::string &Said : M.Said) Text += Said + "\n";
    return Text;
}

// There is no programming here to derive a sampling rate from, so a fixed wish of 20 MHz is passed
// on. No filter is given either, as the table lists every signal. Signals that map to no output
// are no fault in this mode.
int Measure(const Options &O, std::string &Out, std::string &Error)
{
    Recording R;
    if (const std::string Fault = Take(O, 20e6, R, {}); !Fault.empty()) {
        Error += "bremmel-probe: " + Where(O) + ": " + Fault + "\n";
        return 2;
    }
    Mapping M;
    if (const std::string Fault = MapSignals(R, O.Map, M); !Fault.empty()) {
        Error += "bremmel-probe: " + Fault + "\n";
        return 2;
    }
    char Line[256];
    std::snprintf(Line, sizeof Line, "%s: %llu time units of %g s\n", Where(O).c_str(),
                  static_cast<unsigned long long>(R.End - R.Start), R.SecondsPerUnit);
    Out += Line;
    if (!R.Said.empty()) Out += R.Said + "\n";
    // The probe's table, a signal at a time over the stretch it keeps.
    bool First = true;
    // Each signal gets a table of its own because its known stretch can begin at a different time
    // from the others'. The heading line is cut from every table but the first, so the result
    // reads as one. A signal that is never known gets an empty stretch, from End to End.
    for (const Track &T : R.Tracks) {
        probe::Capture One{R.SecondsPerUnit, T.Known() ? T.From() : R.End, R.End, {}};
        probe::Signal Wave{T.Name, T.Known() && T.LevelFrom(), {}};
        if (T.Known()) Wave.Flips.assign(T.Flips().begin(), T.Flips().end());
        One.Signals.push_back(std::move(Wave));
        std::string Table = probe::FormatTable(One);
        if (!First) Table.erase(0, Table.find('\n') + 1);
        First = false;
        Out += Table;
    }
    Out += MappingText(R, M);
    Out += UnknownNotes(R, nullptr);
    return 0;
}

// The board a running program's feed (BREMMEL_FEED=NAME) shows, with its calls at
// their own board times: Board, or the board it programmed last.
std::string FromFeed(const std::string &Name, std::optional<unsigned> Board, JournalBoard &Into)
{
    // The reader lives only as long as this call and Chosen points into its state, so the board is
    // copied into Into before returning.
    scope::FeedReader Reader;
    std::string Fault;
    switch (Reader.Open(Name, Fault)) {
    case scope::FeedReader::Opened::Missing:
        return "there is no such feed: is the program running with BREMMEL_FEED=" + Name + "?";
    case scope::FeedReader::Opened::Refused:
        return Fault;
    default:
        break;
    }
    // A poll that returns false without a fault is not an error here; the checks below decide
    // whether there is anything to compare with.
    if (!Reader.Poll(Fault) && !Fault.empty()) return Fault;
    const scope::FeedState &State = Reader.State();
    const scope::FeedBoard *Chosen = nullptr;
    // A board asked for by number must be present. Otherwise ProgrammedBoard picks one, which is
    // only asked when the list has at least one board to index.
    if (Board) {
        for (const scope::FeedBoard &B : State.Boards)
            if (B.Index == *Board) Chosen = &B;
        if (!Chosen) return "no board " + std::to_string(*Board) + " is plugged in there";
    } else if (!State.Boards.empty()) {
        Chosen = &State.Boards[scope::ProgrammedBoard(State)];
    }
    if (!Chosen || Chosen->Calls.empty()) return "no call has programmed a counter of its board yet";
    Into.Calls = *Chosen;
    Into.Said = "board " + std::to_string(Chosen->Index);
    return {};
}

int Compare(const Options &O, std::string &Out, std::string &Error)
{
    const auto Refuse = [&](const std::string &Fault) {
        Error += "bremmel-probe: " + Fault + "\n";
        return 2;
    };
    JournalBoard J;
    std::string From;
    if (O.Journal) {
        std::string Text;
        if (const std::string Fault = ReadFile(*O.Journal, Text); !Fault.empty())
            return Refuse("journal " + *O.Journal + ": " + Fault);
        if (const std::string Fault = ReadJournal(Text, O.Board, J); !Fault.empty())
            return Refuse("journal " + *O.Journal + ": " + Fault);
        From = *O.Journal;
    } else if (const std::string Fault = FromFeed(*O.Feed, O.Board, J); !Fault.empty()) {
        return Refuse("feed " + *O.Feed + ": " + Fault);
    } else {
        From = "the feed " + *O.Feed;
    }

    // The rate the outputs need: one sample within the tolerance of the shortest
    // period, and within the shortest run.
    double Wanted = 1e3;
    // A sample may last at most the tolerated share of a period. With a period of 1 ms and a
    // tolerance of 0.5 percent that is 5 us, so 100 / (0.5 * 0.001) asks for 200 kHz; a shortest
    // run of 1 us raises it to 1 MHz. The floor of 0.01 keeps a tolerance of 0 from dividing by
    // zero. Outputs that are not periodic ask for nothing, and 1 kHz is the least requested.
    for (unsigned Output = 0; Output < Board::CounterCount; ++Output) {
        // With no --map, signals are matched by their names, which are not known before the
        // capture, so every output counts towards the rate.
        const bool Named = O.Map.empty() || std::any_of(O.Map.begin(), O.Map.end(),
                                                        [&](const MapEntry &E) { return E.Output == Output; });
        if (!Named) continue;
        const Figures F = Expect(J.Calls, Output, false).Expected;
        if (!F.Periodic) continue;
        Wanted = std::max({Wanted, 100 / (std::max(O.Tolerance, 0.01) * F.PeriodSeconds), 1 / F.ShortestRunSeconds});
    }

    Recording R;
    if (const std::string Fault = Take(O, Wanted, R, Keeping(O.Map, false)); !Fault.empty())
        return Refuse(Where(O) + ": " + Fault);
    Mapping M;
    if (const std::string Fault = MapSignals(R, O.Map, M); !Fault.empty()) return Refuse(Fault);
    if (M.Outputs.empty())
        return Refuse(Where(O) + ": no signal is an output: name them " + OutputNames() +
                      ", or map them with --map D0=OUT0,...");

    // Counter 0's cycle in the capture, where OUT0 is there and runs one.
    std::vector<std::uint64_t> Cycle;
    // The rises are used only if the programming gives counter 0 a cycle as well. One rise bounds
    // no whole cycle, so ByCycle needs two.
    const auto Clock = ClockCycle(J.Calls);
    for (const Mapped &Each : M.Outputs)
        if (Each.Output == 0 && Clock) Cycle = RisingOf(EdgesOf(R.Tracks[Each.Track], R.End));
    const bool ByCycle = Cycle.size() >= 2;

    // A capture too short for one whole cycle of an output measures nothing.
    std::array<Expectation, Board::CounterCount> Expected;
    // This pass finishes before any result is written, so a refusal leaves Out untouched. A
    // capture can begin anywhere in a cycle, and only two periods are sure to hold a whole one:
    // with a period of 20 ms, 30 ms begun 5 ms into a cycle sees the next start at 15 ms but not
    // its end at 35 ms. A reference period of 0 skips the check.
    for (const Mapped &Each : M.Outputs) {
        const Expectation &E = Expected[Each.Output] = Expect(J.Calls, Each.Output, ByCycle);
        if (E.ReferencePeriodSeconds > 0 && R.Seconds() < 2 * E.ReferencePeriodSeconds)
            return Refuse(Where(O) + ": " + DurationText(R.Seconds()) + " long, too short for a whole cycle of OUT" +
                          std::to_string(Each.Output) + " (" + DurationText(E.ReferencePeriodSeconds) +
                          "): capture at least " + DurationText(2 * E.ReferencePeriodSeconds));
    }

    Out += Where(O) + ": " + DurationText(R.Seconds()) + ", one sample " + DurationText(R.SampleSeconds) + " (" +
           RateText(1 / R.SampleSeconds) + ")" + (R.Said.empty() ? "" : "; " + R.Said) + "\n";
    Out += "expected: " + J.Said + " of " + From + ", " + std::to_string(J.Calls.Calls.size()) +
           " calls replayed; tolerance " + PercentText(O.Tolerance) + " of a period and a sample at each edge\n";
    if (Clock && !ByCycle)
        Out += "counter 0's cycle is not in the capture (OUT0 not mapped, or no edges): gated outputs are measured "
               "over their own cycles\n";
    // Every mapped output adds to exactly one of these, and whatever is neither a match nor a
    // difference counts as unsure, so the three add up to the number compared.
    unsigned Matched = 0, Differ = 0, Unsure = 0;
    for (const Mapped &Each : M.Outputs) {
        const Track &T = R.Tracks[Each.Track];
        const Expectation &E = Expected[Each.Output];
        const bool OnCycle = ByCycle && Board::IsGated(Each.Output);
        const Judgement V = JudgeCaptured(
            R, T, E, OnCycle ? std::span<const std::uint64_t>(Cycle) : std::span<const std::uint64_t>(), O.Tolerance);
        std::string Name = "OUT" + std::to_string(Each.Output);
        // The signal's path is added only where its own name is not already OUTn, so that a
        // renamed or mapped signal can be found in the capture.
        if (T.Name != Name) Name += " (" + T.Path + ")";
        Out += Name + ": " + V.Text;
        if (V.Kind == Verdict::Matches) Out += " (" + FiguresText(E.Expected) + ")";
        Out += "\n";
        (V.Kind == Verdict::Matches ? Matched : V.Kind == Verdict::Differs ? Differ : Unsure)++;
    }
    Out += UnknownNotes(R, &M);
    Out += MappingText(R, M);
    // An output is listed here if some call programs its counter but no signal was mapped to it.
    // The list is for information and does not touch the exit status.
    std::string Absent;
    for (unsigned Output = 0; Output < Board::CounterCount; ++Output)
        if (std::any_of(J.Calls.Calls.begin(), J.Calls.Calls.end(),
                        [&](const feed::Call &C) { return C.Counter == Output; }) &&
            std::none_of(M.Outputs.begin(), M.Outputs.end(), [&](const Mapped &E) { return E.Output == Output; }))
            Absent += " OUT" + std::to_string(Output);
    if (!Absent.empty()) Out += "programmed, not in the capture:" + Absent + "\n";
    Out += std::to_string(M.Outputs.size()) + (M.Outputs.size() == 1 ? " output" : " outputs") +
           " compared: " + std::to_string(Matched) + (Matched == 1 ? " matches, " : " match, ") +
           std::to_string(Differ) + (Differ == 1 ? " differs, " : " differ, ") + std::to_string(Unsure) +
           " cannot tell\n";
    // An output that cannot be judged fails the run just as a difference does: two matches and one
    // unsure give 1. An empty list was refused earlier, so 0 means that at least one output was
    // compared.
    return Matched == M.Outputs.size() ? 0 : 1;
}

}  // namespace

// Without a format, the content decides: a Value Change Dump is recognised by its opening bytes,
// and anything else goes to libsigrok where the build has it. The format "vcd" skips that test and
// reads the file as a dump straight away.
std::string ReadCapture(const std::string &Path, const std::optional<std::string> &Format, Recording &Into,
                        const std::function<void(Recording &)> &Defined)
{
    if (!Format) {
        std::string Fault;
        const auto Source = OpenCapture(Path, Fault);
        if (!Source) return Fault;
        char Start[512];
        std::size_t Have = 0;
        // Read may return less than asked for, so it is repeated until 512 bytes are there or the
        // file ends. A shorter file is judged by what it has.
        for (std::size_t Got;
             Have < sizeof Start && (Got = Source->Read(Start + Have, sizeof Start - Have, Fault)) > 0;)
            Have += Got;
        if (!Fault.empty()) return Fault;
        if (Have == 0) return "empty: not a capture";
        if (LooksLikeVcd({Start, Have})) {
            // From the start again: the file is read once, as a stream.
            const auto Again = OpenCapture(Path, Fault);
            if (!Again) return Fault;
            Into.Source = Path;
            return ReadVcd(*Again, Into, Defined);
        }
        if (!SigrokBuilt()) return "not a capture: not a Value Change Dump (this build reads no other format)";
    } else if (*Format == "vcd") {
        std::string Fault;
        const auto Source = OpenCapture(Path, Fault);
        if (!Source) return Fault;
        return ReadVcd(*Source, Into, Defined);
    }
    std::string Fault;
    // Opened only to get the fault for a file that cannot be opened; the source is dropped at once
    // and libsigrok is given the path.
    if (!OpenCapture(Path, Fault)) return Fault;
    return ReadWithSigrok(Path, Format.value_or(""), Into, Defined);
}

std::string ProbeUsage()
{
    std::string Text =
        "usage: bremmel-probe [measure] [OPTIONS] (CAPTURE | --analyzer DRIVER[:OPTIONS])\n"
        "       bremmel-probe compare (--journal FILE | --feed NAME) [OPTIONS] (CAPTURE | --analyzer "
        "DRIVER[:OPTIONS])\n"
        "Measures each output of a capture of the board, or holds the outputs a logic analyser\n"
        "measured against those the journal's programming gives.\n"
        "  measure                  a line per signal: high share, frequency, period, glitches (the default)\n"
        "  compare                  a verdict per mapped output; exit 0 all match, 1 one does not, 2 bad input\n"
        "  --journal FILE           compare: the programming, as BREMMEL_JOURNAL wrote it\n"
        "  --feed NAME              compare: the programming of a program running with BREMMEL_FEED=NAME\n"
        "  --board N                compare: the board of the calls (where they program several)\n"
        "  --map D0=OUT0,D3=OUT3    which signal is which output (OUTn and CTRn signals are by name)\n"
        "  --tolerance PERCENT      compare: of a period, beyond a sample at each edge (default 0.5)\n";
    // The options listed here are the ones RunProbe refuses in a build without libsigrok, so the
    // two places must be kept in step.
    if (SigrokBuilt()) {
        Text += "  --format FORMAT[:OPT=V]  libsigrok's input format for CAPTURE (csv, binary:samplerate=24M...)\n"
                "  --analyzer DRIVER[:OPT=V...]  capture live through libsigrok (fx2lafw, demo...)\n"
                "  --samplerate HZ          the analyser's rate (default: the highest offered up to what\n"
                "                           the outputs need)\n"
                "  --time MS                the capture's length (default 100)\n"
                "CAPTURE: a Value Change Dump, a session file (.sr) or a format libsigrok reads.\n";
    } else {
        Text += "CAPTURE: a Value Change Dump (this build reads no other format and drives no analyser).\n";
    }
    Text += "  -h, --help               this text\n"
            "  --version                the version\n";
    return Text;
}

int RunProbe(const std::vector<std::string> &Arguments, std::string &Out, std::string &Error)
{
    Options O;
    const auto Wrong = [&](const std::string &Fault) {
        Error += "bremmel-probe: " + Fault + "\n" + ProbeUsage();
        return 2;
    };
    std::size_t I = 0;
    // Only the first argument can name the mode. In "measure compare" the second word is a capture
    // file called compare.
    if (!Arguments.empty() && (Arguments[0] == "compare" || Arguments[0] == "measure")) {
        O.Compare = Arguments[0] == "compare";
        ++I;
    }
    for (; I < Arguments.size(); ++I) {
        const std::string &A = Arguments[I];
        if (A == "-h" || A == "--help") {
            Out += ProbeUsage();
            return 0;
        }
        if (A == "--version") {
            Out += std::string("bremmel-probe ") + VARNOCK_VERSION + "\n";
            return 0;
        }
        // This list and the chain below belong together. The last branch takes whatever is left as
        // --time, so an option added here without a branch of its own would set the capture's
        // length.
        const bool Valued = A == "--journal" || A == "--feed" || A == "--board" || A == "--map" || A == "--tolerance" ||
                            A == "--format" || A == "--analyzer" || A == "--samplerate" || A == "--time";
        if (Valued) {
            if (I + 1 >= Arguments.size()) return Wrong(A + " needs a value");
            // The next argument is taken as the value whatever it looks like: "--journal --feed"
            // names a journal file called "--feed".
            const std::string &V = Arguments[++I];
            std::uint64_t N = 0;
            if (A == "--journal") {
                O.Journal = V;
            } else if (A == "--feed") {
                if (const std::string Fault = feed::CheckName(V); !Fault.empty())
                    return Wrong("--feed: \"" + V + "\": " + Fault);
                O.Feed = V;
            } else if (A == "--board") {
                if (!Whole(V, N) || N > 31) return Wrong("--board: \"" + V + "\" is not a board index, 0 to 31");
                O.Board = static_cast<unsigned>(N);
            } else if (A == "--map") {
                if (const std::string Fault = ReadMap(V, O.Map); !Fault.empty()) return Wrong(Fault);
            } else if (A == "--tolerance") {
                char *End = nullptr;
                O.Tolerance = std::strtod(V.c_str(), &End);
                // An empty value has to be caught by itself, as strtod then stops on the
                // terminator just as it does after a full number. The negated comparison also
                // refuses "nan", which strtod accepts, and "inf" fails the upper limit.
                if (V.empty() || *End != '\0' || !(O.Tolerance >= 0) || O.Tolerance > 100)
                    return Wrong("--tolerance: \"" + V + "\" is not a percentage from 0 to 100");
            } else if (!SigrokBuilt() &&
                       (A == "--format" || A == "--analyzer" || A == "--samplerate" || A == "--time")) {
                return Wrong(A + ": this build reads Value Change Dumps only, and drives no analyser");
            } else if (A == "--format") {
                O.Format = V;
            } else if (A == "--analyzer") {
                O.Analyzer = V;
            } else if (A == "--samplerate") {
                if (!Whole(V, N) || N == 0) return Wrong("--samplerate: \"" + V + "\" is not a rate in hertz");
                O.SampleRate = N;
            } else {
                if (!Whole(V, N) || N == 0 || N > 3'600'000)
                    return Wrong("--time: \"" + V + "\" is not a length in ms");
                O.Milliseconds = N;
            }
            continue;
        }
        // A lone "-" is not taken for an option and becomes the capture's path.
        if (A.size() > 1 && A.front() == '-') return Wrong("unknown option \"" + A + "\"");
        if (O.Capture) return Wrong("one capture only (\"" + *O.Capture + "\" and \"" + A + "\")");
        O.Capture = A;
    }
    if (O.Capture && O.Analyzer) return Wrong("a capture file or --analyzer, not both");
    if (!O.Capture && !O.Analyzer) return Wrong("no capture: give a file, or --analyzer DRIVER");
    // The two negations are equal when both sources are given and when neither is, so this one
    // test refuses both cases.
    if (O.Compare && !O.Journal == !O.Feed) return Wrong("compare needs --journal FILE or --feed NAME");
    if (!O.Compare && (O.Journal || O.Feed || O.Board)) return Wrong("--journal, --feed and --board are for compare");
    if (!O.Analyzer && (O.SampleRate || O.Milliseconds != 100))
        return Wrong("--samplerate and --time are for --analyzer");
    return O.Compare ? Compare(O, Out, Error) : Measure(O, Out, Error);
}

}  // namespace bremmel::measured
