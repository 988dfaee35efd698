/*
 * Shows the first board of a session's feed as fifteen labelled traces, with a choice of timebase
 * and trigger and a freeze. A timer steps the session; after a change Rebuild makes a new Picture,
 * fills the labels and invalidates the paint box, and TracesPaint draws the traces from that
 * Picture. Buttons and keys end in the same handlers, which change an index or a flag and then
 * rebuild. While FrozenView is set, the timer and the setters leave Picture as it is, and
 * releasing it rebuilds from the newest state.
 */
#include "ScopeWindow.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace bremmel::scope;

namespace {

constexpr TColor Background{16, 20, 24}, Grid{52, 60, 68}, Trace{96, 224, 128}, TriggerMark{240, 180, 60},
    BreakMark{250, 80, 80}, Writing{210, 214, 220};

// Every output's rising and falling edge, between counter 0's cycle first and free
// running last.
constexpr std::size_t TriggerChoices = 2 + 2 * 15;

// Maps a position in the trigger list to a trigger: 0 is counter 0's cycle, 1 and 2 are OUT0
// rising and falling, 29 and 30 are OUT14 rising and falling, and 31 is free running. Odd choices
// are rising edges because the outputs start at 1.
Trigger TriggerOf(std::size_t Choice)
{
    if (Choice == 0) return {TriggerKind::CounterCycle, 0};
    if (Choice + 1 >= TriggerChoices) return {TriggerKind::None, 0};
    const auto Output = static_cast<unsigned>((Choice - 1) / 2);
    return {Choice % 2 == 1 ? TriggerKind::Rising : TriggerKind::Falling, Output};
}

// The model's texts are UTF-8 ("µs"); a broken sequence shows as U+FFFD.
TString FromUtf8(const std::string &Text)
{
    TString Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        const int Length = Lead < 0x80           ? 1
                           : (Lead >> 5) == 0x6  ? 2
                           : (Lead >> 4) == 0xE  ? 3
                           : (Lead >> 3) == 0x1E ? 4
                                                 : 0;
        // The lead byte gives its low bits and each following byte six more: C2 B5 starts with 2,
        // and 2 << 6 | 35 hex is B5, the "µ".
        char32_t Code = Length == 1 ? Lead : Length == 2 ? Lead & 0x1Fu : Length == 3 ? Lead & 0x0Fu : Lead & 0x07u;
        // The whole sequence must fit in the text before any following byte is read, so a text cut
        // off inside a character is not read past its end.
        bool Good = Length > 0 && I + static_cast<std::size_t>(Length) <= Text.size();
        for (int K = 1; Good && K < Length; ++K) {
            const auto Next = static_cast<unsigned char>(Text[I + static_cast<std::size_t>(K)]);
            Good = (Next >> 6) == 0x2;
            Code = (Code << 6) | (Next & 0x3Fu);
        }
        if (!Good || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
            Result.push_back(u'\uFFFD');
            // Only the lead byte is passed over, so a good character right after a broken one is
            // still decoded.
            ++I;
            continue;
        }
        // TString holds UTF-16, so a code above FFFF becomes a surrogate pair: 1F600 less 10000 is
        // F600, which gives D83D and DE00.
        if (Code >= 0x10000) {
            Code -= 0x10000;
            Result.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
            Result.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
        } else {
            Result.push_back(static_cast<char16_t>(Code));
        }
        I += static_cast<std::size_t>(Length);
    }
    return Result;
}

std::string OutputName(unsigned Output)
{
    return "OUT" + std::to_string(Output);
}

// The picture is worked out again this many timer ticks after the feed changed, as
// the measurements take in more cycles of the new programming: about 0.1 s, 0.5 s
// and 2 s later.
constexpr unsigned SettleTicks[] = {5, 25, 100};
constexpr int PollInterval = 20;  // ms: a change is drawn within one frame of 33 ms
constexpr int ReapInterval = 250;
// In ticks of ReapInterval, not PollInterval: 40 of 250 ms, about 10 s.
constexpr unsigned ReapTicks = 40;

// The flips of a trace in time order: those listed, then, for a wave that repeats,
// its last listed period's again and again up to the wave's end.
class FlipWalk {
public:
    // Keeps a reference to the wave, which must outlive the walk. Period holds the repeated flips
    // as offsets from RepeatFrom; a flip at RepeatFrom itself lies outside the period and is left
    // out.
    explicit FlipWalk(const OutputWave &Of) : W(Of)
    {
        if (W.Repeat)
            for (const std::uint64_t Flip : W.Wave.Flips)
                if (Flip > W.RepeatFrom) Period.push_back(Flip - W.RepeatFrom);
    }
    // The next flip, or none after the last.
    std::optional<std::uint64_t> Next()
    {
        if (Listed < W.Wave.Flips.size()) return W.Wave.Flips[Listed++];
        if (Period.empty()) return std::nullopt;
        // With RepeatFrom 100, Repeat 10 and listed flips 103 and 107, Period is 3 and 7; after
        // the two listed ones come 113, 117, 123 and so on.
        const std::uint64_t Flip = W.RepeatFrom + Round * W.Repeat + Period[Within];
        // Nothing is advanced here, so a walk that has ended goes on returning none.
        if (Flip > W.End) return std::nullopt;
        if (++Within == Period.size()) {
            Within = 0;
            ++Round;
        }
        return Flip;
    }
    // Whether every stretch of that length from here on holds two flips or more.
    bool DenserThan(std::uint64_t Length) const
    {
        // The listed flips must be used up first, since those before RepeatFrom may be sparse. Two
        // flips in a period no longer than Length are enough for the trace to show both levels in
        // it.
        return Listed >= W.Wave.Flips.size() && Period.size() >= 2 && W.Repeat <= Length;
    }

private:
    const OutputWave &W;
    std::vector<std::uint64_t> Period;
    std::size_t Listed = 0, Within = 0;
    // Starts at 1 because round 0 is the period already among the listed flips.
    std::uint64_t Round = 1;
};

}  // namespace

// Builds the controls and ends with a Rebuild, which writes to the labels and invalidates Traces,
// so all of them must exist by then. The client height leaves exactly fifteen rows between toolbar
// and status bar.
TScopeForm::TScopeForm(std::unique_ptr<Session> Session, std::string Message)
    : Source(std::move(Session)), CommandMessage(std::move(Message))
{
    SetCaption(u"bremmel-scope");
    SetClientSize(1100, ToolbarHeight + 15 * RowHeight + StatusHeight);
    SetMinClientSize(700, ToolbarHeight + 15 * RowHeight + StatusHeight);
    SetFont({u"MS Sans Serif", 11});
    SetCentred(true);

    Toolbar = new TPanel(this);
    Toolbar->SetHeight(ToolbarHeight);
    Toolbar->SetAlign(TAlign::Top);
    ZoomOutButton = new TButton(Toolbar);
    ZoomOutButton->SetBounds(8, 6, 90, 24);
    ZoomOutButton->SetCaption(u"Zoom out (-)");
    ZoomOutButton->OnClick = [this](TObject *Sender) { ZoomOutButtonClick(Sender); };
    TimebaseLabel = new TLabel(Toolbar);
    TimebaseLabel->SetBounds(104, 6, 90, 24);
    TimebaseLabel->SetAlignment(TAlignment::Center);
    TimebaseLabel->SetLayout(TTextLayout::Center);
    ZoomInButton = new TButton(Toolbar);
    ZoomInButton->SetBounds(200, 6, 90, 24);
    ZoomInButton->SetCaption(u"Zoom in (+)");
    ZoomInButton->OnClick = [this](TObject *Sender) { ZoomInButtonClick(Sender); };
    PreviousTriggerButton = new TButton(Toolbar);
    PreviousTriggerButton->SetBounds(316, 6, 30, 24);
    PreviousTriggerButton->SetCaption(u"<");
    PreviousTriggerButton->SetAccessibleName(u"Previous trigger");
    PreviousTriggerButton->OnClick = [this](TObject *Sender) { PreviousTriggerButtonClick(Sender); };
    TriggerLabel = new TLabel(Toolbar);
    TriggerLabel->SetBounds(350, 6, 190, 24);
    TriggerLabel->SetAlignment(TAlignment::Center);
    TriggerLabel->SetLayout(TTextLayout::Center);
    NextTriggerButton = new TButton(Toolbar);
    NextTriggerButton->SetBounds(544, 6, 30, 24);
    NextTriggerButton->SetCaption(u">");
    NextTriggerButton->SetAccessibleName(u"Next trigger");
    NextTriggerButton->OnClick = [this](TObject *Sender) { NextTriggerButtonClick(Sender); };
    FreezeButton = new TButton(Toolbar);
    FreezeButton->SetBounds(600, 6, 110, 24);
    FreezeButton->SetCaption(u"Freeze (Space)");
    FreezeButton->OnClick = [this](TObject *Sender) { FreezeButtonClick(Sender); };

    StatusBar = new TPanel(this);
    StatusBar->SetHeight(StatusHeight);
    StatusBar->SetAlign(TAlign::Bottom);
    StatusLabel = new TLabel(StatusBar);
    StatusLabel->SetBounds(8, 1, 1080, StatusHeight - 2);
    StatusLabel->SetAnchors({.Left = true, .Top = true, .Right = true, .Bottom = false});
    StatusLabel->SetLayout(TTextLayout::Center);

    Rows = new TPanel(this);
    Rows->SetBevelRaised(false);
    Rows->SetWidth(RowsWidth);
    Rows->SetAlign(TAlign::Left);
    for (unsigned I = 0; I < 15; ++I) {
        // TracesPaint places its rows by the same I * RowHeight, which keeps each trace level with
        // its labels; a change to one needs the other.
        const int Top = static_cast<int>(I) * RowHeight;
        ProgrammingLabels[I] = new TLabel(Rows);
        ProgrammingLabels[I]->SetBounds(8, Top, 150, RowHeight);
        ProgrammingLabels[I]->SetLayout(TTextLayout::Center);
        MeasuredLabels[I] = new TLabel(Rows);
        MeasuredLabels[I]->SetBounds(162, Top + 1, RowsWidth - 166, RowHeight / 2);
        MarkLabels[I] = new TLabel(Rows);
        MarkLabels[I]->SetBounds(162, Top + RowHeight / 2, RowsWidth - 166, RowHeight / 2 - 1);
    }

    Traces = new TPaintBox(this);
    Traces->SetAlign(TAlign::Client);
    Traces->SetColor(Background);
    Traces->OnPaint = [this](TObject *Sender, TCanvas &Canvas) { TracesPaint(Sender, Canvas); };

    OnKey = [this](TForm::TKey Key) { return FormKey(Key); };

    PollTimer = new TTimer(this);
    PollTimer->SetInterval(PollInterval);
    PollTimer->OnTimer = [this](TObject *Sender) { PollTimerTimer(Sender); };
    // Without a session there is nothing to poll, and the window only shows CommandMessage.
    PollTimer->SetEnabled(Source != nullptr);

    SetText(TimebaseLabel, TimebaseText(TimebaseIndex));
    SetText(TriggerLabel, "Trigger: " + TriggerText(TriggerOf(TriggerChoice)));
    Rebuild();
}

TScopeForm::~TScopeForm() = default;

void TScopeForm::SetText(TLabel *Label, const std::string &Text)
{
    // An unchanged text is not sent again: each is a round trip to the widgetset and
    // to assistive technology.
    TString Wide = FromUtf8(Text);
    if (Label->Caption() != Wide) Label->SetCaption(Wide);
}

// The text for the status bar, and for the trace area while there is no picture to draw.
std::string TScopeForm::StatusText() const
{
    if (!Source) return CommandMessage;
    if (Source->State() == Session::Status::Live && Source->Reader().State().Boards.empty())
        return Source->Message() + "; no board is plugged in";
    return Source->Message();
}

void TScopeForm::ShowStatus()
{
    std::string Text = StatusText();
    if (FrozenView) Text = "frozen (Space releases): " + Text;
    SetText(StatusLabel, Text);
}

// Brings the labels, caption and Picture in line with the session's present state, and asks for a
// repaint. It does not look at FrozenView: callers that must respect a freeze test it first.
void TScopeForm::Rebuild()
{
    ++RebuildCount;
    const FeedBoard *Board = nullptr;
    if (Source && Source->State() != Session::Status::Waiting && Source->State() != Session::Status::Refused) {
        const FeedState &State = Source->Reader().State();
        // Boards are in ascending index, so this is the one with the lowest index; others in the
        // feed are not shown.
        if (!State.Boards.empty()) Board = &State.Boards.front();
    }
    if (!Board) {
        // An empty Picture makes TracesPaint write the status text in place of traces.
        Picture.reset();
        for (unsigned I = 0; I < 15; ++I) {
            SetText(ProgrammingLabels[I], "CTR" + std::to_string(I) + ": -");
            SetText(MeasuredLabels[I], OutputName(I) + ": -");
            SetText(MarkLabels[I], "");
            ShowRowToScreenReaders(I);
        }
    } else {
        // Until the user picks a timebase, it is chosen anew from the board at every rebuild, so
        // it can follow a new programming.
        if (!TimebaseChosen) {
            TimebaseIndex = DefaultTimebase(*Board);
            SetText(TimebaseLabel, TimebaseText(TimebaseIndex));
        }
        Picture = MakeView(*Board, Source->Reader().State().Present, TimebaseIndex, TriggerOf(TriggerChoice));
        for (unsigned I = 0; I < 15; ++I) {
            const TraceView &T = Picture->Traces[I];
            SetText(ProgrammingLabels[I], "CTR" + std::to_string(I) + ": " + T.Programming);
            SetText(MeasuredLabels[I], OutputName(I) + ": " + T.Measured);
            SetText(MarkLabels[I], T.Break.empty() ? std::string() : OutputName(I) + " mark: " + T.Break);
            ShowRowToScreenReaders(I);
        }
        std::string Title = "bremmel-scope: board " + std::to_string(Board->Index);
        if (!Board->Name.empty()) Title += " (" + Board->Name + ")";
        if (Source->State() == Session::Status::Stopped) Title += ", stopped";
        if (TString Wide = FromUtf8(Title); Caption() != Wide) SetCaption(Wide);
    }
    ShowStatus();
    Traces->Invalidate();
}

// Each row is one stop of Tab to a screen reader: the counter's programming, then what
// was measured, which it says again when it changes.
void TScopeForm::ShowRowToScreenReaders(unsigned Output)
{
    // Copies the captions, so it has to run after SetText has filled both labels of the row.
    ProgrammingLabels[Output]->SetAccessibleName(ProgrammingLabels[Output]->Caption());
    ProgrammingLabels[Output]->SetAccessibleDescription(MeasuredLabels[Output]->Caption());
}

// Steps the session once, then decides what to redraw. The ended states are handled before the
// freeze, so that the timer slows down and stops even when the view is frozen.
void TScopeForm::PollTimerTimer(TObject *)
{
    if (!Source) return;
    const bool Changed = Source->Step();
    if (Changed) TicksSinceChange = 0;
    if (Source->State() == Session::Status::Stopped || Source->State() == Session::Status::Refused) {
        // Nothing more will come: what the program did last stays on the screen. A
        // program the scope started may say it ended a moment before its process is
        // gone; it is looked for a little longer, slowly, so that it is reaped.
        if (Changed) {
            if (!FrozenView) Rebuild();
            ShowStatus();
            PollTimer->SetInterval(ReapInterval);
            TicksSinceChange = 0;
        }
        // The count only rises here when the program has not been seen to end. From the change
        // that ended the session it reaches 41 after 40 further ticks, and polling then stops for
        // good.
        if (Source->State() == Session::Status::Refused || Source->ProgramEnded() || ++TicksSinceChange > ReapTicks)
            PollTimer->SetEnabled(false);
        return;
    }
    // Returning here also holds the settle count, so the later rebuilds still due after a change
    // take place once the view is released.
    if (FrozenView) {
        if (Changed) ShowStatus();
        return;
    }
    if (Changed) {
        Rebuild();
        return;
    }
    // The count stops just past the last entry of SettleTicks, so an unchanged feed costs at most
    // three more rebuilds and then none.
    if (TicksSinceChange <= SettleTicks[std::size(SettleTicks) - 1]) {
        ++TicksSinceChange;
        if (std::find(std::begin(SettleTicks), std::end(SettleTicks), TicksSinceChange) != std::end(SettleTicks))
            Rebuild();
    }
}

// An index past the end is held at the last timebase, which lets zooming out simply add one.
void TScopeForm::SetTimebase(std::size_t Index)
{
    Index = std::min(Index, Timebases.size() - 1);
    // Set before the early return: pressing a zoom button at either end of the range also counts
    // as a choice and stops Rebuild from replacing the timebase.
    TimebaseChosen = true;
    if (Index == TimebaseIndex) return;
    TimebaseIndex = Index;
    SetText(TimebaseLabel, TimebaseText(TimebaseIndex));
    // In a frozen view only the label changes now; the picture takes the new timebase on release.
    if (!FrozenView) Rebuild();
}

void TScopeForm::SetTrigger(std::size_t Choice)
{
    TriggerChoice = Choice % TriggerChoices;
    SetText(TriggerLabel, "Trigger: " + TriggerText(TriggerOf(TriggerChoice)));
    if (!FrozenView) Rebuild();
}

void TScopeForm::ZoomOutButtonClick(TObject *)
{
    SetTimebase(TimebaseIndex + 1);
}

void TScopeForm::ZoomInButtonClick(TObject *)
{
    // The index is unsigned: 0 - 1 would wrap to a huge value, which SetTimebase would hold at the
    // last timebase, the far end of the range.
    SetTimebase(TimebaseIndex == 0 ? 0 : TimebaseIndex - 1);
}

void TScopeForm::PreviousTriggerButtonClick(TObject *)
{
    // Adding one less than the count steps back without going below zero: from 0 it gives 31, free
    // running, and from 5 it gives 36, which SetTrigger wraps to 4.
    SetTrigger(TriggerChoice + TriggerChoices - 1);
}

void TScopeForm::NextTriggerButtonClick(TObject *)
{
    SetTrigger(TriggerChoice + 1);
}

void TScopeForm::FreezeButtonClick(TObject *)
{
    // Flipped first, because ShowStatus reads it to add or drop the "frozen" prefix. On release
    // Rebuild takes in whatever changed meanwhile and shows the status itself.
    FrozenView = !FrozenView;
    FreezeButton->SetCaption(FrozenView ? u"Release (Space)" : u"Freeze (Space)");
    if (FrozenView)
        ShowStatus();
    else
        Rebuild();
}

// Returns true for the keys it acted on and false for the rest. Each key calls the handler of its
// button, so both ways have the same effect.
bool TScopeForm::FormKey(TForm::TKey Key)
{
    switch (Key) {
    case TForm::TKey::Space:
        FreezeButtonClick(this);
        return true;
    case TForm::TKey::Plus:
        ZoomInButtonClick(this);
        return true;
    case TForm::TKey::Minus:
        ZoomOutButtonClick(this);
        return true;
    default:
        return false;
    }
}

// Ten divisions across, one row a trace level with its labels; a trace is high near
// the top of its row, low near the bottom. Where several edges fall into one pixel
// column, the column is drawn from low to high, so a fast signal reads as a band.
void TScopeForm::TracesPaint(TObject *, TCanvas &Canvas)
{
    const int Width = Traces->Width(), Height = Traces->Height();
    for (unsigned D = 0; D <= Divisions; ++D) {
        // Scaled by Width - 1 so that the last line falls on the last pixel column; the max keeps
        // a paint box of no width from wrapping to a huge unsigned number.
        const int X = static_cast<int>(D * static_cast<unsigned>(std::max(Width - 1, 0)) / Divisions);
        Canvas.Line(X, 0, X, Height - 1, Grid);
    }
    for (int Row = 1; Row < 15; ++Row) Canvas.Line(0, Row * RowHeight, Width - 1, Row * RowHeight, Grid);
    // Besides the case of no picture, this keeps Span and Columns at 1 or more, and both are
    // divided by below.
    if (!Picture || Picture->End <= Picture->Start || Width < 2) {
        Canvas.TextAt(12, 12, FromUtf8(StatusText()), Writing);
        return;
    }
    const View &V = *Picture;
    const std::uint64_t Span = V.End - V.Start;
    const auto Columns = static_cast<std::uint64_t>(Width - 1);
    // Column X shows the board times from Bound(X) up to Bound(X + 1).
    const auto XOf = [&](std::uint64_t Time) {
        return static_cast<int>((std::clamp(Time, V.Start, V.End) - V.Start) * Columns / Span);
    };
    // Rounds up so that it agrees with XOf, which rounds down: for a Span of 1000 over 300
    // columns, Bound(1) is 4, and XOf gives column 0 for 3 and column 1 for 4.
    const auto Bound = [&](std::uint64_t X) { return V.Start + (X * Span + Columns - 1) / Columns; };
    if (V.Triggered) {
        const int X = XOf(V.TriggerTime);
        Canvas.Line(X, 0, X, Height - 1, TriggerMark);
    }
    std::vector<TPoint> Line;
    for (unsigned I = 0; I < 15; ++I) {
        const TraceView &T = V.Traces[I];
        const int Top = static_cast<int>(I) * RowHeight;
        const int High = Top + 6, Low = Top + RowHeight - 6;
        const auto YOf = [&](bool L) { return L ? High : Low; };
        bool Level = T.Wave.LevelAt(V.Start);
        Line.clear();
        Line.push_back({0, YOf(Level)});
        FlipWalk Walk(T.Wave);
        std::optional<std::uint64_t> Flip = Walk.Next();
        // A flip at the window's start is in its first level already.
        while (Flip && *Flip <= V.Start) Flip = Walk.Next();
        for (std::uint64_t X = 0; X <= Columns && Flip; ++X) {
            // Bound(Columns) is V.End itself, so the last column reaches one further to take in a
            // flip exactly at the end.
            const std::uint64_t To = X == Columns ? V.End + 1 : Bound(X + 1);
            // A column without a flip adds no point; the polyline's next segment draws the flat
            // stretch.
            if (*Flip >= To) continue;
            const int At = static_cast<int>(X);
            // Span / Columns rounds down, so it is never more than a column's real length. The
            // shortcut also spares walking a huge number of repeated flips one by one.
            if (Walk.DenserThan(Span / Columns)) {
                // Every column from here on holds a whole period: one band to the end.
                Line.push_back({At, YOf(Level)});
                Canvas.FillRect({At, High, Width - At, Low - High + 1}, Trace);
                // The flips under the band are not counted, so the level at the end is asked of
                // the wave rather than followed.
                Level = T.Wave.LevelAt(V.End);
                Line.push_back({Width - 1, YOf(Level)});
                break;
            }
            std::size_t Count = 0;
            for (; Flip && *Flip < To; Flip = Walk.Next()) ++Count;
            const bool Before = Level;
            // Only an odd number of flips changes the level. From low, two flips give the points
            // low, high, low, and three give low, high, high, so the column spans both levels
            // either way.
            if (Count % 2) Level = !Level;
            Line.push_back({At, YOf(Before)});
            if (Count > 1) Line.push_back({At, YOf(!Before)});
            Line.push_back({At, YOf(Level)});
        }
        Line.push_back({Width - 1, YOf(Level)});
        Canvas.Polyline(Line, Trace);
        // XOf clamps to the window, so a break outside it has to be left out here or it would be
        // marked at an edge.
        if (!T.Break.empty() && T.BreakTime >= V.Start && T.BreakTime <= V.End) {
            const int X = XOf(T.BreakTime);
            Canvas.FillRect({X - 3, Top + 1, 7, 4}, BreakMark);
            Canvas.Line(X, Top + 1, X, Top + RowHeight - 2, BreakMark);
        }
    }
    // Drawn after the traces so that they do not cover it; the two words have different heights
    // and can show together.
    if (Source && Source->State() == Session::Status::Stopped) Canvas.TextAt(Width - 120, 4, u"stopped", BreakMark);
    if (FrozenView) Canvas.TextAt(Width - 120, 18, u"frozen", TriggerMark);
}
