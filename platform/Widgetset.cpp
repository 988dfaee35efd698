#include "Widgetset.h"

#include "NumberFormat.h"

namespace {
std::unique_ptr<TWidgetset> &Installed()
{
    static std::unique_ptr<TWidgetset> Instance;
    return Instance;
}
}  // namespace

TWidgetset &Widgetset()
{
    if (!Installed()) {
        static int Argc = 1;
        static char Name[] = "varnock";
        static char *Argv[] = {Name, nullptr};
        InstallWidgetset(CreateWidgetset(Argc, Argv));
    }
    return *Installed();
}

void InstallWidgetset(std::unique_ptr<TWidgetset> Instance)
{
    Installed() = std::move(Instance);
    if (Installed()) SetDecimalSeparator(Installed()->DecimalSeparator());
}
