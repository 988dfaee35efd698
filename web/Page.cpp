// Varnock in the browser: the program's windows and the scope's in one page, on the
// board library linked in. The page (index.html) sets the board library's settings
// from its address before this runs; the board publishes its feed in memory under
// the name the scope attaches to.
#include "control/MainUnit.h"
#include "platform/Forms.h"
#include "scope/ScopeWindow.h"

int main(int argc, char *argv[])
{
    TApplication Application(argc, argv);
    Application.SetApplicationId(u"org.varnock.Varnock");
    TMainForm *MainForm = nullptr;
    Application.CreateForm(MainForm);
    // The control window first, so that the page lays it out first, the scope beside it.
    MainForm->Show();
    TScopeForm *Scope = nullptr;
    Application.CreateForm(Scope, bremmel::scope::Session::Attach("page"));
    Scope->Show();
    Application.Run();
    return 0;
}
