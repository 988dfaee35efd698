// The properties: each the toolkit changes applied to the element that shows its
// control, from what the control holds, the ones every kind takes here and the rest by
// the kind's own apply.
#include "Private.h"

namespace WebNative {

namespace {

// The tick marks of a track bar: one every Frequency positions across its range.
void ShowTicks(const TTrackBar &Track, int Id)
{
    const int Span = Track.Max() - Track.Min();
    const int Count = Track.Frequency() > 0 && Span > 0 ? Span / Track.Frequency() : 0;
    web_track_ticks(Id, Count, Track.Width());
}

}  // namespace

void WebWidgetset::PropertyChanged(TControl &Control, TProperty Property)
{
    const int Id = IdOf(Control);
    if (!Id) return;
    switch (Property) {
    case TProperty::Bounds:
        if (Control.Kind() != TControlKind::Form) {
            const TRect &B = Control.Bounds();
            web_bounds(Id, B.Left, B.Top, B.Width, B.Height);
        }
        break;
    case TProperty::AccessibleName:
        web_accessible(Id, 0, Control.AccessibleName().data(), Length(Control.AccessibleName()));
        return;
    case TProperty::AccessibleDescription:
        // A new caption of the label that describes the control comes next, and goes
        // to the page with it, once for both (ApplyLabel); a new element is given its
        // own.
        if (const TLabel *By = Control.DescribedBy(); By && IdOf(*By) && !FCreating) return;
        web_accessible(Id, 1, Control.AccessibleDescription().data(), Length(Control.AccessibleDescription()));
        return;
    default:
        break;
    }
    KindOf(Control).Apply(Control, Id, Property);
}

void ApplyPanel(TPanel &Panel, int Id, TProperty Property)
{
    if (Property == TProperty::Bevel) web_panel_bevel(Id, Panel.BevelRaised());
}

void ApplyLabel(TLabel &Label, int Id, TProperty Property)
{
    if (Property == TProperty::TextLayout)
        web_label_layout(Id, static_cast<int>(Label.Alignment()), Label.Layout() == TTextLayout::Center);
    if (Property != TProperty::Caption) return;
    if (const TControl *Described = Label.Describes(); Described && IdOf(*Described))
        web_text_describing(Id, IdOf(*Described), Label.Caption().data(), Length(Label.Caption()));
    else
        web_text(Id, Label.Caption().data(), Length(Label.Caption()));
}

void ApplyTrackBar(TTrackBar &Track, int Id, TProperty Property)
{
    switch (Property) {
    case TProperty::Range:
        web_track_range(Id, Track.Min(), Track.Max(), Track.Position());
        ShowTicks(Track, Id);
        break;
    case TProperty::Position:
        web_track_value(Id, Track.Position());
        break;
    case TProperty::Frequency:
    case TProperty::Bounds:
        ShowTicks(Track, Id);
        break;
    default:
        // The page step is the toolkit's own (TTrackBar::UserStep); the thumb is the browser's.
        break;
    }
}

void ApplyListBox(TListBox &Box, int Id, TProperty Property)
{
    switch (Property) {
    case TProperty::ItemAdded:
        if (!Box.Items().empty()) web_list_add(Id, Box.Items().back().data(), Length(Box.Items().back()));
        break;
    case TProperty::Items:
        web_list_clear(Id);
        for (const TString &Row : Box.Items()) web_list_add(Id, Row.data(), Length(Row));
        web_list_select(Id, Box.ItemIndex());
        break;
    case TProperty::ItemIndex:
        web_list_select(Id, Box.ItemIndex());
        break;
    case TProperty::ItemHeight:
        web_list_row_height(Id, Box.ItemHeight());
        break;
    default:
        break;
    }
}

void ApplyMemo(TMemo &Memo, int Id, TProperty Property)
{
    if (Property == TProperty::Text) web_text(Id, Memo.Text().data(), Length(Memo.Text()));
    if (Property == TProperty::WordWrap || Property == TProperty::ScrollBars)
        web_memo_wrap(Id, Memo.WordWrap(), Memo.VerticalScrollBar());
}

void ApplyButton(TButton &Button, int Id, TProperty Property)
{
    if (Property == TProperty::Caption) web_text(Id, Button.Caption().data(), Length(Button.Caption()));
    if (Property == TProperty::Default) web_button_default(Id, Button.Default());
}

// Every change of the picture is drawn at the next frame, once however many came.
void ApplyPaintBox(TPaintBox &Box, int Id, TProperty Property)
{
    // A new size clears the picture; a move keeps it.
    if (Property == TProperty::Bounds ? web_paint_size(Id, Box.Width(), Box.Height()) != 0
                                      : Property == TProperty::Color || Property == TProperty::Repaint)
        web_paint_invalidate(Id);
}

}  // namespace WebNative
