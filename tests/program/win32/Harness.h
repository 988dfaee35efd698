// What the driver needs to act as the program's user from another process: start
// it with the simulated board's environment, find its windows and read its
// controls, press keys, follow its journal, and report what it found.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] void Fail(const std::string &Reason);

std::string Utf8(std::wstring_view Text);
// A Unix path as Wine sees it (its root is drive Z:); a Windows path as it is.
std::wstring WindowsPath(const std::string &Path);

// How a checked value is printed.
std::string Describe(bool Value);
std::string Describe(const std::string &Value);
std::string Describe(const std::wstring &Value);
std::string Describe(long long Value);
std::string Describe(int Value);
std::string Describe(unsigned Value);
std::string Describe(std::size_t Value);
std::string Describe(SIZE Value);
template <class T>
std::string Describe(const T &Values)
{
    std::string Text = "[";
    for (const auto &Value : Values) Text += (Text.size() > 1 ? ", " : "") + Describe(Value);
    return Text + "]";
}
std::string Text(RECT Rect);
std::string Text(SIZE Size);
bool operator==(SIZE A, SIZE B);

// The checks of one case; every failure is printed with its reason.
class Checks {
public:
    void Expect(bool Ok, const std::string &What);
    template <class T>
    void ExpectEqual(const std::string &What, const T &Actual, const T &Expected)
    {
        Expect(Actual == Expected,
               What + ": " + Describe(Actual) + (Actual == Expected ? "" : ", expected " + Describe(Expected)));
    }
    // Prints the summary; the process's exit status.
    int Report(const std::string &Case) const;

private:
    int Count = 0, Failed = 0;
};

// The top-level windows of a process, in the system's order.
std::vector<HWND> WindowsOf(DWORD Process);

// The program under test, started with the simulated library's variables: its
// journal in a folder of its own, and the board list (nullptr: the default board).
class Program {
public:
    // Error: the program's standard error (a handle this process may pass on), none
    // at all (nullptr: as from the Start menu), or, by default, the system's choice.
    static inline const HANDLE SystemsChoice = INVALID_HANDLE_VALUE;
    Program(const std::wstring &Exe, const wchar_t *Boards, HANDLE Error = SystemsChoice);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Waits until Done() holds, failing with What after the time limit or when the
    // program ends first.
    void WaitFor(const std::string &What, const std::function<bool()> &Done);
    bool TryWaitFor(const std::function<bool()> &Done);
    // A visible top-level window of this process with exactly this caption.
    HWND WaitForWindow(std::wstring_view Caption);
    void WaitForJournal(std::size_t Lines);
    // The journal's complete lines so far.
    const std::vector<std::string> &Journal();
    DWORD WaitForExit();
    DWORD Id() const { return Info.dwProcessId; }

    // Makes a window of the program the active one, so that one of its controls
    // holds the focus.
    void Activate(HWND Window);
    HWND Focused() const;
    // One key press (down and up) on the control that has the focus.
    void Press(UINT Key);

private:
    // What the program shows and has called, for a message that a wait ran out.
    std::string State();
    PROCESS_INFORMATION Info{};
    std::wstring Folder, JournalPath;
    std::vector<std::string> Lines;
    std::string Partial;
    LONGLONG ReadSoFar = 0;
    bool Ended = false;
};

std::string KeyName(UINT Key);

// Track bar keys as the native track bar takes them: Left and Up one down, Right
// and Down one up, Page Up a page down, Page Down a page up, Home and End.
struct TrackRange {
    int Min, Max, Page;
};
int AfterKey(int Position, UINT Key, TrackRange Range);
// The shortest run of keys from one position to another in which every key changes
// the position; when they are the same, a step away and back.
std::vector<UINT> KeysTo(int From, int To, TrackRange Range);

// Windows and controls of another process.
std::vector<HWND> Children(HWND Parent);     // direct children, in creation order
std::vector<HWND> Descendants(HWND Parent);  // all of them, depth first
std::wstring ClassOf(HWND Window);
bool IsClass(HWND Window, std::wstring_view Class);
std::string ClassList(const std::vector<HWND> &Windows);
std::wstring TextOf(HWND Window);
unsigned Dpi(HWND Window);
SIZE ClientSize(HWND Window);
// A child's outer rectangle in its parent's client coordinates.
RECT RectIn(HWND Child, HWND Parent);
RECT Scaled(RECT Rect96, unsigned Dpi);
SIZE Scaled(SIZE Size96, unsigned Dpi);
// Resizes a top-level window to a client size, as dragging its frame does.
void ResizeClient(HWND Form, SIZE Client);
// The width of a text in the windows' font ("MS Sans Serif", height -11 at 96 dpi).
LONG TextWidth(const std::wstring &Text, unsigned Dpi);
// Whether a window shows a text where Area (client coordinates) holds it, as its
// labels are drawn: in the windows' font at its dpi, in the window text's colour on
// the button face. What the screen shows is read, the window raised first (not
// activated) so that no other covers it: labels have no windows to ask.
bool ShowsText(HWND Window, const RECT &Area, const std::wstring &Text);
