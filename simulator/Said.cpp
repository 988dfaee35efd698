#include "Said.h"

#include <cstdio>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include "Text.h"

#include <thread>
#include <windows.h>
#endif

namespace bremmel {

void Say(const std::string &Line)
{
    const std::string Whole = "bremmel: " + Line + "\n";
    std::fwrite(Whole.data(), 1, Whole.size(), stderr);
    std::fflush(stderr);
#ifdef _WIN32
    OutputDebugStringW(Widened(Whole).c_str());
#endif
    said::Heard(Line);
}

}  // namespace bremmel

namespace bremmel::said {
namespace {

// Lines kept, beyond which the oldest go (the feed holds the last that fit).
constexpr std::size_t KeptLines = 32;

struct Store {
    std::mutex Lock;
    Lines Now;
    std::function<void(const Lines &)> Tell;
    unsigned Listener = 0;
#ifdef _WIN32
    std::wstring Unshown;  // lines for the message box not shown yet
    bool Showing = false;  // a message box is open
#endif
};

Store &Kept()
{
    // Never destroyed: a line may be said while the process ends.
    static Store *const Only = new Store;
    return *Only;
}

#ifdef _WIN32
// Whether what goes to standard error is seen: a console, a file or a pipe.
bool ErrorsSeen()
{
    const HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
    return Error && Error != INVALID_HANDLE_VALUE && GetFileType(Error) != FILE_TYPE_UNKNOWN;
}

// The message box, on a thread of its own: the lines said while it is open are
// shown in the next one, once it is closed.
void ShowUnshown()
{
    Store &S = Kept();
    wchar_t Program[MAX_PATH] = L"";
    const DWORD Length = GetModuleFileNameW(nullptr, Program, MAX_PATH);
    std::wstring Title(Program, Length);
    Title = Title.substr(Title.find_last_of(L"\\/") + 1) + L": the board library";
    for (;;) {
        std::wstring Text;
        {
            const std::lock_guard Hold(S.Lock);
            if (S.Unshown.empty()) {
                S.Showing = false;
                return;
            }
            Text = std::exchange(S.Unshown, {});
        }
        MessageBoxW(nullptr, Text.c_str(), Title.c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TASKMODAL);
    }
}
#endif

}  // namespace

void Heard(const std::string &Line)
{
    Store &S = Kept();
    const std::lock_guard Hold(S.Lock);
    S.Now.Kept.push_back(Line);
    if (S.Now.Kept.size() > KeptLines) S.Now.Kept.erase(S.Now.Kept.begin());
    ++S.Now.Count;
    if (S.Tell) S.Tell(S.Now);
#ifdef _WIN32
    if (ErrorsSeen()) return;
    S.Unshown += (S.Unshown.empty() ? L"" : L"\n\n") + Widened(Line);
    if (!S.Showing) {
        S.Showing = true;
        std::thread(ShowUnshown).detach();
    }
#endif
}

unsigned Listen(std::function<void(const Lines &)> Tell)
{
    Store &S = Kept();
    const std::lock_guard Hold(S.Lock);
    S.Tell = std::move(Tell);
    if (S.Tell) S.Tell(S.Now);
    return ++S.Listener;
}

void Unlisten(unsigned Listener)
{
    Store &S = Kept();
    const std::lock_guard Hold(S.Lock);
    if (S.Listener == Listener) S.Tell = nullptr;
}

}  // namespace bremmel::said
