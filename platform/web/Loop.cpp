// The widgetset's life, the page's event loop and modal runs, and the browser's
// services.
#include "Private.h"

#include <emscripten.h>

namespace WebNative {

WebWidgetset::WebWidgetset()
{
    web_init();
}

// The page runs its own event loop: main returns to it and the program lives on in
// its handlers.
void WebWidgetset::Run()
{
    emscripten_exit_with_live_runtime();
}

// A page has no loop of the program's to end; what closed the main form hid it.
void WebWidgetset::Quit() {}

void WebWidgetset::RunModal(TForm &Form)
{
    RunModalLoop(Form);
}

// The modal run looks at the form's result at every turn of the page's loop.
void WebWidgetset::EndModal(TForm &) {}

void WebWidgetset::Beep()
{
    web_beep();
}

TString WebWidgetset::DecimalSeparator()
{
    return TString(1, static_cast<char16_t>(web_decimal_separator()));
}

// A page is shown under its address, not under a desktop entry.
void WebWidgetset::SetApplicationId(TStringView) {}

}  // namespace WebNative
