// What a paint box's canvas does: its picture, drawn whole on a canvas off the page
// through the toolkit's canvas, then copied onto the page's in one piece.
#include "Private.h"

#include <emscripten.h>

namespace WebNative {

namespace {

std::uint32_t Packed(TColor Color)
{
    return std::uint32_t{Color.R} << 16 | std::uint32_t{Color.G} << 8 | Color.B;
}

// The page's side holds the canvas being drawn while the box paints.
class WebCanvas final : public TCanvas {
public:
    void FillRect(const TRect &Rect, TColor Color) override
    {
        web_canvas_fill(Rect.Left, Rect.Top, Rect.Width, Rect.Height, Packed(Color));
    }
    void Polyline(std::span<const TPoint> Points, TColor Color) override
    {
        if (!Points.empty()) web_canvas_polyline(Points.data(), static_cast<int>(Points.size()), Packed(Color));
    }
    void TextAt(int X, int Y, TStringView Text, TColor Color) override
    {
        web_canvas_text(X, Y, Text.data(), Length(Text), Packed(Color));
    }
};

}  // namespace

}  // namespace WebNative

using namespace WebNative;

// A frame of the page came with the box's picture invalidated.
extern "C" EMSCRIPTEN_KEEPALIVE void WebPaint(int Id)
{
    TControl *Control = ControlAt(Id);
    if (!Control || Control->Kind() != TControlKind::PaintBox) return;
    auto &Box = static_cast<TPaintBox &>(*Control);
    web_paint_begin(Id, Packed(Box.Color()));
    WebCanvas Canvas;
    Box.Paint(Canvas);
    web_paint_end(Id);
}
