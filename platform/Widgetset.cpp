/*
 * Holds the one widgetset in use and answers lookups by TControlKind from constant tables.
 * Installed() owns the object while WidgetsetDetail::Current is a plain pointer to it, which the
 * inline Widgetset() reads; InstallWidgetset sets both, and MakeDefault goes through it, so they
 * name the same object.
 */
#include "Widgetset.h"

#include <iterator>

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
    // Static, because Qt's application object, for one, keeps using the count and the argument
    // pointers as long as it lives.
    static int Argc = 1;
    static char Name[] = "varnock";
    static char *Argv[] = {Name, nullptr};
    InstallWidgetset(CreateWidgetset(Argc, Argv));
    return *Current;
}

void InstallWidgetset(std::unique_ptr<TWidgetset> Instance)
{
    // Read before the move, which leaves Instance empty. Given an empty Instance, Current becomes
    // null and the next Widgetset() makes the default one.
    WidgetsetDetail::Current = Instance.get();
    Installed() = std::move(Instance);
}

std::string_view KindName(TControlKind Kind)
{
    // One a kind, in the order of TControlKind.
    static constexpr std::string_view Names[] = {"Form",    "Panel", "Label",  "TrackBar",
                                                 "ListBox", "Memo",  "Button", "PaintBox"};
    // Checks the count only: two names swapped would still compile.
    static_assert(std::size(Names) == ControlKindCount, "a name for each kind of control");
    return Names[static_cast<int>(Kind)];
}

std::span<const TProperty> CreationProperties(TControlKind Kind)
{
    using P = TProperty;
    static constexpr P Form[] = {P::Caption, P::Font, P::Constraints, P::AccessibleName, P::AccessibleDescription};
    static constexpr P Panel[] = {P::Bevel, P::AccessibleName, P::AccessibleDescription, P::Bounds};
    static constexpr P Label[] = {P::TextLayout, P::AccessibleName, P::AccessibleDescription, P::Caption, P::Bounds};
    static constexpr P TrackBar[] = {
        P::Frequency, P::Range, P::PageSize, P::ThumbLength, P::AccessibleName, P::AccessibleDescription, P::Bounds};
    static constexpr P ListBox[] = {P::ItemHeight, P::Items, P::ItemIndex, P::AccessibleName, P::AccessibleDescription,
                                    P::Bounds};
    static constexpr P Memo[] = {P::WordWrap, P::ScrollBars, P::Text, P::AccessibleName, P::AccessibleDescription,
                                 P::Bounds};
    static constexpr P Button[] = {P::Caption, P::Default, P::AccessibleName, P::AccessibleDescription, P::Bounds};
    static constexpr P PaintBox[] = {P::Color, P::AccessibleName, P::AccessibleDescription, P::Bounds};
    // One row a kind, in the order of TControlKind.
    static constexpr std::span<const P> Kinds[] = {Form, Panel, Label, TrackBar, ListBox, Memo, Button, PaintBox};
    static_assert(std::size(Kinds) == ControlKindCount, "creation properties for each kind of control");
    // The span views static arrays, so it stays valid after the return.
    return Kinds[static_cast<int>(Kind)];
}
