// Varnock in the browser: the program's windows and the scope's in one page, on the
// board library linked in. The page (index.html) sets the board library's settings
// from its address before this runs; the board publishes its feed in memory under
// the name the scope attaches to.
#include "control/MainUnit.h"
#include "platform/Forms.h"
#include "scope/ScopeWindow.h"
#include "simulator/Simulator.h"

#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <string>

// The page's "Record a capture" box: the board library writes its capture from the
// next programming call on, or stops. Writing it costs the board ten cycles stepped
// and the whole text rewritten at every call, so it is the user's choice, as
// BREMMEL_CAPTURE is on the desktop.
extern "C" EMSCRIPTEN_KEEPALIVE void PageRecordCapture(int On)
{
    bremmel::sim::SetCapture(On ? std::optional<std::string>("/capture.vcd") : std::nullopt);
}

int main(int argc, char *argv[])
{
    TApplication Application(argc, argv);
    Application.SetApplicationId(u"org.varnock.Varnock");
    TMainForm *MainForm = nullptr;
    Application.CreateForm(MainForm);
    // No board chosen in the selection dialog: the program ends, as on the desktop.
    if (TApplication::Terminated()) {
        std::fputs("Varnock: no board was chosen; load the page again to choose one\n", stderr);
        return 0;
    }
    // The control window first, so that the page lays it out first, the scope beside it.
    MainForm->Show();
    TScopeForm *Scope = nullptr;
    Application.CreateForm(Scope, bremmel::scope::Session::Attach("page"));
    Scope->Show();
    Application.Run();
    return 0;
}
