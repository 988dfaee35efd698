// Windows, their modal runs, and the application object that owns the event loop.
#pragma once

#include "Controls.h"

#include <memory>
#include <utility>
#include <vector>

enum class TModalResult { None, Ok, Cancel };

struct TFont {
    TString Name;
    int Height = 0;  // in pixels at 96 dpi, as a negative font height gives it
};

// A top-level window. Its bounds are its client area. An owned window (a dialog)
// stays above its owner and is destroyed with it unless it is deleted first.
class TForm : public TControl {
public:
    explicit TForm(TForm *Owner = nullptr);
    ~TForm() override;

    TForm *Owner() const { return OwnerForm; }
    const TString &Caption() const { return Title; }
    void SetCaption(TStringView Value);
    void SetClientSize(int Width, int Height) { SetBounds(Left(), Top(), Width, Height); }
    // The smallest client size the user may resize the window to.
    int MinClientWidth() const { return MinWidth; }
    int MinClientHeight() const { return MinHeight; }
    void SetMinClientSize(int Width, int Height);
    // The design's font; where the face is missing the widgetset substitutes one.
    const TFont &Font() const { return FontValue; }
    void SetFont(TFont Value);
    // Centred on the screen when first shown.
    bool Centred() const { return CentreOnShow; }
    void SetCentred(bool Value) { CentreOnShow = Value; }
    TButton *DefaultButton() const { return DefaultControl; }

    bool Visible() const { return Shown; }
    void Show();
    void Hide();
    // Closes the window as its frame's close button does: a modal run ends with
    // Cancel, the application's main window ends the application.
    void Close();

    // Shows the window and runs events until ModalResult is set or the window is
    // closed, which ends it with Cancel; the other windows take no input meanwhile.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return Result; }
    void SetModalResult(TModalResult Value);
    bool InModalRun() const { return Modal; }

    // The user resized the client area, asked to close the window, or pressed one of
    // the form's keys on it, before the focused control saw it; a key the form acts on
    // is used up (true). Enter and Escape are the dialog keys; the others go to OnKey.
    void UserResized(int Width, int Height) { BoundsChangedByUser(Width, Height); }
    void UserClosed() { Close(); }
    enum class TKey { Enter, Escape, Space, Plus, Minus };
    bool UserKey(TKey Key);

    // A key other than the dialog keys, pressed anywhere on the form; true uses it up.
    std::function<bool(TKey Key)> OnKey;

private:
    friend class TButton;
    TForm *OwnerForm;
    std::vector<TForm *> OwnedForms;
    TString Title;
    TFont FontValue;
    int MinWidth = 0, MinHeight = 0;
    bool CentreOnShow = false;
    bool Shown = false;
    bool Modal = false;
    TModalResult Result = TModalResult::None;
    TButton *DefaultControl = nullptr;
};

// The application object: created first, it creates the main window, runs the event
// loop, and ends it on Terminate.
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
        if (!MainForm) {
            MainForm.reset(Reference);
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
    std::unique_ptr<TForm> MainForm;
};

// The system's default beep. Every beep is counted, so a test can see it.
void MessageBeep();
int MessageBeepCount();

// 8-bit text in the system's code page to the windows' text.
TString FromSystemCodePage(const char *Text, std::size_t Length);
