/*
 * Starts a program as a child process, drives it from outside through its windows, and checks what
 * it did. The child learns from its environment where to write a journal; waits poll a condition
 * against the journal or the windows, and give up on a time limit or when the child ends. Keys are
 * posted to the control that holds the focus, so their effect has to be waited for before it is
 * checked. Free functions read another process's windows, work out track bar moves and compare
 * text on the screen pixel by pixel. Problems with the run itself are thrown as exceptions through
 * Fail, while Checks counts failed expectations and lets the case go on.
 */
#include "Harness.h"

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

// Long enough for a first start of Wine's prefix on a busy machine, and for the
// stall of half a minute once seen under Wine on a fresh machine before a window
// came up; a program that works answers in well under a second.
constexpr ULONGLONG TimeLimitMs = 60000;

// Converts in two calls: the first, given no buffer, returns the length needed. The byte count is
// passed in, so no terminator is counted or written, and empty text gives an empty string.
std::wstring Wide(const std::string &Text)
{
    std::wstring Result(static_cast<std::size_t>(
                            MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0)),
                        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                        static_cast<int>(Result.size()));
    return Result;
}

// Reads the thread's last error, so it has to be called straight after the call that failed.
std::string LastError(const std::string &What)
{
    return What + " failed (error " + std::to_string(GetLastError()) + ")";
}

// These keys share their scan codes with the numeric pad. Press sets the extended bit in the key
// message for them, which is what tells the two apart.
bool IsExtendedKey(UINT Key)
{
    switch (Key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        return true;
    default:
        return false;
    }
}

}  // namespace

void Fail(const std::string &Reason)
{
    // Throws, so no caller goes on after it; the destructors on the way out still run.
    throw std::runtime_error(Reason);
}

std::string Utf8(std::wstring_view Text)
{
    std::string Result(static_cast<std::size_t>(WideCharToMultiByte(
                           CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr)),
                       '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                        static_cast<int>(Result.size()), nullptr, nullptr);
    return Result;
}

std::wstring WindowsPath(const std::string &Path)
{
    // Wine shows the Unix root as drive Z, so "/tmp/a" becomes "Z:/tmp/a". The slashes stay as
    // they are, and a path that does not start with one is only converted to UTF-16.
    return Wide(Path.starts_with('/') ? "Z:" + Path : Path);
}

// --- checks ----------------------------------------------------------------------

void Checks::Expect(bool Ok, const std::string &What)
{
    ++Count;
    if (Ok) {
        std::printf("ok: %s\n", What.c_str());
    } else {
        ++Failed;
        std::printf("FAIL: %s\n", What.c_str());
    }
    // Flushed after each check, so that the lines so far are out even if this process dies or
    // hangs in the next step.
    std::fflush(stdout);
}

int Checks::Report(const std::string &Case) const
{
    if (Failed)
        std::printf("%s: %d of %d checks failed\n", Case.c_str(), Failed, Count);
    else
        std::printf("%s: all %d checks passed\n", Case.c_str(), Count);
    // The result serves as an exit status. A case that made no checks counts as failed too, so one
    // that skips its work cannot pass.
    return Failed || !Count ? 1 : 0;
}

std::string Describe(bool Value)
{
    return Value ? "yes" : "no";
}

std::string Describe(const std::string &Value)
{
    return "\"" + Value + "\"";
}

std::string Describe(const std::wstring &Value)
{
    return "\"" + Utf8(Value) + "\"";
}

std::string Describe(long long Value)
{
    return std::to_string(Value);
}

std::string Describe(int Value)
{
    return std::to_string(Value);
}

std::string Describe(unsigned Value)
{
    return std::to_string(Value);
}

std::string Describe(std::size_t Value)
{
    return std::to_string(Value);
}

std::string Describe(SIZE Value)
{
    return Text(Value);
}

// Gives the corner and then the size, not the far corner: {10, 20, 110, 70} reads "(10, 20) 100 x
// 50".
std::string Text(RECT Rect)
{
    return "(" + std::to_string(Rect.left) + ", " + std::to_string(Rect.top) + ") " +
           std::to_string(Rect.right - Rect.left) + " x " + std::to_string(Rect.bottom - Rect.top);
}

std::string Text(SIZE Size)
{
    return std::to_string(Size.cx) + " x " + std::to_string(Size.cy);
}

bool operator==(SIZE A, SIZE B)
{
    return A.cx == B.cx && A.cy == B.cy;
}

// --- the program -----------------------------------------------------------------

Program::Program(const std::wstring &Exe, const wchar_t *Boards, HANDLE Error)
{
    wchar_t Temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, Temp)) Fail(LastError("GetTempPathW"));
    // The process id keeps harnesses that run side by side apart. Within one process, a second
    // Program fails here while the first one's folder still exists, as CreateDirectoryW refuses an
    // existing name.
    Folder = std::wstring(Temp) + L"varnock-driver-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(Folder.c_str(), nullptr)) Fail(LastError("creating " + Utf8(Folder)));
    JournalPath = Folder + L"\\journal";
    // The child inherits this environment; nothing else of the caller's reaches the
    // library.
    SetEnvironmentVariableW(L"BREMMEL_JOURNAL", JournalPath.c_str());
    // A null value removes the variable, so a null Boards leaves the child without it, whatever
    // this process had set before.
    SetEnvironmentVariableW(L"BREMMEL_BOARDS", Boards);
    SetEnvironmentVariableW(L"BREMMEL_CAPTURE", nullptr);

    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    // Three cases: SystemsChoice leaves the standard handles to the system, a null handle starts
    // the child with no standard error, and another handle becomes its standard error.
    const bool Given = Error != SystemsChoice;
    if (Given) {
        Startup.dwFlags = STARTF_USESTDHANDLES;
        Startup.hStdError = Error;
    }
    // Kept in a string of its own because CreateProcessW may write to the command line buffer. The
    // quotes keep a path with spaces together as one argument.
    std::wstring CommandLine = L"\"" + Exe + L"\"";
    // Handles are inherited only when there is a real one to pass on, and that one must have been
    // made inheritable by the caller.
    if (!CreateProcessW(Exe.c_str(), CommandLine.data(), nullptr, nullptr, Given && Error, 0, nullptr, nullptr,
                        &Startup, &Info))
        Fail(LastError("starting " + Utf8(Exe)));
}

Program::~Program()
{
    if (!Ended) {
        // Termination is only begun by this call. The wait lets the process go first, as the
        // journal it may hold open could otherwise not be removed, nor the folder, which must be
        // empty.
        TerminateProcess(Info.hProcess, 1);
        WaitForSingleObject(Info.hProcess, 5000);
    }
    CloseHandle(Info.hThread);
    CloseHandle(Info.hProcess);
    DeleteFileW(JournalPath.c_str());
    RemoveDirectoryW(Folder.c_str());
}

// Returns false both on time-out and when the program has ended; Ended tells the caller which it
// was. Done is tried at least once, even if the program ended earlier.
bool Program::TryWaitFor(const std::function<bool()> &Done)
{
    const ULONGLONG Until = GetTickCount64() + TimeLimitMs;
    while (!Done()) {
        if (GetTickCount64() > Until) return false;
        // Polls, but wakes at once when the program ends.
        if (!Ended && WaitForSingleObject(Info.hProcess, 2) == WAIT_OBJECT_0) {
            Ended = true;
            // Asked once more, since the program may have met the condition between the last look
            // and its end, for example with a final journal line.
            return Done();
        }
        if (Ended) return false;
    }
    return true;
}

void Program::WaitFor(const std::string &What, const std::function<bool()> &Done)
{
    if (TryWaitFor(Done)) return;
    if (Ended) {
        DWORD Status = 0;
        GetExitCodeProcess(Info.hProcess, &Status);
        Fail("the program ended (exit status " + std::to_string(Status) + ") while waiting for " + What);
    }
    Fail("timed out waiting for " + What + "; " + State());
}

// The callback has to be a plain function pointer, so the lambda captures nothing and gets the
// search through the LPARAM. It returns TRUE to keep the enumeration going through all top-level
// windows.
std::vector<HWND> WindowsOf(DWORD Process)
{
    struct Search {
        DWORD Process;
        std::vector<HWND> Found;
    } S{Process, {}};
    EnumWindows(
        [](HWND Window, LPARAM Data) -> BOOL {
            auto &S = *reinterpret_cast<Search *>(Data);
            DWORD Owner = 0;
            GetWindowThreadProcessId(Window, &Owner);
            if (Owner == S.Process) S.Found.push_back(Window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&S));
    return S.Found;
}

// Describes the program for a time-out message. GetWindowTextW sends no message to a window of
// another process, so this does not block on a program that hangs.
std::string Program::State()
{
    std::string Listing;
    for (const HWND Window : WindowsOf(Info.dwProcessId)) {
        wchar_t Caption[256] = {}, Class[256] = {};
        GetWindowTextW(Window, Caption, 256);
        GetClassNameW(Window, Class, 256);
        Listing += "\n  window " + Utf8(Class) + " \"" + Utf8(Caption) + "\"" +
                   (IsWindowVisible(Window) ? " visible" : " hidden") + (IsWindowEnabled(Window) ? "" : " disabled");
    }
    const std::vector<std::string> &Calls = Journal();
    std::string Text = "the program's top-level windows:" + (Listing.empty() ? std::string(" none") : Listing);
    Text +=
        "\n  " + std::to_string(Calls.size()) + " journal lines" + (Calls.empty() ? "" : ", the last: " + Calls.back());
    return Text;
}

// The caption has to match in full and the window has to be visible. Captions are read into 256
// characters, terminator included, so a longer one never matches.
HWND Program::WaitForWindow(std::wstring_view Caption)
{
    HWND Found = nullptr;
    WaitFor("a window \"" + Utf8(Caption) + "\"", [&] {
        for (const HWND Window : WindowsOf(Info.dwProcessId)) {
            if (!IsWindowVisible(Window)) continue;
            // A top-level window's caption, read without a message, as this one
            // may be going away meanwhile.
            wchar_t Text[256] = {};
            GetWindowTextW(Window, Text, 256);
            if (Caption == Text) {
                Found = Window;
                return true;
            }
        }
        return false;
    });
    return Found;
}

// Reads only what was added since the last call and returns all complete lines so far. The
// reference is to the member itself, so a later call can add to it.
const std::vector<std::string> &Program::Journal()
{
    const HANDLE File =
        CreateFileW(JournalPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file is no error: the program may not have written anything yet.
    if (File == INVALID_HANDLE_VALUE) return Lines;
    LARGE_INTEGER At{};
    At.QuadPart = ReadSoFar;
    SetFilePointerEx(File, At, nullptr, FILE_BEGIN);
    char Buffer[4096];
    DWORD Read = 0;
    while (ReadFile(File, Buffer, sizeof Buffer, &Read, nullptr) && Read > 0) {
        ReadSoFar += Read;
        for (DWORD I = 0; I < Read; ++I) {
            if (Buffer[I] == '\n') {
                // A line counts only once its newline is there. If a read ends after "a\nb", "a"
                // is added and "b" waits in Partial; when "c\n" follows, the next line is "bc".
                Lines.push_back(Partial);
                Partial.clear();
            } else {
                Partial.push_back(Buffer[I]);
            }
        }
    }
    CloseHandle(File);
    return Lines;
}

// Count is the total since the program started, not the number of new lines. Waits for at least
// that many, then fails if there are already more, so an unexpected extra line is reported instead
// of passing unnoticed.
void Program::WaitForJournal(std::size_t Count)
{
    if (!TryWaitFor([&] { return Journal().size() >= Count; }))
        Fail("waited for " + std::to_string(Count) + " journal lines, have " + std::to_string(Lines.size()) +
             (Ended ? " and the program ended" : "") + (Lines.empty() ? "" : "; the last: " + Lines.back()));
    if (Lines.size() > Count)
        Fail("the journal has " + std::to_string(Lines.size()) + " lines, not " + std::to_string(Count) +
             "; the last: " + Lines.back());
}

DWORD Program::WaitForExit()
{
    if (!Ended && WaitForSingleObject(Info.hProcess, static_cast<DWORD>(TimeLimitMs)) != WAIT_OBJECT_0)
        Fail("timed out waiting for the program to end");
    // Tells the destructor not to terminate the process, and later waits not to wait on it.
    Ended = true;
    DWORD Status = 0;
    GetExitCodeProcess(Info.hProcess, &Status);
    // Takes in what the program wrote just before it ended, so that Lines is complete for the
    // caller.
    Journal();
    return Status;
}

void Program::Activate(HWND Window)
{
    // Asked only when needed: activating the active window again takes the focus
    // away and gives it back, after this has looked.
    if (GetForegroundWindow() != Window) SetForegroundWindow(Window);
    WaitFor("a control of " + Utf8(TextOf(Window)) + " to hold the focus", [&] {
        const HWND Focus = Focused();
        // Being in front is not enough: Press needs a control with the focus, so the focus must be
        // on a descendant of the window, not on the window itself.
        return GetForegroundWindow() == Window && Focus && IsChild(Window, Focus);
    });
}

// Asks the child's first thread, as GetFocus would tell only of the calling thread. Null means
// that no window has the focus there or that the query failed.
HWND Program::Focused() const
{
    GUITHREADINFO Thread{};
    Thread.cbSize = sizeof Thread;
    if (!GetGUIThreadInfo(Info.dwThreadId, &Thread)) return nullptr;
    return Thread.hwndFocus;
}

void Program::Press(UINT Key)
{
    HWND Target = nullptr;
    // The assignment inside the condition keeps the window that was found, so the key goes to the
    // very one that passed the test.
    WaitFor("a control to hold the focus for " + KeyName(Key), [&] { return (Target = Focused()) != nullptr; });
    // Bits 0 to 15 hold the repeat count, 16 to 23 the scan code and bit 24 the extended flag.
    // Right, with scan code 0x4D, gives 0x014D0001, and 0xC14D0001 for the release, where the top
    // two bits say that the key was down and is now going up.
    const LPARAM Down = 1 | static_cast<LPARAM>(MapVirtualKeyW(Key, MAPVK_VK_TO_VSC)) << 16 |
                        (IsExtendedKey(Key) ? LPARAM{1} << 24 : 0);
    // Posted, not sent, so the keys pass through the program's message loop like typed ones. The
    // call returns before they are handled.
    if (!PostMessageW(Target, WM_KEYDOWN, Key, Down) || !PostMessageW(Target, WM_KEYUP, Key, Down | 0xC0000000))
        Fail(LastError("posting " + KeyName(Key)));
}

std::string KeyName(UINT Key)
{
    switch (Key) {
    case VK_LEFT:
        return "Left";
    case VK_RIGHT:
        return "Right";
    case VK_UP:
        return "Up";
    case VK_DOWN:
        return "Down";
    case VK_PRIOR:
        return "Page Up";
    case VK_NEXT:
        return "Page Down";
    case VK_HOME:
        return "Home";
    case VK_END:
        return "End";
    case VK_TAB:
        return "Tab";
    case VK_RETURN:
        return "Enter";
    case VK_ESCAPE:
        return "Escape";
    default:
        return "key " + std::to_string(Key);
    }
}

// --- track bar keys --------------------------------------------------------------

int AfterKey(int Position, UINT Key, TrackRange Range)
{
    int To = Position;
    switch (Key) {
    case VK_LEFT:
    case VK_UP:
        To = Position - 1;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        To = Position + 1;
        break;
    case VK_PRIOR:
        To = Position - Range.Page;
        break;
    case VK_NEXT:
        To = Position + Range.Page;
        break;
    case VK_HOME:
        To = Range.Min;
        break;
    case VK_END:
        To = Range.Max;
        break;
    default:
        break;
    }
    return To < Range.Min ? Range.Min : To > Range.Max ? Range.Max : To;
}

// Finds a short key sequence from one position to another. Both must lie within the range, and
// Range.Page must not be zero, as it is divided by.
std::vector<UINT> KeysTo(int From, int To, TrackRange Range)
{
    // Already there, so it goes one step away and back, which still gives the control keys to
    // handle. The first step goes up unless the position is at the maximum, where it would have no
    // effect.
    if (From == To) return To < Range.Max ? std::vector<UINT>{VK_RIGHT, VK_LEFT} : std::vector<UINT>{VK_LEFT, VK_RIGHT};
    std::vector<UINT> Best;
    bool Found = false;
    // Start where it is, or at either end; then whole pages, then single steps,
    // trying the page count short of the target and the one past it.
    const std::pair<int, std::vector<UINT>> Starts[] = {{From, {}}, {Range.Min, {VK_HOME}}, {Range.Max, {VK_END}}};
    for (const auto &[Start, Lead] : Starts) {
        // Home or End would do nothing from that end, and the first start already covers the same
        // moves without the extra key.
        if (!Lead.empty() && Start == From) continue;
        const int Distance = To - Start;
        const int Short = Distance / Range.Page;
        // Going past can be shorter. From 10 to 29 with a page of 10, one page lands on 20 and
        // needs nine steps, ten keys in all; two pages land on 30 and need one step back, three
        // keys.
        for (int Pages : {Short, Short + (Distance > 0 ? 1 : -1)}) {
            const int Landed = Start + Pages * Range.Page;
            // The control would stop at the end of its range instead of landing there, and the
            // steps counted from that point would be wrong.
            if (Landed < Range.Min || Landed > Range.Max) continue;
            std::vector<UINT> Keys = Lead;
            Keys.insert(Keys.end(), static_cast<std::size_t>(Pages < 0 ? -Pages : Pages),
                        Pages < 0 ? VK_PRIOR : VK_NEXT);
            const int Steps = To - Landed;
            Keys.insert(Keys.end(), static_cast<std::size_t>(Steps < 0 ? -Steps : Steps),
                        Steps < 0 ? VK_LEFT : VK_RIGHT);
            // Only a strictly shorter sequence replaces the best, so on a tie the earlier start
            // wins, and one without Home or End is preferred.
            if (!Found || Keys.size() < Best.size()) Best = std::move(Keys);
            Found = true;
        }
    }
    return Best;
}

// --- windows of another process --------------------------------------------------

std::vector<HWND> Children(HWND Parent)
{
    // A new child goes below its elder siblings, so the z-order from the top is the
    // order of creation.
    std::vector<HWND> Result;
    for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        Result.push_back(Child);
    return Result;
}

// Unlike Children, this goes through all levels below the parent, not just the direct children.
std::vector<HWND> Descendants(HWND Parent)
{
    std::vector<HWND> Result;
    EnumChildWindows(
        Parent,
        [](HWND Child, LPARAM Data) -> BOOL {
            reinterpret_cast<std::vector<HWND> *>(Data)->push_back(Child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Result));
    return Result;
}

std::wstring ClassOf(HWND Window)
{
    // Zeroed first, so a window that is already gone yields an empty name.
    wchar_t Name[256] = {};
    GetClassNameW(Window, Name, 256);
    return Name;
}

bool IsClass(HWND Window, std::wstring_view Class)
{
    const std::wstring Name = ClassOf(Window);
    // Window class names do not depend on case, so "BUTTON" and "Button" must match. The ordinal
    // comparison keeps the user's locale out of it.
    return CompareStringOrdinal(Name.data(), static_cast<int>(Name.size()), Class.data(),
                                static_cast<int>(Class.size()), TRUE) == CSTR_EQUAL;
}

std::string ClassList(const std::vector<HWND> &Windows)
{
    std::string List;
    for (HWND Window : Windows) List += (List.empty() ? "" : ", ") + Utf8(ClassOf(Window));
    return "[" + List + "]";
}

std::wstring TextOf(HWND Window)
{
    // WM_GETTEXT, as another process's control keeps its own text.
    DWORD_PTR Length = 0;
    // The time limit of five seconds keeps a program that hangs from blocking the harness with it.
    if (!SendMessageTimeoutW(Window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &Length))
        Fail(LastError("reading a " + Utf8(ClassOf(Window)) + "'s text"));
    // One more than the length, as WM_GETTEXT counts the terminator in the buffer size but not in
    // its result. The resize below drops it again, and whatever else was not filled.
    std::wstring Text(Length + 1, L'\0');
    DWORD_PTR Copied = 0;
    SendMessageTimeoutW(Window, WM_GETTEXT, Text.size(), reinterpret_cast<LPARAM>(Text.data()), SMTO_ABORTIFHUNG, 5000,
                        &Copied);
    Text.resize(Copied);
    return Text;
}

unsigned Dpi(HWND Window)
{
    return GetDpiForWindow(Window);
}

SIZE ClientSize(HWND Window)
{
    RECT Client{};
    GetClientRect(Window, &Client);
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    return {Client.right, Client.bottom};
}

RECT RectIn(HWND Child, HWND Parent)
{
    RECT Rect{};
    GetWindowRect(Child, &Rect);
    // Turns screen coordinates into the parent's client coordinates, taking the rectangle as its
    // two corner points.
    MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT *>(&Rect), 2);
    return Rect;
}

// Scales from 96 dpi edge by edge, with MulDiv rounding to the nearest. A width can therefore
// differ from the scaled width: at 144 dpi, edges 1 and 4 become 2 and 6, a width of 4, while 3
// alone would scale to 5.
RECT Scaled(RECT Rect96, unsigned Dpi)
{
    const int D = static_cast<int>(Dpi);
    return {MulDiv(Rect96.left, D, 96), MulDiv(Rect96.top, D, 96), MulDiv(Rect96.right, D, 96),
            MulDiv(Rect96.bottom, D, 96)};
}

SIZE Scaled(SIZE Size96, unsigned Dpi)
{
    const int D = static_cast<int>(Dpi);
    return {MulDiv(Size96.cx, D, 96), MulDiv(Size96.cy, D, 96)};
}

void ResizeClient(HWND Form, SIZE Client)
{
    // Grows the wanted client area by the frame that the form's styles call for at its own dpi,
    // without a menu. Left and top turn negative, so the outer size is the difference of the
    // edges.
    RECT Outer{0, 0, Client.cx, Client.cy};
    AdjustWindowRectExForDpi(&Outer, static_cast<DWORD>(GetWindowLongPtrW(Form, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(Form, GWL_EXSTYLE)), GetDpiForWindow(Form));
    if (!SetWindowPos(Form, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        Fail(LastError("SetWindowPos"));
}

namespace {

// A negative height asks for the letters' height without the internal leading: 11 pixels at 96
// dpi, 22 at 192. The caller has to delete the font.
HFONT WindowsFont(unsigned Dpi)
{
    return CreateFontW(-MulDiv(11, static_cast<int>(Dpi), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       L"MS Sans Serif");
}

// A 32-bit picture in memory, and the device context it is selected into.
struct Picture {
    HDC Context = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Previous = nullptr;
    // Points into the bitmap's own memory, so it is valid only as long as Bitmap is.
    const std::uint32_t *Pixels = nullptr;
    int Wide = 0, Tall = 0;

    // Sizes are raised to at least 1, since a bitmap with no area cannot be created.
    Picture(int W, int H) : Wide(std::max(W, 1)), Tall(std::max(H, 1))
    {
        Context = CreateCompatibleDC(nullptr);
        BITMAPINFO Info{};
        // The negative height puts the top row first in memory, and 32-bit rows need no padding.
        // At relies on both when it computes Y * Wide + X.
        Info.bmiHeader = {sizeof(BITMAPINFOHEADER), Wide, -Tall, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *Bits = nullptr;
        Bitmap = CreateDIBSection(Context, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
        if (!Bitmap) Fail(LastError("CreateDIBSection"));
        Pixels = static_cast<const std::uint32_t *>(Bits);
        Previous = SelectObject(Context, Bitmap);
    }
    ~Picture()
    {
        // A bitmap cannot be deleted while it is selected into a context, so the previous one goes
        // back first.
        SelectObject(Context, Previous);
        DeleteObject(Bitmap);
        DeleteDC(Context);
    }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    // Masks out the top byte, which holds no colour and may differ between pixels that look the
    // same. The coordinates are not checked.
    std::uint32_t At(int X, int Y) const { return Pixels[static_cast<std::size_t>(Y) * Wide + X] & 0xFFFFFF; }
};

}  // namespace

LONG TextWidth(const std::wstring &Text, unsigned Dpi)
{
    const HDC Context = CreateCompatibleDC(nullptr);
    const HFONT Font = WindowsFont(Dpi);
    const HGDIOBJ Old = SelectObject(Context, Font);
    SIZE Extent{};
    GetTextExtentPoint32W(Context, Text.c_str(), static_cast<int>(Text.size()), &Extent);
    SelectObject(Context, Old);
    DeleteObject(Font);
    DeleteDC(Context);
    return Extent.cx;
}

// Tells whether the text stands somewhere in Area, given in the window's client coordinates, by
// drawing it anew and looking for the same pixels. Font, colours and smoothing must all agree, and
// text that is cut off is not found.
bool ShowsText(HWND Window, const RECT &Area, const std::wstring &Text)
{
    if (Text.empty()) return true;
    // Raised, not activated: the keys still go where they went.
    SetWindowPos(GetAncestor(Window, GA_ROOT), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RECT Client{}, Read{};
    GetClientRect(Window, &Client);
    // Only the part inside the client area can show anything of the window; if none is left, the
    // text cannot be there.
    if (!IntersectRect(&Read, &Area, &Client)) return false;
    Picture Shown(Read.right - Read.left, Read.bottom - Read.top);
    // From the screen: a window of another process gives no pixels back.
    POINT Corner{Read.left, Read.top};
    ClientToScreen(Window, &Corner);
    const HDC Screen = GetDC(nullptr);
    BitBlt(Shown.Context, 0, 0, Shown.Wide, Shown.Tall, Screen, Corner.x, Corner.y, SRCCOPY);
    ReleaseDC(nullptr, Screen);

    const HFONT Font = WindowsFont(Dpi(Window));
    const HDC Measure = CreateCompatibleDC(nullptr);
    const HGDIOBJ Old = SelectObject(Measure, Font);
    SIZE Extent{};
    GetTextExtentPoint32W(Measure, Text.c_str(), static_cast<int>(Text.size()), &Extent);
    SelectObject(Measure, Old);
    DeleteDC(Measure);
    Picture Expected(Extent.cx, Extent.cy);
    const HGDIOBJ Before = SelectObject(Expected.Context, Font);
    const RECT Whole{0, 0, Expected.Wide, Expected.Tall};
    // The drawn text needs the background it is expected to have on the screen, as the search
    // compares the pixels between the letters too.
    FillRect(Expected.Context, &Whole, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(Expected.Context, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(Expected.Context, GetSysColor(COLOR_BTNFACE));
    TextOutW(Expected.Context, 0, 0, Text.c_str(), static_cast<int>(Text.size()));
    // GDI may hold drawing back in a batch. The pixels are read straight from memory below, so the
    // copy from the screen and the text have to be finished first.
    GdiFlush();
    SelectObject(Expected.Context, Before);
    DeleteObject(Font);

    // Only the rows and columns that hold ink: a label no taller than the font's
    // cell (a group caption at 192 dpi) cuts the empty rows below the letters.
    const std::uint32_t Face = Expected.At(0, 0);
    // Starts inside out, so that the first pixel with ink sets all four edges, and Right stays -1
    // if there is none.
    int Left = Expected.Wide, Top = Expected.Tall, Right = -1, Bottom = -1;
    for (int Row = 0; Row < Expected.Tall; ++Row)
        for (int Column = 0; Column < Expected.Wide; ++Column)
            if (Expected.At(Column, Row) != Face) {
                Left = std::min(Left, Column);
                Right = std::max(Right, Column);
                Top = std::min(Top, Row);
                Bottom = std::max(Bottom, Row);
            }
    // Without ink, as for text of nothing but spaces, there is nothing to look for.
    if (Right < 0) return false;
    const int Wide = Right - Left + 1, Tall = Bottom - Top + 1;
    // Tries each place where the ink fits whole. With 100 x 20 pixels shown and ink of 30 x 9, X
    // runs from 0 to 70 and Y from 0 to 11. A place is given up at its first differing pixel.
    for (int Y = 0; Y + Tall <= Shown.Tall; ++Y)
        for (int X = 0; X + Wide <= Shown.Wide; ++X) {
            bool Same = true;
            for (int Row = 0; Same && Row < Tall; ++Row)
                for (int Column = 0; Same && Column < Wide; ++Column)
                    Same = Shown.At(X + Column, Y + Row) == Expected.At(Left + Column, Top + Row);
            if (Same) return true;
        }
    return false;
}
