// Windows, their modal runs, and the application object that owns the event loop.
#pragma once

#include "Controls.h"

#include <memory>
#include <utility>
#include <vector>

enum class TModalResult { None, Ok, Cancel };

// The design's font. Its face is a narrow one: where the system lacks it, the
// widgetset gives the face that stands in for it about a tenth less width (the
// nearest its fonts offer), as the sans-serif faces that stand in run about a tenth
// wider, which would clip texts sized for the design's, such as a frequency label's
// "CTR10: 5000000.00 Hz" in its 120 pixels.
struct TFont {
    TString Name;
    int Height = 0;  // in pixels at 96 dpi, as a negative font height gives it
    bool operator==(const TFont &) const = default;
};

// A top-level window. Its bounds are its client area. An owned window (a dialog)
// stays above its owner and is destroyed with it unless it is deleted first. Its
// native window, and its controls', are made when it is first shown.
class TForm : public TControl {
public:
    explicit TForm(TForm *Owner = nullptr);
    ~TForm() override;

    TForm *Owner() const { return FOwner; }
    const TString &Caption() const { return FCaption; }
    void SetCaption(TStringView Value);
    void SetClientSize(int Width, int Height) { SetBounds(Left(), Top(), Width, Height); }
    // The smallest client size the user may resize the window to.
    int MinClientWidth() const { return FMinClientWidth; }
    int MinClientHeight() const { return FMinClientHeight; }
    void SetMinClientSize(int Width, int Height);
    // Where the screen is narrower than the smallest width, a form that has a narrow
    // arrangement of its controls (one below the other) may be as narrow as the screen,
    // down to NarrowMinClientWidth, when it is NarrowMinClientHeight high at least. A
    // widgetset that places the windows itself (the page's) gives it that, rather than
    // a window wider than the screen; the user cannot resize a desktop's window below
    // its smallest width. 0 by 0: the form has none.
    int NarrowMinClientWidth() const { return FNarrowMinClientWidth; }
    int NarrowMinClientHeight() const { return FNarrowMinClientHeight; }
    void SetNarrowMinClientSize(int Width, int Height);
    // The design's font, which the form's controls share.
    const TFont &Font() const { return FFont; }
    void SetFont(TFont Value);
    // At its first show the window takes its client size and, when Centred, stands
    // centred in the work area of its monitor; one larger than the work area takes as
    // much of it as there is, never less than its smallest, centred (Placement).
    bool Centred() const { return FCentred; }
    void SetCentred(bool Value) { FCentred = Value; }
    // The one button of the form that Enter clicks, or null; a new one takes the
    // part from the one before.
    TButton *DefaultButton() const { return FDefaultButton; }
    void SetDefaultButton(TButton *Button);

    bool Visible() const { return FVisible; }
    // The first show makes the native windows of the form and its controls.
    void Show();
    void Hide();
    bool ShownBefore() const { return FShownBefore; }
    // Closes the window as its frame's close button does: a modal run ends with
    // Cancel, the application's main window ends the application.
    void Close();

    // Shows the window and runs events until ModalResult is set or the window is
    // closed, which ends it with Cancel; the other windows take no input meanwhile.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);
    bool InModalRun() const { return FInModalRun; }

    // The user resized the client area, asked to close the window, or pressed one of
    // the form's keys on it, before the focused control saw it; a key the form acts on
    // is used up (true). Enter and Escape are the dialog keys; the others go to OnKey.
    void UserResized(int Width, int Height)
    {
        BoundsChangedByUser(Width, Height);
        if (OnResize) OnResize(this);
    }
    void UserClosed() { Close(); }
    enum class TKey { Enter, Escape, Space, Plus, Minus };
    // What the form does with a key: Enter on a focused button clicks that button,
    // the other keys go to UserKey. A widgetset hands on every such key here, pressed
    // with Focused (or null) in focus, before the focused control sees it; a key used
    // up (true) goes nowhere else, not to the focused control nor to the system's
    // dialog keys.
    bool KeyDown(TKey Key, TControl *Focused);
    // The form's own answer to a key: Enter clicks the default button, Escape closes a
    // modal window, the others go to OnKey where there is one.
    bool UserKey(TKey Key);

    // A key other than the dialog keys, pressed anywhere on the form; true uses it up.
    std::function<bool(TKey Key)> OnKey;
    // The client area took a new size, and its aligned controls were laid out for it.
    TNotifyEvent OnResize;

protected:
    TControl *MadeAfter() const override { return FOwner; }

private:
    TForm *FOwner;
    std::vector<TForm *> FOwnedForms;
    TString FCaption;
    TFont FFont;
    int FMinClientWidth = 0, FMinClientHeight = 0, FNarrowMinClientWidth = 0, FNarrowMinClientHeight = 0;
    bool FCentred = false;
    bool FVisible = false;
    bool FShownBefore = false;
    bool FInModalRun = false;
    TModalResult FModalResult = TModalResult::None;
    TButton *FDefaultButton = nullptr;
};

// The application object: created first, it installs the widgetset and sets the
// number formats' decimal separator to the user's, creates the main window, runs the
// event loop, and ends it on Terminate.
class TApplication {
public:
    TApplication(int &Argc, char **Argv);
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // The id of the program's desktop entry, so that a desktop shows its windows
    // with the entry's name and icon.
    void SetApplicationId(TStringView Id);

    // The form is made with Arguments, if its constructor takes any.
    template <class Form, class... Arguments>
    void CreateForm(Form *&Reference, Arguments &&...With)
    {
        Reference = new Form(std::forward<Arguments>(With)...);
        if (!FMainForm) {
            FMainForm.reset(Reference);
            SetMainForm(Reference);
        }
    }
    // Shows the main window and runs the event loop until the main window is closed
    // or Terminate is called; returns at once when Terminate came first.
    int Run();
    // Ends the event loop; a request made before Run means Run never starts it.
    static void Terminate();
    static bool Terminated();

private:
    static void SetMainForm(TForm *Form);
    std::unique_ptr<TForm> FMainForm;
};

// The system's default beep. Every beep is counted, so a test can see it.
void MessageBeep();
int MessageBeepCount();

// 8-bit text in the system's code page to the windows' text; bytes that are no text
// in it become U+FFFD. The system's own file beside the toolkit defines it.
TString FromSystemCodePage(const char *Text, std::size_t Length);
