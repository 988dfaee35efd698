// The one creation path, driven by a row per kind: a page element is made when the
// toolkit says, under its parent's, given what its control holds, and its user actions
// come back here by the control's number; a timer's interval.
#include "Private.h"

#include "platform/Beside.h"

#include <emscripten.h>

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

template <class Control>
Control *At(int Id, TControlKind Kind)
{
    TControl *Found = ControlAt(Id);
    return Found && Found->Kind() == Kind ? static_cast<Control *>(Found) : nullptr;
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
    for (TProperty Property : CreationProperties(Control.Kind())) PropertyChanged(Control, Property);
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

using namespace WebNative;

// The user's actions, from the page's side, by the control's number.
extern "C" {

EMSCRIPTEN_KEEPALIVE void WebTrackMoved(int Id, int Value)
{
    if (auto *Track = At<TTrackBar>(Id, TControlKind::TrackBar)) Track->UserMoved(Value);
}

// The Windows track bar's keys: 0 a step down (Left, Up), 1 a step up (Right, Down),
// 2 a page down (Page Up), 3 a page up (Page Down), 4 Min (Home), 5 Max (End).
EMSCRIPTEN_KEEPALIVE void WebTrackKey(int Id, int Key)
{
    auto *Track = At<TTrackBar>(Id, TControlKind::TrackBar);
    if (!Track) return;
    const int Now = Track->Position();
    const int Moves[] = {Now - 1,      Now + 1,     Now - Track->PageSize(), Now + Track->PageSize(),
                         Track->Min(), Track->Max()};
    if (Key < 0 || Key >= static_cast<int>(std::size(Moves))) return;
    const int Value = std::clamp(Moves[Key], Track->Min(), Track->Max());
    if (Value == Now) return;
    web_track_value(Id, Value);
    Track->UserMoved(Value);
}

// The wheel over a track bar, Delta in the Windows wheel's units (120 a notch, a
// positive one toward the user): as a Windows track bar, three steps up a notch toward
// the user, three down away from it, one move for the whole of it; parts of a notch
// add up, on the track bar they came to.
EMSCRIPTEN_KEEPALIVE void WebTrackWheel(int Id, int Delta)
{
    constexpr int Notch = 120, StepsPerNotch = 3;
    static int WheelId = 0, Rest = 0;
    auto *Track = At<TTrackBar>(Id, TControlKind::TrackBar);
    if (!Track) return;
    if (std::exchange(WheelId, Id) != Id) Rest = 0;
    Rest += Delta;
    const int Steps = Rest * StepsPerNotch / Notch;
    Rest -= Steps * Notch / StepsPerNotch;
    if (Steps == 0) return;
    const int Now = Track->Position();
    const int Value =
        static_cast<int>(std::clamp(static_cast<long long>(Now) + Steps, static_cast<long long>(Track->Min()),
                                    static_cast<long long>(Track->Max())));
    if (Value == Now) return;
    web_track_value(Id, Value);
    Track->UserMoved(Value);
}

EMSCRIPTEN_KEEPALIVE void WebButtonClicked(int Id)
{
    if (auto *Button = At<TButton>(Id, TControlKind::Button)) Button->UserClicked();
}

EMSCRIPTEN_KEEPALIVE void WebListSelected(int Id, int Row)
{
    auto *Box = At<TListBox>(Id, TControlKind::ListBox);
    if (!Box || Row < 0 || Row >= Box->Count()) return;
    web_list_select(Id, Row);
    Box->UserSelected(Row);
}

EMSCRIPTEN_KEEPALIVE void WebListDoubleClicked(int Id, int Row)
{
    auto *Box = At<TListBox>(Id, TControlKind::ListBox);
    if (!Box || Row < 0 || Row >= Box->Count()) return;
    web_list_select(Id, Row);
    Box->UserDoubleClicked(Row);
}

// A list box's keys: 0 Up, 1 Down, 2 Page Up, 3 Page Down, 4 Home, 5 End; Page is the
// rows it shows.
EMSCRIPTEN_KEEPALIVE void WebListKey(int Id, int Key, int Page)
{
    auto *Box = At<TListBox>(Id, TControlKind::ListBox);
    if (!Box || Box->Count() == 0) return;
    const int Now = Box->ItemIndex();
    const int Last = Box->Count() - 1;
    const int Moves[] = {Now - 1, Now < 0 ? 0 : Now + 1, Now - Page, Now + Page, 0, Last};
    if (Key < 0 || Key >= static_cast<int>(std::size(Moves))) return;
    WebListSelected(Id, std::clamp(Moves[Key], 0, Last));
}

EMSCRIPTEN_KEEPALIVE void WebTimer(int Id)
{
    if (Id > 0 && static_cast<std::size_t>(Id) < Timers.size() && Timers[static_cast<std::size_t>(Id)].Timer)
        Timers[static_cast<std::size_t>(Id)].Timer->UserTimer();
}
}

std::unique_ptr<TWidgetset> CreateWidgetset(int &, char **)
{
    return std::make_unique<WebNative::WebWidgetset>();
}

// A page has no other programs' windows to stand beside.
bool FrameOfProcessWindow(std::int64_t, TRect &)
{
    return false;
}
