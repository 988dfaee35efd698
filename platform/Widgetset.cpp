#include "Widgetset.h"

#include "NumberFormat.h"

namespace {
std::unique_ptr<TWidgetset> &Installed()
{
    static std::unique_ptr<TWidgetset> Instance;
    return Instance;
}
}  // namespace

TWidgetset *WidgetsetDetail::Current = nullptr;

TWidgetset &WidgetsetDetail::MakeDefault()
{
    static int Argc = 1;
    static char Name[] = "varnock";
    static char *Argv[] = {Name, nullptr};
    InstallWidgetset(CreateWidgetset(Argc, Argv));
    return *Current;
}

void InstallWidgetset(std::unique_ptr<TWidgetset> Instance)
{
    WidgetsetDetail::Current = Instance.get();
    Installed() = std::move(Instance);
    if (WidgetsetDetail::Current) SetDecimalSeparator(WidgetsetDetail::Current->DecimalSeparator());
}
