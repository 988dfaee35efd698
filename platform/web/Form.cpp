// A form's element and its place in the page, which the widgetset gives as a window
// manager would; its keys, translated for the form; its close button; its modal runs.
#include "Private.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

namespace WebNative {

namespace {

// The top-level forms in the order they were first shown, which is their order in the
// page, each with its designed client size; and the dialogs, centred over the page.
struct PageForm {
    TForm *Form;
    int Width, Height;
    TRect Placed{};  // where the page has its frame and client size now
};
std::vector<PageForm> TopLevel, Dialogs;
// The form whose caption is the page's title: the first top-level form shown.
TForm *TitleForm = nullptr;

std::vector<PageForm> &ListOf(const TForm &Form)
{
    return Form.Owner() ? Dialogs : TopLevel;
}

PageForm *Find(const TForm &Form)
{
    auto &List = ListOf(Form);
    const auto Found = std::find_if(List.begin(), List.end(), [&Form](const PageForm &P) { return P.Form == &Form; });
    return Found == List.end() ? nullptr : &*Found;
}

// Places a form's frame at Left, Top with the client size given, and tells the form of
// a new size, so that its anchors and aligns apply as on the desktop.
void Place(PageForm &Page, int Left, int Top, int Width, int Height)
{
    TForm &Form = *Page.Form;
    if (const TRect Place{Left, Top, Width, Height}; Place != Page.Placed) {
        Page.Placed = Place;
        web_form_place(IdOf(Form), Left, Top, Width, Height);
    }
    if (Width != Form.Width() || Height != Form.Height()) Form.UserResized(Width, Height);
}

// Widths in proportion to the designed ones, none below its smallest, together the
// whole width: a form that its share would take below its smallest gets its smallest,
// and the others share the rest.
std::vector<int> ShareWidth(const std::vector<PageForm *> &Shown, int Width)
{
    std::vector<int> Widths(Shown.size(), 0);
    std::vector<bool> AtLeast(Shown.size(), false);
    for (bool Again = true; Again;) {
        Again = false;
        int Rest = Width;
        long Designed = 0;
        for (std::size_t I = 0; I < Shown.size(); ++I) {
            if (AtLeast[I])
                Rest -= Shown[I]->Form->MinClientWidth();
            else
                Designed += std::max(Shown[I]->Width, 1);
        }
        int Given = 0;
        std::size_t LastShared = Shown.size();
        for (std::size_t I = 0; I < Shown.size(); ++I) {
            if (AtLeast[I]) {
                Widths[I] = Shown[I]->Form->MinClientWidth();
                continue;
            }
            Widths[I] = Designed > 0 ? static_cast<int>(long{Rest} * std::max(Shown[I]->Width, 1) / Designed) : 0;
            Given += Widths[I];
            LastShared = I;
            if (Widths[I] < Shown[I]->Form->MinClientWidth()) {
                AtLeast[I] = true;
                Again = true;
            }
        }
        // What the rounding left goes to the last form that shares.
        if (!Again && LastShared < Shown.size()) Widths[LastShared] += Rest - Given;
    }
    return Widths;
}

void LayOutPage()
{
    const int Width = web_viewport_width(), Height = web_viewport_height();
    std::vector<PageForm *> Shown;
    int LeastWidth = 0;
    for (PageForm &P : TopLevel)
        if (P.Form->Visible()) {
            Shown.push_back(&P);
            LeastWidth += P.Form->MinClientWidth();
        }
    // Side by side where the smallest widths fit, else one below the other, each the
    // whole width; each as tall as the viewport leaves below its title bar, never below
    // its smallest.
    const bool Row = LeastWidth <= Width;
    const std::vector<int> Widths = Row ? ShareWidth(Shown, Width) : std::vector<int>();
    int Left = 0, Top = 0, Bottom = 0;
    for (std::size_t I = 0; I < Shown.size(); ++I) {
        TForm &Form = *Shown[I]->Form;
        // Narrower than its smallest, a form with a narrow arrangement is as wide as the
        // page, down to that arrangement's smallest, and at least as tall as it needs.
        int Narrowest = Form.MinClientWidth(), Shortest = Form.MinClientHeight();
        if (!Row && Width < Narrowest && Form.NarrowMinClientWidth() > 0) {
            Narrowest = std::min(Narrowest, std::max(Width, Form.NarrowMinClientWidth()));
            Shortest = std::max(Shortest, Form.NarrowMinClientHeight());
        }
        const int W = Row ? Widths[I] : std::max(Width, Narrowest);
        const int H = std::max(Height - TitleHeight, Shortest);
        Place(*Shown[I], Left, Top, W, H);
        Bottom = std::max(Bottom, Top + TitleHeight + H);
        if (Row)
            Left += W;
        else
            Top += TitleHeight + H;
    }
    web_desktop_height(Bottom);

    // A dialog at its designed size, cut to the viewport and never below its smallest,
    // centred there; its frame has a one-pixel border.
    const int ViewWidth = web_window_width();
    for (PageForm &P : Dialogs) {
        if (!P.Form->Visible()) continue;
        TForm &Form = *P.Form;
        const int W = std::max(std::min(P.Width, ViewWidth - 2), Form.MinClientWidth());
        const int H = std::max(std::min(P.Height, Height - TitleHeight - 2), Form.MinClientHeight());
        Place(P, std::max((ViewWidth - W - 2) / 2, 0), std::max((Height - H - TitleHeight - 2) / 2, 0), W, H);
    }
}

void ShowTitle()
{
    if (TitleForm) web_document_title(TitleForm->Caption().data(), Length(TitleForm->Caption()));
}

TForm *FormAt(int Id)
{
    TControl *Control = ControlAt(Id);
    return Control && Control->Kind() == TControlKind::Form ? static_cast<TForm *>(Control) : nullptr;
}

}  // namespace

void MakeForm(TControl &Control, int Id, int)
{
    web_make_form(Id, static_cast<TForm &>(Control).Owner() != nullptr, TitleHeight);
}

void ApplyForm(TForm &Form, int Id, TProperty Property)
{
    switch (Property) {
    case TProperty::Placement:
        if (!Find(Form)) ListOf(Form).push_back({&Form, Form.Width(), Form.Height()});
        break;
    case TProperty::Bounds:
        // The program's new size is the form's designed one; the page decides the rest.
        if (PageForm *P = Find(Form)) {
            P->Width = Form.Width();
            P->Height = Form.Height();
            if (Form.Visible()) LayOutPage();
        }
        break;
    case TProperty::Visible: {
        // The first top-level form shown is the program's main window: its caption is
        // the page's title, and the focus starts on it as on a desktop's new window.
        const bool First = Form.Visible() && !Form.Owner() && !TitleForm;
        if (First) {
            TitleForm = &Form;
            ShowTitle();
        }
        if (Form.Visible()) LayOutPage();
        web_form_show(Id, Form.Visible(), Form.InModalRun(), First || Form.Owner());
        if (!Form.Visible()) LayOutPage();
        break;
    }
    case TProperty::Caption:
        web_form_caption(Id, Form.Caption().data(), Length(Form.Caption()));
        if (&Form == TitleForm) ShowTitle();
        break;
    case TProperty::Font:
        if (!Form.Font().Name.empty() && Form.Font().Height > 0)
            web_form_font(Id, Form.Font().Name.data(), Length(Form.Font().Name), Form.Font().Height);
        break;
    case TProperty::Constraints:
        if (Form.Visible()) LayOutPage();
        break;
    default:
        break;
    }
}

void FormDestroyed(TForm &Form)
{
    auto &List = ListOf(Form);
    std::erase_if(List, [&Form](const PageForm &P) { return P.Form == &Form; });
    if (TitleForm == &Form) TitleForm = nullptr;
}

// The page's own event loop runs while the program waits here (ASYNCIFY); the dialog
// is modal in the page meanwhile, so the other forms take no input.
void RunModalLoop(TForm &Form)
{
    while (Form.ModalResult() == TModalResult::None) emscripten_sleep(10);
}

}  // namespace WebNative

using namespace WebNative;

extern "C" {

// One of the form's keys (0 Enter, 1 Escape, 2 Space, 3 Plus, 4 Minus) pressed with the
// control numbered Focused in focus; true when the form used it up.
EMSCRIPTEN_KEEPALIVE int WebFormKey(int Id, int Key, int Focused)
{
    TForm *Form = FormAt(Id);
    if (!Form || Key < 0 || Key > static_cast<int>(TForm::TKey::Minus)) return 0;
    return Form->KeyDown(static_cast<TForm::TKey>(Key), ControlAt(Focused)) ? 1 : 0;
}

// The frame's close button, or the browser's own request to close a dialog.
EMSCRIPTEN_KEEPALIVE void WebFormClosed(int Id)
{
    if (TForm *Form = FormAt(Id)) Form->UserClosed();
}

EMSCRIPTEN_KEEPALIVE void WebViewportChanged()
{
    LayOutPage();
}
}
