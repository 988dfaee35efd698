// Linked into the start-up benchmark's own builds of a program, never into Varnock.exe
// itself: once a top-level window has been shown and every window of the program has
// painted itself, the program writes "shown TITLE" (UTF-8) on its standard output and
// ends at once. The benchmark times a program from its launch to that line.
//
// A hook on the messages the program's thread takes from its queue sees each WM_PAINT
// as it is taken. The queue hands out WM_PAINT only when nothing else is waiting, and
// a message posted while one is taken comes out once that paint is done; so when that
// message comes out and no window needs painting any more, the whole window is drawn.
#include <windows.h>

#include <string>

namespace {

// Posted to the thread itself, so no window receives it.
constexpr UINT PaintsDone = WM_APP + 0x51;

HHOOK Hook = nullptr;
bool Posted = false;

// The visible top-level window of this thread, if one is shown yet.
HWND ShownWindow()
{
    HWND Found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND Window, LPARAM Result) -> BOOL {
            if (!IsWindowVisible(Window)) return TRUE;
            *reinterpret_cast<HWND *>(Result) = Window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Found));
    return Found;
}

[[noreturn]] void Report(HWND Window)
{
    std::wstring Title(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    Title.resize(static_cast<std::size_t>(GetWindowTextW(Window, Title.data(), static_cast<int>(Title.size()))));
    std::string Line = "shown ";
    const int Bytes =
        WideCharToMultiByte(CP_UTF8, 0, Title.data(), static_cast<int>(Title.size()), nullptr, 0, nullptr, nullptr);
    std::string Utf8(static_cast<std::size_t>(Bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Title.data(), static_cast<int>(Title.size()), Utf8.data(), Bytes, nullptr, nullptr);
    Line += Utf8 + '\n';
    DWORD Written = 0;
    const BOOL Ok =
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr);
    // At once: nothing the program would do on its way out belongs to its start-up.
    const UINT Status = Ok && Written == Line.size() ? 0 : 1;
    TerminateProcess(GetCurrentProcess(), Status);
    ExitProcess(Status);
}

LRESULT CALLBACK TakenMessage(int Code, WPARAM Removed, LPARAM Parameter)
{
    auto *Message = reinterpret_cast<MSG *>(Parameter);
    if (Code == HC_ACTION && Removed == PM_REMOVE) {
        if (Message->message == WM_PAINT && !Posted && ShownWindow()) {
            Posted = PostThreadMessageW(GetCurrentThreadId(), PaintsDone, 0, 0);
        } else if (Message->message == PaintsDone && !Message->hwnd) {
            Posted = false;
            Message->message = WM_NULL;
            if (!(HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT)) Report(ShownWindow());
        }
    }
    return CallNextHookEx(Hook, Code, Removed, Parameter);
}

// On the main thread, before main runs and before any window is made.
const bool Installed = [] {
    Hook = SetWindowsHookExW(WH_GETMESSAGE, TakenMessage, nullptr, GetCurrentThreadId());
    return Hook != nullptr;
}();

}  // namespace
