#include "Beside.h"

#include "Widgetset.h"

#include <algorithm>
#include <array>

namespace {

long long Overlap(const TRect &A, const TRect &B)
{
    const long long Wide = std::max(0, std::min(A.Right(), B.Right()) - std::max(A.Left, B.Left));
    const long long Tall = std::max(0, std::min(A.Bottom(), B.Bottom()) - std::max(A.Top, B.Top));
    return Wide * Tall;
}

// Within [Low, High - Size], or at Low where Size does not fit.
int Clamp(int Value, int Low, int High, int Size)
{
    return std::max(Low, std::min(Value, High - Size));
}

}  // namespace

TRect PlaceBesideFrame(const TRect &Work, const TRect &Other, int Width, int Height, int MinWidth, int MinHeight)
{
    Width = std::min(Width, Work.Width);
    Height = std::min(Height, Work.Height);
    const int Across = Clamp(Other.Top, Work.Top, Work.Bottom(), Height);
    const int Along = Clamp(Other.Left, Work.Left, Work.Right(), Width);
    const int Right = Work.Right() - Other.Right(), Left = Other.Left - Work.Left;
    const int Below = Work.Bottom() - Other.Bottom(), Above = Other.Top - Work.Top;
    // Right and left first, at its size, then below and above; where none holds it,
    // narrower or lower, down to its smallest, in the larger room.
    if (Right >= Width) return {Other.Right(), Across, Width, Height};
    if (Left >= Width) return {Other.Left - Width, Across, Width, Height};
    if (Below >= Height) return {Along, Other.Bottom(), Width, Height};
    if (Above >= Height) return {Along, Other.Top - Height, Width, Height};
    if (std::max(Right, Left) >= MinWidth)
        return Right >= Left ? TRect{Other.Right(), Across, Right, Height} : TRect{Work.Left, Across, Left, Height};
    if (std::max(Below, Above) >= MinHeight)
        return Below >= Above ? TRect{Along, Other.Bottom(), Width, Below} : TRect{Along, Work.Top, Width, Above};
    // No side holds even its smallest: narrowed to its smallest width against the left
    // or right edge, or lowered to its smallest height against the top or bottom one,
    // where that covers the least of the program's window.
    const int Narrow = std::min(MinWidth, Width), Low = std::min(MinHeight, Height);
    const std::array<TRect, 4> Edges{{{std::max(Work.Right() - Narrow, Work.Left), Across, Narrow, Height},
                                      {Work.Left, Across, Narrow, Height},
                                      {Along, std::max(Work.Bottom() - Low, Work.Top), Width, Low},
                                      {Along, Work.Top, Width, Low}}};
    const TRect *Best = &Edges[0];
    for (const TRect &Place : Edges)
        if (Overlap(Place, Other) < Overlap(*Best, Other)) Best = &Place;
    return *Best;
}

bool ShowBeside(TForm &Form, const TRect &Other)
{
    if (!Form.Handle() || !Form.Visible()) return false;
    return Widgetset().PlaceBeside(Form, Other);
}
