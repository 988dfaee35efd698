// The one creation path, driven by a row per kind: a page element is made when the
// toolkit says, under its parent's, given what its control holds, and known by its
// number, by which its user actions come back (Events.cpp); a timer's interval.
#include "Private.h"

#include "platform/Beside.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace WebNative {

namespace {

// The controls by number. A number is never given again, so that whatever the page
// still had queued for a control that is gone (an event, a frame) finds nobody.
std::vector<TControl *> Controls{nullptr};

int NewId(TControl &Control)
{
    Controls.push_back(&Control);
    return static_cast<int>(Controls.size() - 1);
}

void *AsHandle(int Id)
{
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(Id));
}

// A timer is no control: its number is its slot here, and the slot holds the page's
// interval while it runs.
struct TimerSlot {
    TTimer *Timer = nullptr;
    int Native = 0;
};
std::vector<TimerSlot> Timers{TimerSlot{}};

TimerSlot *SlotOf(const TTimer &Timer)
{
    const auto Id = static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(Timer.Handle()));
    return Id > 0 && Id < Timers.size() ? &Timers[Id] : nullptr;
}

}  // namespace

TControl *ControlAt(int Id)
{
    return Id > 0 && static_cast<std::size_t>(Id) < Controls.size() ? Controls[static_cast<std::size_t>(Id)] : nullptr;
}

TTimer *TimerAt(int Id)
{
    return Id > 0 && static_cast<std::size_t>(Id) < Timers.size() ? Timers[static_cast<std::size_t>(Id)].Timer
                                                                  : nullptr;
}

// One row a kind, in the order of TControlKind.
const NativeKind &KindOf(const TControl &Control)
{
    static constexpr NativeKind Kinds[] = {
        {MakeForm, ApplyAs<TForm, ApplyForm>},
        {[](TControl &, int Id, int Parent) { web_make_panel(Id, Parent); }, ApplyAs<TPanel, ApplyPanel>},
        {[](TControl &, int Id, int Parent) { web_make_label(Id, Parent); }, ApplyAs<TLabel, ApplyLabel>},
        {[](TControl &, int Id, int Parent) { web_make_track(Id, Parent); }, ApplyAs<TTrackBar, ApplyTrackBar>},
        {[](TControl &, int Id, int Parent) { web_make_list(Id, Parent); }, ApplyAs<TListBox, ApplyListBox>},
        {[](TControl &, int Id, int Parent) { web_make_memo(Id, Parent); }, ApplyAs<TMemo, ApplyMemo>},
        {[](TControl &, int Id, int Parent) { web_make_button(Id, Parent); }, ApplyAs<TButton, ApplyButton>},
        {[](TControl &, int Id, int Parent) { web_make_paint(Id, Parent); }, ApplyAs<TPaintBox, ApplyPaintBox>},
    };
    static_assert(std::size(Kinds) == ControlKindCount, "one row for each kind of control");
    return Kinds[static_cast<int>(Control.Kind())];
}

void WebWidgetset::CreateHandle(TControl &Control)
{
    const int Parent = Control.Parent() ? IdOf(*Control.Parent()) : 0;
    const int Id = NewId(Control);
    KindOf(Control).Make(Control, Id, Parent);
    Control.SetHandle(AsHandle(Id));
    FCreating = true;
    for (TProperty Property : CreationProperties(Control.Kind())) PropertyChanged(Control, Property);
    FCreating = false;
}

void WebWidgetset::DestroyHandle(TControl &Control)
{
    const int Id = IdOf(Control);
    if (Control.Kind() == TControlKind::Form) FormDestroyed(static_cast<TForm &>(Control));
    web_destroy(Id);
    Control.SetHandle(nullptr);
    Controls[static_cast<std::size_t>(Id)] = nullptr;
}

void WebWidgetset::CreateTimer(TTimer &Timer)
{
    auto Free = std::find_if(Timers.begin() + 1, Timers.end(), [](const TimerSlot &Slot) { return !Slot.Timer; });
    if (Free == Timers.end()) Free = Timers.insert(Timers.end(), TimerSlot{});
    Free->Timer = &Timer;
    Timer.SetHandle(AsHandle(static_cast<int>(Free - Timers.begin())));
    TimerChanged(Timer);
}

void WebWidgetset::TimerChanged(TTimer &Timer)
{
    TimerSlot *Slot = SlotOf(Timer);
    if (!Slot) return;
    if (Slot->Native) web_timer_stop(std::exchange(Slot->Native, 0));
    if (Timer.Enabled() && Timer.Interval() > 0)
        Slot->Native = web_timer_start(static_cast<int>(Slot - Timers.data()), Timer.Interval());
}

void WebWidgetset::DestroyTimer(TTimer &Timer)
{
    if (TimerSlot *Slot = SlotOf(Timer)) {
        if (Slot->Native) web_timer_stop(Slot->Native);
        *Slot = TimerSlot{};
    }
    Timer.SetHandle(nullptr);
}

}  // namespace WebNative

std::unique_ptr<TWidgetset> CreateWidgetset(int &, char **)
{
    return std::make_unique<WebNative::WebWidgetset>();
}

// A page has no other programs' windows to stand beside.
bool FrameOfProcessWindow(std::int64_t, TRect &)
{
    return false;
}
