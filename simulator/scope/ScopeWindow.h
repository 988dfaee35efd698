// The scope's window: OUT0 to OUT14 of the board a program drives, drawn from its
// feed as fifteen digital traces, and beside each trace labels with the counter's
// programming and what was measured on the output. A timer looks at the feed's
// event count; the picture is worked out and drawn again only when it changes.
#pragma once

#include "Scope.h"
#include "Session.h"
#include "platform/Forms.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class TScopeForm : public TForm {
public:
    // Shows what Session brings; without one, only Message (what was wrong with the
    // command line).
    explicit TScopeForm(std::unique_ptr<bremmel::scope::Session> Session, std::string Message = {});
    ~TScopeForm() override;

    // The rows of the traces, in pixels at 96 dpi.
    static constexpr int ToolbarHeight = 36, RowHeight = 30, StatusHeight = 24, RowsWidth = 500;

    TPanel *Toolbar;
    TButton *ZoomOutButton;
    TLabel *TimebaseLabel;
    TButton *ZoomInButton;
    TButton *PreviousTriggerButton;
    TLabel *TriggerLabel;
    TButton *NextTriggerButton;
    TButton *FreezeButton;
    TPanel *StatusBar;
    TLabel *StatusLabel;
    TPanel *Rows;
    // Per output: the counter's programming, the measurement, and below it where the
    // last reprogramming broke the pattern (empty where it did not).
    std::array<TLabel *, 15> ProgrammingLabels{};
    std::array<TLabel *, 15> MeasuredLabels{};
    std::array<TLabel *, 15> MarkLabels{};
    TPaintBox *Traces;
    TTimer *PollTimer;

    // Event handlers.
    void ZoomOutButtonClick(TObject *Sender);
    void ZoomInButtonClick(TObject *Sender);
    void PreviousTriggerButtonClick(TObject *Sender);
    void NextTriggerButtonClick(TObject *Sender);
    void FreezeButtonClick(TObject *Sender);
    bool FormKey(TForm::TKey Key);
    void PollTimerTimer(TObject *Sender);
    void TracesPaint(TObject *Sender, TCanvas &Canvas);

    // What the window shows now, for tests and benchmarks.
    const std::optional<bremmel::scope::View> &Shown() const { return Picture; }
    std::size_t Timebase() const { return TimebaseIndex; }
    bool Frozen() const { return FrozenView; }
    // How many times the picture was worked out from the feed.
    unsigned long Rebuilds() const { return RebuildCount; }
    // Works the picture out from the feed as it stands, and asks for it to be drawn.
    void Rebuild();

private:
    void SetTimebase(std::size_t Index);
    void SetTrigger(std::size_t Choice);
    // What the status line says: the session's state, or what was wrong.
    std::string StatusText() const;
    void ShowStatus();
    static void SetText(TLabel *Label, const std::string &Text);
    void ShowRowToScreenReaders(unsigned Output);

    std::unique_ptr<bremmel::scope::Session> Source;
    std::string CommandMessage;
    std::optional<bremmel::scope::View> Picture;
    std::size_t TimebaseIndex = 3;
    bool TimebaseChosen = false;
    std::size_t TriggerChoice = 0;
    bool FrozenView = false;
    unsigned long RebuildCount = 0;
    // Timer ticks since the feed last changed: the measurements settle over the next
    // moments of board time, so the picture is worked out again a few times after.
    unsigned TicksSinceChange = 0;
};
