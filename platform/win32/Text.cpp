// Text between the toolkit and the native windows, and the design's font.
#include "Private.h"

#include <algorithm>

namespace Win32 {

TString ToNativeLines(const TString &Text)
{
    TString Native;
    Native.reserve(Text.size() + Text.size() / 16);
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == u'\n' && (I == 0 || Text[I - 1] != u'\r')) Native.push_back(u'\r');
        Native.push_back(Text[I]);
    }
    return Native;
}

TString FromNativeLines(const TString &Native)
{
    TString Text;
    Text.reserve(Native.size());
    for (std::size_t I = 0; I < Native.size(); ++I)
        if (!(Native[I] == u'\r' && I + 1 < Native.size() && Native[I + 1] == u'\n')) Text.push_back(Native[I]);
    return Text;
}

TString WindowText(HWND Window)
{
    TString Text(static_cast<std::size_t>(GetWindowTextLengthW(Window)), u'\0');
    if (!Text.empty()) {
        const int Got =
            GetWindowTextW(Window, reinterpret_cast<wchar_t *>(Text.data()), static_cast<int>(Text.size() + 1));
        Text.resize(static_cast<std::size_t>(std::max(Got, 0)));
    }
    return Text;
}

// The design's face where the system has it, else one of the same cut that Windows
// and Wine ship; where none is there, the face that stands in is narrowed as TFont
// says, to nine tenths of its average width.
HFONT CreateDesignFont(const TFont &Design, UINT Dpi)
{
    LOGFONTW Font{};
    // The design's height is the character height of a negative font height.
    Font.lfHeight = -Scale(Design.Height, Dpi);
    Font.lfWeight = FW_NORMAL;
    Font.lfCharSet = DEFAULT_CHARSET;
    Font.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    auto Name = [&Font](const wchar_t *Face) { lstrcpynW(Font.lfFaceName, Face, LF_FACESIZE); };
    const wchar_t *const Faces[] = {ToWide(Design.Name), L"Microsoft Sans Serif", L"Tahoma"};
    HDC Screen = GetDC(nullptr);
    HGDIOBJ Previous = GetCurrentObject(Screen, OBJ_FONT);
    HFONT Found = nullptr;
    for (const wchar_t *Face : Faces) {
        Name(Face);
        HFONT Candidate = CreateFontIndirectW(&Font);
        if (!Candidate) continue;
        SelectObject(Screen, Candidate);
        wchar_t Got[LF_FACESIZE] = {};
        GetTextFaceW(Screen, LF_FACESIZE, Got);
        SelectObject(Screen, Previous);
        if (lstrcmpiW(Got, Font.lfFaceName) == 0) {
            Found = Candidate;
            break;
        }
        DeleteObject(Candidate);
    }
    if (!Found) {
        Name(ToWide(Design.Name));
        if (HFONT StandIn = CreateFontIndirectW(&Font)) {
            SelectObject(Screen, StandIn);
            TEXTMETRICW Metrics{};
            GetTextMetricsW(Screen, &Metrics);
            SelectObject(Screen, Previous);
            DeleteObject(StandIn);
            Font.lfWidth = MulDiv(Metrics.tmAveCharWidth, 9, 10);
        }
        Found = CreateFontIndirectW(&Font);
        if (!Found) SayFailed("CreateFontIndirectW");
    }
    ReleaseDC(nullptr, Screen);
    return Found;
}

}  // namespace Win32
