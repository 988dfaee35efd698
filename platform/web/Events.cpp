// The user's actions on the controls, from the page's side (widgetset.js) by the
// control's number: each says which of the toolkit's actions or steps it is, and the
// toolkit decides where it takes the control. A number whose control is gone, or is
// of another kind, finds nobody.
#include "Private.h"

#include <emscripten.h>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace WebNative;

namespace {

// The page's key codes of a track bar or list box (widgetset.js's trackKeys and
// listKeys): 0 a line toward the start, 1 a line toward the end, 2 a page toward the
// start, 3 a page toward the end, 4 the start, 5 the end.
constexpr TUserStep KeySteps[] = {TUserStep::Lines(-1), TUserStep::Lines(1), TUserStep::Pages(-1),
                                  TUserStep::Pages(1),  TUserStep::Home(),   TUserStep::End()};

bool IsKeyStep(int Key)
{
    return Key >= 0 && Key < static_cast<int>(std::size(KeySteps));
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void WebTrackMoved(int Id, int Value)
{
    if (auto *Track = ControlAt<TTrackBar>(Id, TControlKind::TrackBar)) Track->UserMoved(Value);
}

// The Windows track bar's keys: 0 a step down (Left, Up), 1 a step up (Right, Down),
// 2 a page down (Page Up), 3 a page up (Page Down), 4 Min (Home), 5 Max (End).
EMSCRIPTEN_KEEPALIVE void WebTrackKey(int Id, int Key)
{
    auto *Track = ControlAt<TTrackBar>(Id, TControlKind::TrackBar);
    if (Track && IsKeyStep(Key)) Track->UserStep(KeySteps[Key]);
}

// A press on the groove beside the thumb, at Point, the position nearest the
// pointer on the thumb's side of it: a page toward it.
EMSCRIPTEN_KEEPALIVE void WebTrackPressed(int Id, int Point)
{
    if (auto *Track = ControlAt<TTrackBar>(Id, TControlKind::TrackBar)) Track->UserStep(TUserStep::PageToward(Point));
}

// The wheel over a track bar, Delta in the Windows wheel's units (120 a notch, a
// positive one toward the user): as a Windows track bar, three steps up a notch toward
// the user, three down away from it, one move for the whole of it; parts of a notch
// add up, on the track bar they came to.
EMSCRIPTEN_KEEPALIVE void WebTrackWheel(int Id, int Delta)
{
    constexpr int Notch = 120, StepsPerNotch = 3;
    static int WheelId = 0, Rest = 0;
    auto *Track = ControlAt<TTrackBar>(Id, TControlKind::TrackBar);
    if (!Track) return;
    if (std::exchange(WheelId, Id) != Id) Rest = 0;
    Rest += Delta;
    const int Steps = Rest * StepsPerNotch / Notch;
    Rest -= Steps * Notch / StepsPerNotch;
    if (Steps != 0) Track->UserStep(TUserStep::Lines(Steps));
}

EMSCRIPTEN_KEEPALIVE void WebButtonClicked(int Id)
{
    if (auto *Button = ControlAt<TButton>(Id, TControlKind::Button)) Button->UserClicked();
}

EMSCRIPTEN_KEEPALIVE void WebListSelected(int Id, int Row)
{
    auto *Box = ControlAt<TListBox>(Id, TControlKind::ListBox);
    if (!Box || Row < 0 || Row >= Box->Count()) return;
    web_list_select(Id, Row);
    Box->UserSelected(Row);
}

EMSCRIPTEN_KEEPALIVE void WebListDoubleClicked(int Id, int Row)
{
    auto *Box = ControlAt<TListBox>(Id, TControlKind::ListBox);
    if (!Box || Row < 0 || Row >= Box->Count()) return;
    web_list_select(Id, Row);
    Box->UserDoubleClicked(Row);
}

// A list box's keys: 0 Up, 1 Down, 2 Page Up, 3 Page Down, 4 Home, 5 End; Page is the
// rows it shows.
EMSCRIPTEN_KEEPALIVE void WebListKey(int Id, int Key, int Page)
{
    auto *Box = ControlAt<TListBox>(Id, TControlKind::ListBox);
    if (Box && IsKeyStep(Key)) Box->UserStep(KeySteps[Key], Page);
}

EMSCRIPTEN_KEEPALIVE void WebTimer(int Id)
{
    if (TTimer *Timer = TimerAt(Id)) Timer->UserTimer();
}
}
