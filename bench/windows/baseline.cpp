// The start-up baseline: the least a Win32 program does to show a window of fourteen
// labelled track bars at the control window's client size, built the same way as
// the program: the same manifest, the same static runtime, a window class with the
// button face behind it, STATIC labels and msctls_trackbar32 track bars of the
// program's styles in the font "MS Sans Serif" at height -11. It reaches no device.
#include <windows.h>

#include <commctrl.h>

#include <string>

namespace {

constexpr int ClientWidth = 971;
constexpr int ClientHeight = 686;
constexpr int Rows = 14;

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show)
{
    const INITCOMMONCONTROLSEX Classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&Classes);
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = L"BaselineWindow";
    RegisterClassExW(&Class);

    constexpr DWORD Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT Frame{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&Frame, Style, FALSE, 0);
    HWND Window =
        CreateWindowExW(0, Class.lpszClassName, L"Baseline", Style, CW_USEDEFAULT, CW_USEDEFAULT,
                        Frame.right - Frame.left, Frame.bottom - Frame.top, nullptr, nullptr, Instance, nullptr);
    HFONT Font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    constexpr int RowHeight = ClientHeight / Rows;
    for (int Row = 0; Row < Rows; ++Row) {
        const std::wstring Text = L"CTR" + std::to_wstring(Row + 1) + L": 0%";
        HWND Label = CreateWindowExW(0, L"STATIC", Text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 8,
                                     Row * RowHeight + 4, 120, 16, Window, nullptr, Instance, nullptr);
        HWND Track = CreateWindowExW(
            0, TRACKBAR_CLASSW, L"",
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS | TBS_FIXEDLENGTH, 136,
            Row * RowHeight, ClientWidth - 144, RowHeight, Window, nullptr, Instance, nullptr);
        SendMessageW(Label, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        SendMessageW(Track, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        SendMessageW(Track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 200));
        SendMessageW(Track, TBM_SETTICFREQ, 10, 0);
        SendMessageW(Track, TBM_SETTHUMBLENGTH, 20, 0);
    }
    ShowWindow(Window, Show);

    MSG Message;
    while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(Window, &Message)) continue;
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
    DeleteObject(Font);
    return 0;
}
