// Varnock in the browser: the program's windows and the scope's in one page, on the
// board library linked in. The page (index.html) sets the board library's settings
// from its address before this runs; the board publishes its feed in memory under
// the name the scope attaches to.
#include "control/MainUnit.h"
#include "platform/Forms.h"
#include "scope/ScopeWindow.h"
#include "simulator/Simulator.h"
#include "simulator/measured/Overlay.h"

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

namespace {
TScopeForm *PageScope = nullptr;
}

// The page's "Open a capture": the dump the user chose, which the page wrote at Path,
// drawn beneath the scope's outputs with a verdict each, in place of the one before.
// One that cannot be read is said in the page's messages under the file's Name, and
// the one before stays. Returns whether it was taken.
extern "C" EMSCRIPTEN_KEEPALIVE int PageOpenCapture(const char *Path, const char *Name)
{
    if (!PageScope || !Path || !Name) return 0;
    std::string Fault;
    auto Capture = bremmel::measured::MeasuredOverlay::Load(Path, "", Fault);
    if (!Capture) {
        std::fprintf(stderr, "page: %s: %s\n", Name, Fault.c_str());
        return 0;
    }
    PageScope->SetOverlay(std::move(Capture));
    return 1;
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
    PageScope = Scope;
    Application.Run();
    return 0;
}
