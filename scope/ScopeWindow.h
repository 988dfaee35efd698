// The scope's window: OUT0 to OUT14 of the board a program drives, drawn from its
// feed as fifteen digital traces, and beside each trace labels with the counter's
// programming and what was measured on the output. A timer steps the session, which
// says when the picture is worked out and drawn again.
#pragma once

#include "platform/Forms.h"
#include "simulator/traces/Overlay.h"
#include "simulator/traces/Session.h"
#include "simulator/traces/View.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TScopeForm : public TForm {
public:
    // Shows what Session brings; without one, only Message (what was wrong with the
    // command line).
    explicit TScopeForm(std::unique_ptr<bremmel::scope::Session> Session, std::string Message = {});
    ~TScopeForm() override;

    // The rows of the traces, in pixels at 96 dpi: a row takes RowHeight where the
    // window is tall enough, and shrinks down to SmallestRow where it is not. Above
    // the first row, a strip where the traces' marks ("stopped", "frozen") are
    // written. The traces keep TracesWidth at least, and two fifths of the width; the
    // labels' column takes what its longest label needs of the rest.
    static constexpr int ToolbarLine = 30, RowHeight = 30, SmallestRow = 14, StatusHeight = 24, HeaderHeight = 16,
                         TracesWidth = 240, SmallestWidth = 480;
    // The toolbar's height with its controls on one line, where the window is wide.
    static constexpr int ToolbarHeight = ToolbarLine + 6;
    // Narrower than SmallestWidth (a phone's page), down to NarrowestWidth: the toolbar
    // on four lines, and each row's labels one below the other, the programming over
    // the measurement, in rows of NarrowRow at least, the traces a third of the width.
    static constexpr int NarrowestWidth = 330, NarrowRow = 26;

    TPanel *Toolbar;
    TButton *ZoomOutButton;
    TLabel *TimebaseLabel;
    TButton *ZoomInButton;
    TButton *PreviousTriggerButton;
    TLabel *TriggerLabel;
    TButton *NextTriggerButton;
    TButton *FreezeButton;
    TButton *BoardButton;
    TLabel *BoardLabel;
    TPanel *StatusBar;
    TLabel *StatusLabel;
    TPanel *Rows;
    // Per output: the counter's programming, the measurement, and below it where the
    // last reprogramming broke the pattern (empty where it did not).
    std::array<TLabel *, bremmel::scope::OutputCount> ProgrammingLabels{};
    std::array<TLabel *, bremmel::scope::OutputCount> MeasuredLabels{};
    std::array<TLabel *, bremmel::scope::OutputCount> MarkLabels{};
    TPaintBox *Traces;
    TTimer *PollTimer;

    // Event handlers.
    void ZoomOutButtonClick(TObject *Sender);
    void ZoomInButtonClick(TObject *Sender);
    void PreviousTriggerButtonClick(TObject *Sender);
    void NextTriggerButtonClick(TObject *Sender);
    void FreezeButtonClick(TObject *Sender);
    void BoardButtonClick(TObject *Sender);
    bool FormKey(TForm::TKey Key);
    void PollTimerTimer(TObject *Sender);
    void TracesPaint(TObject *Sender, TCanvas &Canvas);

    // What the window shows now, for tests and benchmarks.
    const std::optional<bremmel::scope::View> &Shown() const { return ShownView; }
    std::size_t Timebase() const { return TimebaseIndex; }
    bool Frozen() const { return FrozenView; }
    // How many times the picture was worked out from the feed.
    unsigned long Rebuilds() const { return RebuildCount; }
    // The height of a trace's row now, and where OUT Output's row starts on the traces.
    int RowPitch() const { return Pitch; }
    int TraceTop(unsigned Output) const { return HeaderHeight + static_cast<int>(Output) * Pitch; }
    // The index of the board shown, and whether the user chose it (else it is the
    // one the program programmed last).
    std::optional<std::uint32_t> ShownBoard() const;
    bool BoardChosen() const { return ChosenBoard.has_value(); }
    // A capture of the outputs as measured, drawn beneath each output it holds, with
    // its verdict in the output's label; none (the default) draws the outputs alone.
    void SetOverlay(std::unique_ptr<bremmel::scope::Overlay> Capture);
    // No capture, for the reason Fault (an analyser not there): said in the status
    // line after the session's state, the outputs drawn alone.
    void SetOverlayFault(std::string Fault);
    // The measured wave of OUT Output as the picture places it, where there is one.
    const std::optional<bremmel::scope::OutputWave> &MeasuredWave(unsigned Output) const
    {
        return MeasuredWaves.at(Output);
    }
    // Lays the toolbar, the labels and the rows out for the window's size and the
    // labels' texts; done again on every paint where either changed.
    void LayOut();
    // Works the picture out from the feed as it stands, and asks for it to be drawn.
    void Rebuild();

private:
    void SetTimebase(std::size_t Index);
    void SetTrigger(std::size_t Choice);
    // What the status line says: the session's state, or what was wrong.
    std::string StatusText() const;
    // The window's title, composed here alone: the board shown and the program's state.
    std::string TitleText(const bremmel::scope::FeedBoard *Board) const;
    // The board the picture is made of: the one held while frozen, else the one chosen
    // or the program's.
    const bremmel::scope::FeedBoard *PictureBoard() const;
    // A label's text, shortened at a word where it is wider than Width, the whole of
    // it then in the label's accessible description.
    static std::string Fitted(const std::string &Text, int Width);
    static void SetFitted(TLabel *Label, const std::string &Text, int Width);
    void ShowStatus();
    static void SetText(TLabel *Label, const std::string &Text);
    void ShowRowToScreenReaders(unsigned Output);

    std::unique_ptr<bremmel::scope::Session> Source;
    std::string CommandMessage;
    std::string OverlayFault;
    std::optional<bremmel::scope::View> ShownView;
    bremmel::scope::TraceColumns Columns;  // a trace's, kept from one to the next
    std::size_t TimebaseIndex = 3;
    bool TimebaseChosen = false;
    std::size_t TriggerChoice = 0;
    bool FrozenView = false;
    // While frozen: the board and the moment held, replayed at any timebase and trigger.
    std::optional<bremmel::scope::FeedBoard> HeldBoard;
    std::uint64_t HeldPresent = 0;
    std::optional<std::uint32_t> ChosenBoard;
    // The whole texts of the labels, before they are fitted to their column.
    std::array<std::string, bremmel::scope::OutputCount> ProgrammingTexts, MeasuredTexts, MarkTexts;
    std::string BoardText;
    // Why an edge trigger found no edge, for the status line; empty where it found one.
    std::string TriggerNote;
    int Pitch = RowHeight;
    // What the layout was made for: the client size and the texts' widths.
    std::array<int, 4> LaidOutFor{};
    unsigned long RebuildCount = 0;
    std::unique_ptr<bremmel::scope::Overlay> Measured;
    std::array<std::optional<bremmel::scope::OutputWave>, bremmel::scope::OutputCount> MeasuredWaves;
};
