/*
 * Turns the text of a dump into level changes on the tracks of a Recording, in one pass from front
 * to back. Words cuts the stream into words. ReadVcd takes them first as definitions, which tie
 * identifiers to tracks, and after $enddefinitions as time stamps and value changes, looked up
 * through those identifiers. The caller's Defined runs between the two, when the tracks exist and
 * hold no values. A fault comes back as text at once, and Into then keeps what was read up to it.
 */
#include "Vcd.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace bremmel::measured {
namespace {

constexpr std::size_t Piece = 1u << 20;

bool Space(char C)
{
    // Compared by hand: std::isspace would depend on the locale and is undefined for a negative
    // char.
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\v';
}

// The file's words, a piece of the file at a time, each with its line.
class Words {
public:
    explicit Words(ByteSource &From) : From(From), Buffer(Piece) {}

    // The next word; false at the end of the file or on a read fault (Fault).
    bool Next(std::string_view &Word)
    {
        // Skips the gap before the word, refilling when the piece runs out inside it. Line breaks
        // are counted here alone, so LineNumber stays at the line of the word returned, not of
        // what follows it.
        for (;;) {
            while (Pos < Length && Space(Buffer[Pos])) {
                if (Buffer[Pos] == '\n') ++LineNumber;
                ++Pos;
            }
            if (Pos < Length) break;
            if (!Fill()) return false;
        }
        std::size_t End = Pos;
        for (;;) {
            while (End < Length && !Space(Buffer[End])) ++End;
            // At the end of the file a word needs no space behind it.
            if (End < Length || Ended) break;
            // The word runs on past the piece: keep its start and read more.
            const std::size_t Have = End - Pos;
            // A full buffer has no room to read into: a request for 0 bytes would bring 0 back and
            // pass for the end of the file.
            if (Have == Buffer.size()) {
                Fault = "line " + std::to_string(LineNumber) + ": a word longer than 1 MiB: not a capture";
                return false;
            }
            // The start of the word moves to the front and the scan goes on from Have, past the
            // characters already looked at. With 5 characters left at the end of the buffer, they
            // move to 0 to 4 and the next bytes land at 5.
            std::memmove(Buffer.data(), Buffer.data() + Pos, Have);
            Length = Have;
            Pos = 0;
            End = Have;
            if (!Read()) return false;
        }
        // The view points into Buffer and holds until the next call, which may move or overwrite
        // those bytes; a caller that needs the word longer copies it.
        Word = std::string_view(Buffer.data() + Pos, End - Pos);
        Pos = End;
        // False for a last word that touches the end of the file, which may be half a word.
        // ReadVcd uses this to tell a file cut short from a malformed one.
        LastEndedLine = End < Length;
        return true;
    }
    std::uint64_t Line() const { return LineNumber; }
    // Whether the last word was followed by a space or a line break.
    bool LastWordEnded() const { return LastEndedLine; }
    std::string Fault;

private:
    // Replaces a piece that is used up. Next calls it with Pos at Length, so nothing unread is
    // lost.
    bool Fill()
    {
        if (Ended) return false;
        Pos = Length = 0;
        return Read() && Length > 0;
    }
    // Appends after Length and keeps what is before it, which lets Next extend a half-read word.
    // The end of the file returns true as well, with Ended set; false means a fault.
    bool Read()
    {
        const std::size_t Got = From.Read(Buffer.data() + Length, Buffer.size() - Length, Fault);
        if (!Fault.empty()) return false;
        if (Got == 0) Ended = true;
        Length += Got;
        return true;
    }

    ByteSource &From;
    std::vector<char> Buffer;
    std::size_t Pos = 0, Length = 0;
    bool Ended = false;
    bool LastEndedLine = true;
    std::uint64_t LineNumber = 1;
};

// The whole text must be digits: "12x", "-1", an empty text and a number beyond 64 bits are
// refused.
bool Unsigned(std::string_view Text, std::uint64_t &Value)
{
    if (Text.empty()) return false;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc{} && End == Text.data() + Text.size();
}

// An unknown unit gives 0, which makes the product in ReadVcd 0 and has the $timescale refused.
double UnitSeconds(std::string_view Unit)
{
    if (Unit == "s") return 1;
    if (Unit == "ms") return 1e-3;
    if (Unit == "us") return 1e-6;
    if (Unit == "ns") return 1e-9;
    if (Unit == "ps") return 1e-12;
    if (Unit == "fs") return 1e-15;
    return 0;
}

// "Acquisition with 8/8 channels at 24 MHz": the sample rate, where a writer says it.
double RateSaid(const std::string &Comment)
{
    // Tries one " at " after another, as the word may also stand before something that is no rate:
    // in "taken at noon at 24 MHz" strtod finds no number at "noon", and the second gives 24 *
    // 1e6.
    for (std::size_t At = Comment.find(" at "); At != std::string::npos; At = Comment.find(" at ", At + 1)) {
        const char *Begin = Comment.c_str() + At + 4;
        char *End = nullptr;
        const double Number = std::strtod(Begin, &End);
        // Written as a negation so that a NaN, which strtod can read, is passed over as well.
        if (End == Begin || !(Number > 0)) continue;
        std::string_view Rest(End);
        while (!Rest.empty() && Rest.front() == ' ') Rest.remove_prefix(1);
        const double Scale = Rest.starts_with("Hz")    ? 1
                             : Rest.starts_with("kHz") ? 1e3
                             : Rest.starts_with("MHz") ? 1e6
                             : Rest.starts_with("GHz") ? 1e9
                                                       : 0;
        if (Scale > 0) return Number * Scale;
    }
    return 0;
}

}  // namespace

bool LooksLikeVcd(std::string_view Start)
{
    while (!Start.empty() && Space(Start.front())) Start.remove_prefix(1);
    for (std::string_view Keyword : {"$date", "$version", "$comment", "$timescale", "$scope", "$var"})
        if (Start.starts_with(Keyword)) return true;
    return false;
}

std::string ReadVcd(ByteSource &From, Recording &Into, const std::function<void(Recording &)> &Defined)
{
    Into.SecondsPerUnit = 0;
    Into.SampleSeconds = 0;
    Into.Start = Into.End = 0;
    Into.Tracks.clear();
    Words Input(From);
    std::string_view Word;
    std::uint64_t Line = 1;
    const auto At = [&](const std::string &What) { return "line " + std::to_string(Line) + ": " + What; };
    // Line moves on only with a word read, so a message after the end of the file names the line
    // of the last word, not of blank lines behind it.
    const auto Next = [&] {
        if (!Input.Next(Word)) return false;
        Line = Input.Line();
        return true;
    };
    // A section's words up to its $end; false where the file ends first.
    std::vector<std::string> Parts;
    const auto Section = [&]() {
        Parts.clear();
        const std::uint64_t Opened = Line;
        while (Next()) {
            if (Word == "$end") return true;
            Parts.emplace_back(Word);
        }
        // Back to the opening line, which CutShort names.
        Line = Opened;
        return false;
    };
    // A read fault stops the words just as the end of the file does, so it is looked for first.
    const auto CutShort = [&](std::string_view Keyword) {
        if (!Input.Fault.empty()) return Input.Fault;
        return "cut short: the " + std::string(Keyword) + " section that opens at line " + std::to_string(Line) +
               " never ends";
    };

    // Identifiers: a single printable character (the common case) by table, longer ones
    // by map; each names the tracks that share it, or none for a wider signal.
    std::vector<std::vector<std::size_t>> Slots;
    std::array<int, 128> Short;
    Short.fill(-1);
    std::unordered_map<std::string, int> Long;
    const auto SlotOf = [&](std::string_view Id) -> int {
        if (Id.size() == 1 && static_cast<unsigned char>(Id[0]) < 128) return Short[static_cast<unsigned char>(Id[0])];
        const auto Found = Long.find(std::string(Id));
        return Found == Long.end() ? -1 : Found->second;
    };
    // An identifier declared again gets its old slot, so two names for one wire share it and a
    // value change reaches both tracks.
    const auto Declare = [&](const std::string &Id) {
        int Slot = SlotOf(Id);
        if (Slot < 0) {
            Slot = static_cast<int>(Slots.size());
            Slots.emplace_back();
            if (Id.size() == 1 && static_cast<unsigned char>(Id[0]) < 128)
                Short[static_cast<unsigned char>(Id[0])] = Slot;
            else
                Long.emplace(Id, Slot);
        }
        return static_cast<std::size_t>(Slot);
    };

    std::vector<std::string> Scopes;
    double RateInComment = 0;
    bool Defining = true;
    while (Defining) {
        if (!Next()) {
            if (!Input.Fault.empty()) return Input.Fault;
            if (Slots.empty() && Into.SecondsPerUnit == 0) return "empty: not a capture";
            return "cut short at line " + std::to_string(Line) + ": the definitions never end (no $enddefinitions)";
        }
        if (Word == "$enddefinitions") {
            if (!Section()) return CutShort("$enddefinitions");
            Defining = false;
        } else if (Word == "$timescale") {
            if (!Section()) return CutShort("$timescale");
            std::string Joined;
            // Joined so that "1 ns" and "1ns" read alike: UnitAt is 1, and 1 * 1e-9 gives the
            // seconds. "10 us" gives 1e-5. A unit without a number, or a number without a unit,
            // gives 0 and is refused below.
            for (const auto &Part : Parts) Joined += Part;
            const auto UnitAt = Joined.find_first_not_of("0123456789.");
            double Number = 0;
            if (UnitAt != 0 && UnitAt != std::string::npos)
                Number = std::strtod(Joined.substr(0, UnitAt).c_str(), nullptr);
            Into.SecondsPerUnit =
                UnitAt == std::string::npos ? 0 : Number * UnitSeconds(std::string_view(Joined).substr(UnitAt));
            if (!(Into.SecondsPerUnit > 0)) return At("bad $timescale \"" + Joined + "\"");
        } else if (Word == "$scope") {
            if (!Section()) return CutShort("$scope");
            // Takes NAME from "TYPE NAME". A scope without a name is pushed too, as its $upscope
            // will pop one.
            Scopes.push_back(Parts.size() >= 2 ? Parts[1] : Parts.empty() ? std::string("?") : Parts[0]);
        } else if (Word == "$upscope") {
            if (!Section()) return CutShort("$upscope");
            if (Scopes.empty()) return At("$upscope outside any $scope");
            Scopes.pop_back();
        } else if (Word == "$var") {
            if (!Section()) return CutShort("$var");
            std::uint64_t Width = 0;
            if (Parts.size() < 4 || !Unsigned(Parts[1], Width) || Width == 0)
                return At("bad $var: \"TYPE WIDTH ID NAME $end\" expected");
            // Declared before the width is looked at: a signal that is not measured still needs a
            // slot, or a change such as "1!" for it would be refused as undeclared. Its slot gets
            // no track.
            const std::size_t Slot = Declare(Parts[2]);
            if (Width != 1 || Parts[0] == "real") continue;  // only one-bit signals are measured
            std::string Name = Parts[3];
            // An index written apart joins the name: "data [3]" becomes "data[3]".
            for (std::size_t I = 4; I < Parts.size(); ++I) Name += Parts[I];
            std::string Path;
            for (const auto &Scope : Scopes) Path += Scope + ".";
            // The size before the track is added is the new track's index, so this line must come
            // first.
            Slots[Slot].push_back(Into.Tracks.size());
            Into.Tracks.emplace_back(Name, Path + Name);
        } else if (Word == "$comment") {
            if (!Section()) return CutShort("$comment");
            std::string Text;
            for (const auto &Part : Parts) Text += Part + " ";
            // The leading space lets a comment that opens with "at" match. The first rate found
            // stands; later comments do not change it.
            if (const double Rate = RateSaid(" " + Text); Rate > 0 && RateInComment == 0) {
                RateInComment = Rate;
                Into.Said = Text.substr(0, Text.size() - 1);
            }
        } else if (Word.front() == '$') {
            // Copied, as Section reads on and Word no longer holds the keyword.
            const std::string Keyword(Word);
            if (!Section()) return CutShort(Keyword);
        } else {
            return At("\"" + std::string(Word.substr(0, 40)) + "\" where a $ section was expected");
        }
    }
    if (Into.SecondsPerUnit == 0) return "no $timescale: the time unit is unknown";
    if (Defined) Defined(Into);

    bool Timed = false;
    std::uint64_t Now = 0;
    // The largest value stands for no step found. With changes at 100, 100, 150 and 170 the steps
    // are 50 and 20, so Finest ends as 20; the two at 100 give none. At 1 ns a unit that makes a
    // sample period of 20 ns.
    std::uint64_t Finest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t LastChange = 0;
    bool Changed = false;
    while (Next()) {
        const char First = Word.front();
        if (First == '#') {
            std::uint64_t Time = 0;
            if (!Unsigned(Word.substr(1), Time)) {
                if (!Input.LastWordEnded()) return "cut short at line " + std::to_string(Line);
                return At("bad time stamp \"" + std::string(Word.substr(0, 40)) + "\"");
            }
            // The same time may come twice; a step back is refused, which also keeps Now -
            // LastChange from wrapping.
            if (Timed && Time < Now) return At("time stamp " + std::string(Word) + " goes back");
            if (!Timed) {
                // The first stamp opens the capture, whatever its value: a dump that starts at
                // #500 has Start 500.
                Into.Start = Time;
                for (Track &T : Into.Tracks) T.Begin(Time);
            }
            Timed = true;
            Now = Time;
        } else if (First == '0' || First == '1' || First == 'x' || First == 'X' || First == 'z' || First == 'Z') {
            // The identifier follows the level without a space. A bare "1" leaves an empty one,
            // which is not declared and so is refused.
            const int Slot = SlotOf(Word.substr(1));
            if (Slot < 0) {
                if (!Input.LastWordEnded()) return "cut short at line " + std::to_string(Line);
                return At("value change \"" + std::string(Word.substr(0, 40)) + "\" for an undeclared signal");
            }
            if (!Timed) {
                // Some writers give the initial values before any time stamp: at 0.
                Timed = true;
                Into.Start = Now = 0;
                for (Track &T : Into.Tracks) T.Begin(0);
            }
            const Level To = First == '0' ? Level::Low : First == '1' ? Level::High : Level::Unknown;
            // The finest step between two times at which values change.
            if (Changed && Now > LastChange) Finest = std::min(Finest, Now - LastChange);
            // A value written again at a later time counts as a change here, whether or not the
            // level differs.
            Changed = true;
            LastChange = Now;
            for (std::size_t Index : Slots[static_cast<std::size_t>(Slot)]) Into.Tracks[Index].Set(Now, To);
        } else if (First == 'b' || First == 'B' || First == 'r' || First == 'R') {
            // A wider or real value: its identifier follows.
            if (!Next()) return "cut short at line " + std::to_string(Line) + ": a value without its signal";
        } else if (First == '$') {
            // A comment's text is skipped as a section. The dump keywords and their $end are
            // passed over as single words, so the values between them are read as ordinary
            // changes.
            if (Word == "$comment") {
                if (!Section()) return CutShort("$comment");
            } else if (Word != "$dumpvars" && Word != "$dumpall" && Word != "$dumpon" && Word != "$dumpoff" &&
                       Word != "$end") {
                return At("\"" + std::string(Word.substr(0, 40)) + "\" among the value changes");
            }
        } else {
            if (!Input.LastWordEnded()) return "cut short at line " + std::to_string(Line);
            return At("bad value change \"" + std::string(Word.substr(0, 40)) + "\"");
        }
    }
    if (!Input.Fault.empty()) return Input.Fault;
    if (!Timed) return "no time stamp: the capture holds no values";
    // The last stamp closes the capture even when no value follows it, so the final levels last up
    // to there.
    Into.End = Now;
    for (Track &T : Into.Tracks) T.Finish(Now);
    // The analyser's sample period where it says its rate, else the finest step
    // between two changes (no analyser sees two closer than a sample), or a time unit
    // where the values never change twice.
    if (RateInComment > 0)
        Into.SampleSeconds = 1 / RateInComment;
    else
        Into.SampleSeconds =
            static_cast<double>(Finest == std::numeric_limits<std::uint64_t>::max() ? 1 : Finest) * Into.SecondsPerUnit;
    return {};
}

}  // namespace bremmel::measured
