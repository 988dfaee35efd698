#include "Forms.h"

#include <algorithm>
#include <atomic>

namespace {
bool TerminateRequested = false;
TForm *ApplicationMainForm = nullptr;
std::atomic<int> BeepCount{0};
}  // namespace

TForm::TForm(TForm *Owner) : TControl(TControlKind::Form, nullptr), OwnerForm(Owner)
{
    if (OwnerForm) OwnerForm->OwnedForms.push_back(this);
    CreateHandle();
}

TForm::~TForm()
{
    if (Modal) SetModalResult(TModalResult::Cancel);
    while (!OwnedForms.empty()) delete OwnedForms.back();
    // The controls go while this is still a form, so that they can reach it.
    DestroyChildren();
    if (OwnerForm) std::erase(OwnerForm->OwnedForms, this);
    if (ApplicationMainForm == this) ApplicationMainForm = nullptr;
}

void TForm::SetCaption(TStringView Value)
{
    Title = Value;
    Changed(TProperty::Caption);
}

void TForm::SetMinClientSize(int Width, int Height)
{
    MinWidth = std::max(Width, 0);
    MinHeight = std::max(Height, 0);
    Changed(TProperty::Constraints);
}

void TForm::SetFont(TFont Value)
{
    FontValue = std::move(Value);
    Changed(TProperty::Font);
}

void TForm::Show()
{
    if (Shown) return;
    Shown = true;
    Changed(TProperty::Visible);
}

void TForm::Hide()
{
    if (!Shown) return;
    Shown = false;
    Changed(TProperty::Visible);
}

void TForm::Close()
{
    if (Modal) {
        if (Result == TModalResult::None) SetModalResult(TModalResult::Cancel);
        return;
    }
    Hide();
    if (this == ApplicationMainForm) Widgetset().Quit();
}

TModalResult TForm::ShowModal()
{
    Result = TModalResult::None;
    Modal = true;
    Show();
    Widgetset().RunModal(*this);
    Modal = false;
    Hide();
    return Result;
}

void TForm::SetModalResult(TModalResult Value)
{
    Result = Value;
    if (Result != TModalResult::None && Modal) Widgetset().EndModal(*this);
}

// As in a dialog: Enter clicks the default button, Escape closes a modal window
// the way its frame does.
bool TForm::UserKey(TKey Key)
{
    switch (Key) {
    case TKey::Enter:
        if (!DefaultControl) return false;
        DefaultControl->Click();
        return true;
    case TKey::Escape:
        if (!Modal) return false;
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
}

// The widgetset, and the native application under it, end with the application
// object, after the windows and before the program's static objects.
TApplication::~TApplication()
{
    MainForm.reset();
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
    if (TerminateRequested || !MainForm) return 0;
    MainForm->Show();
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

TString FromSystemCodePage(const char *Text, std::size_t Length)
{
    return Widgetset().FromSystemCodePage({Text, Length});
}
