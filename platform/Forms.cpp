#include "Forms.h"

#include "NumberFormat.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {
bool TerminateRequested = false;
TForm *ApplicationMainForm = nullptr;
std::atomic<int> BeepCount{0};
}  // namespace

// The members of the controls that need to know their form.
TForm *TControl::Form()
{
    return const_cast<TForm *>(std::as_const(*this).Form());
}

const TForm *TControl::Form() const
{
    const TControl *Control = this;
    while (Control->FParent) Control = Control->FParent;
    return Control->FKind == TControlKind::Form ? static_cast<const TForm *>(Control) : nullptr;
}

// A control added to a form that was shown, whether it shows now or not, gets its
// native control at once.
void TControl::Created()
{
    if (const TForm *OnForm = Form(); OnForm && OnForm != this && OnForm->ShownBefore()) HandleNeeded();
}

TButton::~TButton()
{
    if (TForm *OnForm = Form(); OnForm && OnForm->DefaultButton() == this) OnForm->SetDefaultButton(nullptr);
}

bool TButton::Default() const
{
    const TForm *OnForm = Form();
    return OnForm && OnForm->DefaultButton() == this;
}

void TButton::SetDefault(bool Value)
{
    TForm *OnForm = Form();
    if (!OnForm) return;
    if (Value)
        OnForm->SetDefaultButton(this);
    else if (OnForm->DefaultButton() == this)
        OnForm->SetDefaultButton(nullptr);
}

TForm::TForm(TForm *Owner) : TControl(TControlKind::Form, nullptr), FOwner(Owner)
{
    if (FOwner) FOwner->FOwnedForms.push_back(this);
}

TForm::~TForm()
{
    if (FInModalRun) SetModalResult(TModalResult::Cancel);
    while (!FOwnedForms.empty()) delete FOwnedForms.back();
    // The controls go while this is still a form, so that they can reach it.
    DestroyChildren();
    if (FOwner) std::erase(FOwner->FOwnedForms, this);
    if (ApplicationMainForm == this) ApplicationMainForm = nullptr;
}

void TForm::SetCaption(TStringView Value)
{
    if (FCaption == Value) return;
    FCaption = Value;
    Changed(TProperty::Caption);
}

void TForm::SetMinClientSize(int Width, int Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == FMinClientWidth && Height == FMinClientHeight) return;
    FMinClientWidth = Width;
    FMinClientHeight = Height;
    Changed(TProperty::Constraints);
}

void TForm::SetNarrowMinClientSize(int Width, int Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == FNarrowMinClientWidth && Height == FNarrowMinClientHeight) return;
    FNarrowMinClientWidth = Width;
    FNarrowMinClientHeight = Height;
    Changed(TProperty::Constraints);
}

void TForm::SetFont(TFont Value)
{
    if (Value == FFont) return;
    FFont = std::move(Value);
    Changed(TProperty::Font);
}

void TForm::SetDefaultButton(TButton *Button)
{
    if (Button == FDefaultButton) return;
    TButton *Before = std::exchange(FDefaultButton, Button);
    if (Before) Before->Changed(TProperty::Default);
    if (Button) Button->Changed(TProperty::Default);
}

// The window first, placed, then its controls at their final places, each given what
// it holds; a form being built lays its controls out several times over, and each
// native control made, placed or set costs a round trip to a window server.
void TForm::Show()
{
    if (FVisible) return;
    if (!FShownBefore) {
        FShownBefore = true;
        HandleNeeded();
        if (Handle()) {
            Changed(TProperty::Placement);
            for (TControl *Child : Children()) Child->MakeHandles();
        }
    }
    FVisible = true;
    Changed(TProperty::Visible);
}

void TForm::Hide()
{
    if (!FVisible) return;
    FVisible = false;
    Changed(TProperty::Visible);
}

void TForm::Close()
{
    if (FInModalRun) {
        if (FModalResult == TModalResult::None) SetModalResult(TModalResult::Cancel);
        return;
    }
    Hide();
    if (this == ApplicationMainForm) Widgetset().Quit();
}

TModalResult TForm::ShowModal()
{
    FModalResult = TModalResult::None;
    FInModalRun = true;
    Show();
    Widgetset().RunModal(*this);
    FInModalRun = false;
    Hide();
    return FModalResult;
}

void TForm::SetModalResult(TModalResult Value)
{
    FModalResult = Value;
    if (FModalResult != TModalResult::None && FInModalRun) Widgetset().EndModal(*this);
}

bool TForm::KeyDown(TKey Key, TControl *Focused)
{
    if (Key == TKey::Enter && Focused && Focused->Kind() == TControlKind::Button) {
        static_cast<TButton *>(Focused)->UserClicked();
        return true;
    }
    return UserKey(Key);
}

// As in a dialog: Enter clicks the default button, Escape closes a modal window
// the way its frame does.
bool TForm::UserKey(TKey Key)
{
    switch (Key) {
    case TKey::Enter:
        if (!FDefaultButton) return false;
        FDefaultButton->Click();
        return true;
    case TKey::Escape:
        if (!FInModalRun) return false;
        Close();
        return true;
    case TKey::Space:
    case TKey::Plus:
    case TKey::Minus:
        return OnKey && OnKey(Key);
    }
    return false;
}

TApplication::TApplication(int &Argc, char **Argv)
{
    TerminateRequested = false;
    InstallWidgetset(CreateWidgetset(Argc, Argv));
    SetDecimalSeparator(Widgetset().DecimalSeparator());
}

// The widgetset, and the native application under it, end with the application
// object, after the windows and before the program's static objects.
TApplication::~TApplication()
{
    FMainForm.reset();
    InstallWidgetset(nullptr);
}

void TApplication::SetApplicationId(TStringView Id)
{
    Widgetset().SetApplicationId(Id);
}

void TApplication::SetMainForm(TForm *Form)
{
    ApplicationMainForm = Form;
}

int TApplication::Run()
{
    if (TerminateRequested || !FMainForm) return 0;
    FMainForm->Show();
    Widgetset().Run();
    return 0;
}

void TApplication::Terminate()
{
    TerminateRequested = true;
    Widgetset().Quit();
}

bool TApplication::Terminated()
{
    return TerminateRequested;
}

void MessageBeep()
{
    ++BeepCount;
    Widgetset().Beep();
}

int MessageBeepCount()
{
    return BeepCount;
}
