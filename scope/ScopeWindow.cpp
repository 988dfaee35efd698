#include "ScopeWindow.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

using namespace bremmel::scope;

namespace {

constexpr TColor Background{16, 20, 24}, Grid{52, 60, 68}, Trace{96, 224, 128}, TriggerMark{240, 180, 60},
    BreakMark{250, 80, 80}, Writing{210, 214, 220}, MeasuredTrace{120, 170, 255};

// Every output's rising and falling edge, between counter 0's cycle first and free
// running last.
constexpr std::size_t TriggerChoices = 2 + 2 * OutputCount;

Trigger TriggerOf(std::size_t Choice)
{
    if (Choice == 0) return {TriggerKind::CounterCycle, 0};
    if (Choice + 1 >= TriggerChoices) return {TriggerKind::None, 0};
    const auto Output = static_cast<unsigned>((Choice - 1) / 2);
    return {Choice % 2 == 1 ? TriggerKind::Rising : TriggerKind::Falling, Output};
}

// The model writes its numbers with '.': the window shows them with the
// application's decimal separator, as the program's own readouts beside it are.
std::string WithSeparator(std::string Text)
{
    const std::string Separator = Utf8FromUtf16(DecimalSeparator());
    if (Separator == ".") return Text;
    const auto Digit = [&Text](std::size_t At) { return At < Text.size() && Text[At] >= '0' && Text[At] <= '9'; };
    for (std::size_t At = Text.find('.'); At != std::string::npos; At = Text.find('.', At + 1))
        if (At > 0 && Digit(At - 1) && Digit(At + 1)) {
            Text.replace(At, 1, Separator);
            At += Separator.size() - 1;
        }
    return Text;
}

// A board's name as the windows show names (ShownName); the feed keeps 64 bytes of
// it, so a name that long may end in part of a character, which is left out.
std::string NameText(const std::string &Name)
{
    std::string_view Kept(Name);
    if (Kept.size() >= bremmel::feed::NameCapacity) {
        // The last character's lead byte, and whether all of its bytes are there.
        std::size_t Lead = Kept.size();
        while (Lead > 0 && Kept.size() - Lead < 4 && (static_cast<unsigned char>(Kept[Lead - 1]) & 0xC0) == 0x80)
            --Lead;
        if (Lead > 0) {
            const auto Byte = static_cast<unsigned char>(Kept[Lead - 1]);
            const std::size_t Length = Byte < 0x80 ? 1 : Byte >= 0xF0 ? 4 : Byte >= 0xE0 ? 3 : Byte >= 0xC0 ? 2 : 1;
            if (Kept.size() - (Lead - 1) < Length) Kept = Kept.substr(0, Lead - 1);
        }
    }
    return Utf8FromUtf16(ShownName(Utf16FromUtf8(Kept)));
}

std::string OutputName(unsigned Output)
{
    return "OUT" + std::to_string(Output);
}

// About how wide a text is in the form's font, in pixels at 96 dpi: a little more
// than its average character, so that a column made for it holds it.
int TextWidth(const std::string &Text)
{
    int Characters = 0;
    for (const char C : Text)
        if ((static_cast<unsigned char>(C) & 0xC0) != 0x80) ++Characters;
    return Characters * 13 / 2 + 4;
}

// The toolbar's groups of controls, kept together on one line.
struct ToolbarGroup {
    std::vector<TControl *> Controls;
    std::vector<int> Widths;
};

}  // namespace

TScopeForm::TScopeForm(std::unique_ptr<Session> Session, std::string Message)
    : Source(std::move(Session)), CommandMessage(std::move(Message))
{
    SetCaption(u"bremmel-scope");
    SetClientSize(1100, ToolbarHeight + HeaderHeight + OutputCount * RowHeight + StatusHeight);
    // Three lines of toolbar over rows of the smallest height: what 800 by 600 holds at
    // 144 dpi.
    SetMinClientSize(SmallestWidth, 3 * ToolbarLine + 6 + HeaderHeight + OutputCount * SmallestRow + StatusHeight);
    SetNarrowMinClientSize(NarrowestWidth, 4 * ToolbarLine + 6 + HeaderHeight + OutputCount * NarrowRow + StatusHeight);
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
    TriggerLabel->SetBounds(350, 6, 240, 24);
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
    BoardButton = new TButton(Toolbar);
    BoardButton->SetBounds(726, 6, 90, 24);
    BoardButton->SetCaption(u"Next board");
    BoardButton->OnClick = [this](TObject *Sender) { BoardButtonClick(Sender); };
    BoardLabel = new TLabel(Toolbar);
    BoardLabel->SetBounds(820, 6, 272, 24);
    BoardLabel->SetLayout(TTextLayout::Center);

    StatusBar = new TPanel(this);
    StatusBar->SetHeight(StatusHeight);
    StatusBar->SetAlign(TAlign::Bottom);
    StatusLabel = new TLabel(StatusBar);
    StatusLabel->SetBounds(8, 1, 1080, StatusHeight - 2);
    StatusLabel->SetAnchors({.Left = true, .Top = true, .Right = true, .Bottom = false});
    StatusLabel->SetLayout(TTextLayout::Center);

    Rows = new TPanel(this);
    Rows->SetBevelRaised(false);
    Rows->SetWidth(500);
    Rows->SetAlign(TAlign::Left);
    for (unsigned I = 0; I < OutputCount; ++I) {
        ProgrammingLabels[I] = new TLabel(Rows);
        ProgrammingLabels[I]->SetLayout(TTextLayout::Center);
        MeasuredLabels[I] = new TLabel(Rows);
        MarkLabels[I] = new TLabel(Rows);
    }

    Traces = new TPaintBox(this);
    Traces->SetAlign(TAlign::Client);
    Traces->SetColor(Background);
    Traces->OnPaint = [this](TObject *Sender, TCanvas &Canvas) { TracesPaint(Sender, Canvas); };

    OnKey = [this](TForm::TKey Key) { return FormKey(Key); };
    OnResize = [this](TObject *) { LayOut(); };

    PollTimer = new TTimer(this);
    PollTimer->SetInterval(Session::PollInterval);
    PollTimer->OnTimer = [this](TObject *Sender) { PollTimerTimer(Sender); };
    PollTimer->SetEnabled(Source != nullptr);

    SetText(TimebaseLabel, TimebaseText(TimebaseIndex));
    Rebuild();
}

TScopeForm::~TScopeForm() = default;

void TScopeForm::SetText(TLabel *Label, const std::string &Text)
{
    // An unchanged text is not sent again: each is a round trip to the widgetset and
    // to assistive technology.
    TString Wide = Utf16FromUtf8(Text);
    if (Label->Caption() != Wide) Label->SetCaption(Wide);
}

std::string TScopeForm::Fitted(const std::string &Text, int Width)
{
    std::string Shown = Text;
    if (TextWidth(Text) > Width) {
        // Cut where a word ends, never inside a word or a number.
        const std::string Ellipsis = "…";
        Shown = Ellipsis;
        for (std::size_t Space = Text.find(' '); Space != std::string::npos; Space = Text.find(' ', Space + 1)) {
            std::string Part = Text.substr(0, Space);
            while (!Part.empty() && (Part.back() == ',' || Part.back() == ':' || Part.back() == ';')) Part.pop_back();
            if (TextWidth(Part + Ellipsis) > Width) break;
            Shown = Part + Ellipsis;
        }
    }
    return Shown;
}

void TScopeForm::SetFitted(TLabel *Label, const std::string &Text, int Width)
{
    const std::string Shown = Fitted(Text, Width);
    SetText(Label, Shown);
    const TString Whole = Shown == Text ? TString() : Utf16FromUtf8(Text);
    if (Label->AccessibleDescription() != Whole) Label->SetAccessibleDescription(Whole);
}

std::string TScopeForm::StatusText() const
{
    if (!Source) return OverlayFault.empty() ? CommandMessage : OverlayFault;
    // A real board's outputs are not seen here: what its programming should give is.
    const std::string Real = Source->Reader().State().Forwarded
                                 ? "a real board, through the maker's library: its programming and the outputs "
                                   "expected from it, not measured ones; "
                                 : "";
    std::string Text = Real + Source->Message();
    const FeedState &State = Source->Reader().State();
    if (Source->State() == Session::Status::Live && State.Boards.empty()) Text += "; no board is plugged in";
    // What the program's library said (a refused BREMMEL_FORWARD or BREMMEL_BOARDS),
    // which a program started from the desktop's menu shows nowhere else.
    if (!State.LibrarySaid.empty()) {
        Text += State.LibrarySaid.size() == 1 ? "; the program's library said: " : "; the program's library said:";
        for (std::size_t I = 0; I < State.LibrarySaid.size(); ++I)
            Text += (State.LibrarySaid.size() == 1 ? "" : " (" + std::to_string(I + 1) + ") ") + State.LibrarySaid[I];
        if (const auto Earlier = State.LibrarySaidCount - State.LibrarySaid.size(); Earlier > 0)
            Text += " (and " + std::to_string(Earlier) + " earlier lines)";
    }
    if (!OverlayFault.empty()) Text += "; " + OverlayFault;
    return Text;
}

void TScopeForm::ShowStatus()
{
    std::string Text = StatusText();
    if (!TriggerNote.empty()) Text += "; " + TriggerNote;
    if (FrozenView) Text = "frozen (Space releases): " + Text;
    SetText(StatusLabel, Text);
}

std::string TScopeForm::TitleText(const FeedBoard *Board) const
{
    if (!Board) return "bremmel-scope";
    std::string Title = "bremmel-scope: board " + std::to_string(Board->Index);
    if (!Board->Name.empty()) Title += " (" + NameText(Board->Name) + ")";
    if (Source && Source->Reader().State().Forwarded) Title += ", a real board's programming and expected outputs";
    if (Source && Source->State() == Session::Status::Stopped) Title += ", stopped";
    return Title;
}

std::optional<std::uint32_t> TScopeForm::ShownBoard() const
{
    if (const FeedBoard *Board = PictureBoard()) return Board->Index;
    return std::nullopt;
}

const FeedBoard *TScopeForm::PictureBoard() const
{
    if (FrozenView && HeldBoard) return &*HeldBoard;
    if (!Source || Source->State() == Session::Status::Waiting || Source->State() == Session::Status::Refused)
        return nullptr;
    const FeedState &State = Source->Reader().State();
    if (State.Boards.empty()) return nullptr;
    if (ChosenBoard)
        for (const FeedBoard &Board : State.Boards)
            if (Board.Index == *ChosenBoard) return &Board;
    return &State.Boards[ProgrammedBoard(State)];
}

void TScopeForm::Rebuild()
{
    ++RebuildCount;
    const FeedBoard *Board = PictureBoard();
    std::string TriggerShown = "Trigger: " + TriggerText(TriggerOf(TriggerChoice));
    TriggerNote.clear();
    if (Source && ChosenBoard && !FrozenView && (!Board || Board->Index != *ChosenBoard))
        ChosenBoard.reset();  // the board chosen was unplugged: the program's again
    if (!Board) {
        ShownView.reset();
        for (auto &Wave : MeasuredWaves) Wave.reset();
        for (unsigned I = 0; I < OutputCount; ++I) {
            ProgrammingTexts[I] = "CTR" + std::to_string(I) + ": -";
            MeasuredTexts[I] = OutputName(I) + ": -";
            MarkTexts[I].clear();
        }
        BoardText = "Board: none";
    } else {
        if (!TimebaseChosen) {
            TimebaseIndex = DefaultTimebase(*Board);
            SetText(TimebaseLabel, TimebaseText(TimebaseIndex));
        }
        const std::uint64_t Present = FrozenView ? HeldPresent : Source->Reader().State().Present;
        const Trigger On = TriggerOf(TriggerChoice);
        ShownView = MakeView(*Board, Present, TimebaseIndex, On);
        if (On.Kind != TriggerKind::CounterCycle && On.Kind != TriggerKind::None && !ShownView->Triggered) {
            // An edge trigger with no edge to stand on: the view runs free, and says why.
            const std::string Edge = On.Kind == TriggerKind::Rising ? "rising" : "falling";
            TriggerShown += ", free running";
            TriggerNote = OutputName(On.Output) + " has no " + Edge + " edge (" +
                          WithSeparator(ShownView->Traces[On.Output].Measured) + "): the view runs free";
        }
        // A capture beneath: aligned on the replayed OUT0's rise that the view stands
        // on, or its latest one.
        std::optional<std::uint64_t> Anchor;
        if (Measured) {
            const View &V = *ShownView;
            Anchor = V.Triggered && On.Kind == TriggerKind::CounterCycle ? std::optional(V.TriggerTime)
                                                                         : V.Traces[0].Wave.LastEdge(true, V.End);
        }
        for (unsigned I = 0; I < OutputCount; ++I) {
            const TraceView &T = ShownView->Traces[I];
            ProgrammingTexts[I] = "CTR" + std::to_string(I) + ": " + T.Programming;
            MeasuredTexts[I] = OutputName(I) + ": " + WithSeparator(T.Measured);
            MarkTexts[I] = T.Break.empty() ? std::string() : OutputName(I) + " mark: " + WithSeparator(T.Break);
            MeasuredWaves[I].reset();
            if (!Measured || Measured->SignalOf(I).empty()) continue;
            // A few flips a column are what a column shows of them.
            const std::uint64_t Column =
                (ShownView->End - ShownView->Start) / static_cast<std::uint64_t>(std::max(Traces->Width(), 1));
            MeasuredWaves[I] =
                Measured->Placed(I, Anchor, ShownView->Start, ShownView->End, std::max<std::uint64_t>(Column, 1));
            MeasuredTexts[I] +=
                "; measured (" + NameText(Measured->SignalOf(I)) + "): " + WithSeparator(Measured->Verdict(*Board, I));
        }
        const std::size_t Count = Source->Reader().State().Boards.size();
        BoardText = "Board " + std::to_string(Board->Index) +
                    (Board->Name.empty() ? "" : " (" + NameText(Board->Name) + ")") +
                    (ChosenBoard ? ": chosen, of " + std::to_string(Count)
                     : Count > 1 ? ": the program's, of " + std::to_string(Count)
                                 : "");
    }
    if (TString Wide = Utf16FromUtf8(TitleText(Board)); Caption() != Wide) SetCaption(Wide);
    SetText(TriggerLabel, TriggerShown);
    LaidOutFor = {};  // the texts are fitted again
    LayOut();
    ShowStatus();
    Traces->Invalidate();
}

void TScopeForm::LayOut()
{
    int ProgrammingWidth = 0, MeasuredWidth = 0;
    for (unsigned I = 0; I < OutputCount; ++I) {
        ProgrammingWidth = std::max(ProgrammingWidth, TextWidth(ProgrammingTexts[I]));
        MeasuredWidth = std::max({MeasuredWidth, TextWidth(MeasuredTexts[I]), TextWidth(MarkTexts[I])});
    }
    const std::array<int, 4> For{Width(), Height(), ProgrammingWidth, MeasuredWidth};
    if (For == LaidOutFor) return;
    LaidOutFor = For;
    const bool Narrow = Width() < SmallestWidth && NarrowMinClientWidth() > 0;
    const int ClientWidth = std::max(Width(), Narrow ? NarrowestWidth : SmallestWidth);

    // The toolbar: its groups on one line where they fit, else on as many as it takes.
    const std::vector<ToolbarGroup> Groups{
        {{ZoomOutButton, TimebaseLabel, ZoomInButton}, {90, 90, 90}},
        {{PreviousTriggerButton, TriggerLabel, NextTriggerButton}, {30, 240, 30}},
        {{FreezeButton}, {110}},
        {{BoardButton, BoardLabel}, {90, std::max(200, TextWidth(BoardText))}},
    };
    int X = 8, Line = 0;
    for (const ToolbarGroup &Group : Groups) {
        int Wide = -6;
        for (int W : Group.Widths) Wide += W + 6;
        if (X > 8 && X + Wide > ClientWidth - 8) {
            X = 8;
            ++Line;
        }
        for (std::size_t I = 0; I < Group.Controls.size(); ++I) {
            const bool Last = &Group == &Groups.back() && I + 1 == Group.Controls.size();
            const int W = Last ? std::max(Group.Widths[I], ClientWidth - 8 - X) : Group.Widths[I];
            Group.Controls[I]->SetBounds(X, 6 + Line * ToolbarLine, W, 24);
            X += W + 6;
        }
        X += 10;
    }
    SetFitted(BoardLabel, BoardText, BoardLabel->Width());
    Toolbar->SetHeight(ToolbarLine * (Line + 1) + 6);

    // The rows: as tall as the window allows, down to the smallest; the labels' column
    // as wide as its longest label, leaving the traces theirs.
    const int RowsHeight = std::max(Height(), MinClientHeight()) - Toolbar->Height() - StatusHeight - HeaderHeight;
    Pitch = std::clamp(RowsHeight / static_cast<int>(OutputCount), Narrow ? NarrowRow : SmallestRow, RowHeight);
    const bool TwoLines = Pitch >= 26;
    if (Narrow) {
        const int Column = ClientWidth - std::max(120, ClientWidth / 3), Wide = Column - 16;
        Rows->SetWidth(Column);
        for (unsigned I = 0; I < OutputCount; ++I) {
            const int Top = TraceTop(I);
            ProgrammingLabels[I]->SetBounds(8, Top + 1, Wide, Pitch / 2);
            SetText(ProgrammingLabels[I], Fitted(ProgrammingTexts[I], Wide));
            ShowRowToScreenReaders(I);
            MeasuredLabels[I]->SetBounds(8, Top + Pitch / 2, Wide, Pitch / 2 - 1);
            MarkLabels[I]->SetBounds(8, Top + Pitch - 1, Wide, 0);
            SetFitted(MeasuredLabels[I], MeasuredTexts[I] + (MarkTexts[I].empty() ? "" : "; " + MarkTexts[I]), Wide);
            SetFitted(MarkLabels[I], "", Wide);
        }
        AlignControls();
        return;
    }
    const int Needed = 8 + ProgrammingWidth + 6 + MeasuredWidth + 8;
    const int Column = std::max(std::min(Needed, ClientWidth - std::max(TracesWidth, ClientWidth * 2 / 5)), 160);
    const int ProgrammingColumn = std::min(ProgrammingWidth, (Column - 22) * 2 / 5);
    const int MeasuredLeft = 8 + ProgrammingColumn + 6, MeasuredColumn = Column - MeasuredLeft - 8;
    Rows->SetWidth(Column);
    for (unsigned I = 0; I < OutputCount; ++I) {
        const int Top = TraceTop(I);
        ProgrammingLabels[I]->SetBounds(8, Top, ProgrammingColumn, Pitch);
        SetText(ProgrammingLabels[I], Fitted(ProgrammingTexts[I], ProgrammingColumn));
        ShowRowToScreenReaders(I);
        if (TwoLines) {
            MeasuredLabels[I]->SetBounds(MeasuredLeft, Top + 1, MeasuredColumn, Pitch / 2);
            MarkLabels[I]->SetBounds(MeasuredLeft, Top + Pitch / 2, MeasuredColumn, Pitch / 2 - 1);
            SetFitted(MeasuredLabels[I], MeasuredTexts[I], MeasuredColumn);
            SetFitted(MarkLabels[I], MarkTexts[I], MeasuredColumn);
        } else {
            // One line a row: the mark, where there is one, joins the measurement and
            // is read whole in its description.
            MeasuredLabels[I]->SetBounds(MeasuredLeft, Top, MeasuredColumn, Pitch);
            MarkLabels[I]->SetBounds(MeasuredLeft, Top + Pitch - 1, MeasuredColumn, 0);
            SetFitted(MeasuredLabels[I], MeasuredTexts[I] + (MarkTexts[I].empty() ? "" : "; " + MarkTexts[I]),
                      MeasuredColumn);
            SetFitted(MarkLabels[I], "", MeasuredColumn);
        }
    }
    AlignControls();
}

// Each row is one stop of Tab to a screen reader: the counter's programming, then what
// was measured, which it says again when it changes; both whole, however the labels
// were shortened to fit.
void TScopeForm::ShowRowToScreenReaders(unsigned Output)
{
    TLabel *Row = ProgrammingLabels[Output];
    if (TString Name = Utf16FromUtf8(ProgrammingTexts[Output]); Row->AccessibleName() != Name)
        Row->SetAccessibleName(Name);
    if (TString Measured = Utf16FromUtf8(MeasuredTexts[Output]); Row->AccessibleDescription() != Measured)
        Row->SetAccessibleDescription(Measured);
}

void TScopeForm::PollTimerTimer(TObject *)
{
    if (!Source) return;
    const bool WasRefused = Source->State() == Session::Status::Refused;
    switch (Source->Tick(FrozenView)) {
    case Session::Refresh::Rebuild:
        Rebuild();
        break;
    case Session::Refresh::Status:
        ShowStatus();
        break;
    case Session::Refresh::Nothing:
        break;
    }
    // A refusal is said on standard error too, as one at the start is.
    if (!WasRefused && Source->State() == Session::Status::Refused)
        std::fprintf(stderr, "bremmel-scope: %s\n", Source->Message().c_str());
    if (PollTimer->Interval() != Source->TickInterval()) PollTimer->SetInterval(Source->TickInterval());
    if (!Source->Ticking()) PollTimer->SetEnabled(false);
}

void TScopeForm::SetTimebase(std::size_t Index)
{
    Index = std::min(Index, Timebases.size() - 1);
    TimebaseChosen = true;
    if (Index == TimebaseIndex) return;
    TimebaseIndex = Index;
    SetText(TimebaseLabel, TimebaseText(TimebaseIndex));
    Rebuild();
}

void TScopeForm::SetTrigger(std::size_t Choice)
{
    TriggerChoice = Choice % TriggerChoices;
    Rebuild();
}

void TScopeForm::ZoomOutButtonClick(TObject *)
{
    SetTimebase(TimebaseIndex + 1);
}

void TScopeForm::ZoomInButtonClick(TObject *)
{
    SetTimebase(TimebaseIndex == 0 ? 0 : TimebaseIndex - 1);
}

void TScopeForm::PreviousTriggerButtonClick(TObject *)
{
    SetTrigger(TriggerChoice + TriggerChoices - 1);
}

void TScopeForm::NextTriggerButtonClick(TObject *)
{
    SetTrigger(TriggerChoice + 1);
}

void TScopeForm::FreezeButtonClick(TObject *)
{
    const FeedBoard *Board = PictureBoard();
    FrozenView = !FrozenView;
    FreezeButton->SetCaption(FrozenView ? u"Release (Space)" : u"Freeze (Space)");
    HeldBoard.reset();
    // The moment held is the one on the screen: its board as it stood, and its time.
    if (FrozenView && Board && ShownView) {
        HeldBoard = *Board;
        HeldPresent = ShownView->Present;
    }
    Rebuild();
}

// The program's board, then each board by index, then the program's again.
void TScopeForm::BoardButtonClick(TObject *)
{
    if (!Source || FrozenView) return;
    const std::vector<FeedBoard> &Boards = Source->Reader().State().Boards;
    if (Boards.empty()) return;
    if (!ChosenBoard) {
        ChosenBoard = Boards.front().Index;
    } else {
        auto Next =
            std::find_if(Boards.begin(), Boards.end(), [&](const FeedBoard &B) { return B.Index > *ChosenBoard; });
        ChosenBoard = Next == Boards.end() ? std::nullopt : std::optional(Next->Index);
    }
    Rebuild();
}

void TScopeForm::SetOverlay(std::unique_ptr<Overlay> Capture)
{
    Measured = std::move(Capture);
    OverlayFault.clear();
    Rebuild();
}

void TScopeForm::SetOverlayFault(std::string Fault)
{
    Measured.reset();
    OverlayFault = std::move(Fault);
    Rebuild();
    ShowStatus();
}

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
// the top of its row, low near the bottom, along the columns the view model made.
void TScopeForm::TracesPaint(TObject *, TCanvas &Canvas)
{
    LayOut();  // where the texts changed since
    const int Width = Traces->Width(), Height = Traces->Height();
    for (unsigned D = 0; D <= Divisions; ++D) {
        const int X = static_cast<int>(D * static_cast<unsigned>(std::max(Width - 1, 0)) / Divisions);
        Canvas.Line(X, 0, X, Height - 1, Grid);
    }
    for (unsigned Row = 0; Row < OutputCount; ++Row) Canvas.Line(0, TraceTop(Row), Width - 1, TraceTop(Row), Grid);
    if (!ShownView || ShownView->End <= ShownView->Start || Width < 2) {
        Canvas.TextAt(12, HeaderHeight + 12, Utf16FromUtf8(StatusText()), Writing);
        return;
    }
    const View &V = *ShownView;
    if (V.Triggered) {
        const int X = ColumnOf(V, V.TriggerTime, Width);
        Canvas.Line(X, 0, X, Height - 1, TriggerMark);
    }
    std::vector<TPoint> Line;
    for (unsigned I = 0; I < OutputCount; ++I) {
        const TraceView &T = V.Traces[I];
        const int Top = TraceTop(I), Margin = Pitch / 5;
        int High = Top + Margin, Low = Top + Pitch - Margin;
        if (const auto &Wave = MeasuredWaves[I]) {
            // The row in two: the replayed output above, the measured one beneath, in
            // its own colour and only where the capture reaches.
            const int Half = Pitch / 2, Gap = std::max(1, Pitch / 10);
            High = Top + Gap;
            Low = Top + Half - Gap;
            MakeColumns(V, *Wave, Width, Columns);
            const int From = ColumnOf(V, Wave->Start, Width), To = ColumnOf(V, Wave->End, Width);
            Line.clear();
            for (const TracePoint &P : Columns.Line)
                Line.push_back({std::clamp(P.Column, From, To), P.High ? Top + Half + Gap : Top + Pitch - Gap - 1});
            Canvas.Polyline(Line, MeasuredTrace);
        }
        MakeColumns(V, I, Width, Columns);
        if (Columns.BandFrom)
            Canvas.FillRect({*Columns.BandFrom, High, Width - *Columns.BandFrom, Low - High + 1}, Trace);
        Line.clear();
        for (const TracePoint &P : Columns.Line) Line.push_back({P.Column, P.High ? High : Low});
        Canvas.Polyline(Line, Trace);
        if (!T.Break.empty() && T.BreakTime >= V.Start && T.BreakTime <= V.End) {
            const int X = ColumnOf(V, T.BreakTime, Width);
            Canvas.FillRect({X - 3, Top + 1, 7, 4}, BreakMark);
            Canvas.Line(X, Top + 1, X, Top + Pitch - 2, BreakMark);
        }
    }
    // The marks of the whole picture, in the strip above the traces.
    if (Source && Source->State() == Session::Status::Stopped) Canvas.TextAt(Width - 60, 1, u"stopped", BreakMark);
    if (FrozenView) Canvas.TextAt(Width - 120, 1, u"frozen", TriggerMark);
}
