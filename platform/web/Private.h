// What the files of the browser widgetset share: the widgetset's class, a kind's row,
// the control numbers the page's elements are known by, and the page's side
// (widgetset.js), which makes the elements, sets what it is told and hands the user's
// actions back to the exported functions below. Only the widgetset's own files
// include this.
#pragma once

#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <cstdint>

// The page's side (widgetset.js). A control is known there by its number; texts go
// as UTF-16 code units and their count, colours as 0xRRGGBB.
extern "C" {
void web_init();
int web_viewport_width();
int web_viewport_height();
int web_window_width();
void web_desktop_height(int Height);
void web_make_form(int Id, int Dialog, int TitleHeight);
void web_form_caption(int Id, const char16_t *Text, int Length);
void web_document_title(const char16_t *Text, int Length);
int web_form_font(int Id, const char16_t *Face, int Length, int Height);
void web_form_place(int Id, int Left, int Top, int Width, int Height);
void web_form_show(int Id, int Shown, int Modal, int Focus);
void web_destroy(int Id);
void web_bounds(int Id, int Left, int Top, int Width, int Height);
void web_accessible(int Id, int Description, const char16_t *Text, int Length);
void web_text(int Id, const char16_t *Text, int Length);
// A label's text that is also the description of the control Described.
void web_text_describing(int Id, int Described, const char16_t *Text, int Length);
void web_make_panel(int Id, int Parent);
void web_panel_bevel(int Id, int Raised);
void web_make_label(int Id, int Parent);
void web_label_layout(int Id, int Alignment, int Centred);
void web_make_track(int Id, int Parent);
void web_track_range(int Id, int Min, int Max, int Value);
void web_track_value(int Id, int Value);
void web_track_ticks(int Id, int Count, int Width);
void web_make_list(int Id, int Parent);
void web_list_row_height(int Id, int Height);
void web_list_clear(int Id);
void web_list_add(int Id, const char16_t *Text, int Length);
void web_list_select(int Id, int Row);
void web_make_memo(int Id, int Parent);
void web_memo_wrap(int Id, int Wrap, int ScrollBar);
void web_make_button(int Id, int Parent);
void web_button_default(int Id, int Default);
void web_make_paint(int Id, int Parent);
int web_paint_size(int Id, int Width, int Height);
void web_paint_invalidate(int Id);
void web_paint_begin(int Id, std::uint32_t Colour);
void web_paint_end(int Id);
void web_canvas_fill(int X, int Y, int Width, int Height, std::uint32_t Colour);
void web_canvas_polyline(const TPoint *Points, int Count, std::uint32_t Colour);
void web_canvas_text(int X, int Y, const char16_t *Text, int Length, std::uint32_t Colour);
int web_timer_start(int Id, int Interval);
void web_timer_stop(int Native);
void web_beep();
int web_decimal_separator();
}

namespace WebNative {

// A form's title bar above its client area, in CSS pixels.
inline constexpr int TitleHeight = 20;

inline int Length(TStringView Text)
{
    return static_cast<int>(Text.size());
}

// A control's number is its handle; 0 is none.
inline int IdOf(const TControl &Control)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(Control.Handle()));
}
// The control with that number, or null once it is gone (Creation.cpp).
TControl *ControlAt(int Id);
// The control with that number where it is of Kind, else null.
template <class Control>
Control *ControlAt(int Id, TControlKind Kind)
{
    TControl *Found = ControlAt(Id);
    return Found && Found->Kind() == Kind ? static_cast<Control *>(Found) : nullptr;
}
// The timer with that number, or null once it is gone (Creation.cpp).
TTimer *TimerAt(int Id);

// Form.cpp: a form's element, its place in the page, its keys and its modal runs.
void MakeForm(TControl &Control, int Id, int Parent);
void ApplyForm(TForm &Form, int Id, TProperty Property);
void FormDestroyed(TForm &Form);
void RunModalLoop(TForm &Form);

// A kind's row (Creation.cpp): how its element is made, and the apply of the
// properties of its own (Properties.cpp), from its own type.
struct NativeKind {
    void (*Make)(TControl &Control, int Id, int Parent);
    void (*Apply)(TControl &Control, int Id, TProperty Property);
};
template <class Control, void (*Apply)(Control &, int, TProperty)>
void ApplyAs(TControl &Of, int Id, TProperty Property)
{
    Apply(static_cast<Control &>(Of), Id, Property);
}
const NativeKind &KindOf(const TControl &Control);

// Properties.cpp: each kind's own properties.
void ApplyPanel(TPanel &Panel, int Id, TProperty Property);
void ApplyLabel(TLabel &Label, int Id, TProperty Property);
void ApplyTrackBar(TTrackBar &Track, int Id, TProperty Property);
void ApplyListBox(TListBox &Box, int Id, TProperty Property);
void ApplyMemo(TMemo &Memo, int Id, TProperty Property);
void ApplyButton(TButton &Button, int Id, TProperty Property);
void ApplyPaintBox(TPaintBox &Box, int Id, TProperty Property);

class WebWidgetset final : public TWidgetset {
public:
    // Loop.cpp: the page's event loop, modal runs, and the browser's services.
    WebWidgetset();
    void RunModal(TForm &Form) override;
    void EndModal(TForm &Form) override;
    void Run() override;
    void Quit() override;
    void Beep() override;
    TString DecimalSeparator() override;
    void SetApplicationId(TStringView Id) override;

    // Properties.cpp
    void PropertyChanged(TControl &Control, TProperty Property) override;
    // Creation.cpp: the one creation path, and the timers.
    void CreateHandle(TControl &Control) override;
    void DestroyHandle(TControl &Control) override;
    void CreateTimer(TTimer &Timer) override;
    void TimerChanged(TTimer &Timer) override;
    void DestroyTimer(TTimer &Timer) override;

private:
    // Whether the properties applied now are a new element's first.
    bool FCreating = false;
};

}  // namespace WebNative
