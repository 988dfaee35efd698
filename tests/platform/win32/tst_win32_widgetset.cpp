// The Win32 widgetset in the process that uses it, under Wine: what the native
// windows are given, and what they report back. Each case is one CTest test:
//   tst_win32_widgetset CASE
#include "platform/Forms.h"
#include "platform/win32/Win32Widgetset.h"

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

int Failures = 0;

#define CHECK(Condition)                                                                                               \
    do {                                                                                                               \
        if (!(Condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #Condition);                               \
            ++Failures;                                                                                                \
        }                                                                                                              \
    } while (false)

#define CHECK_EQ(Actual, Expected)                                                                                     \
    do {                                                                                                               \
        const long long A_ = (Actual), E_ = (Expected);                                                                \
        if (A_ != E_) {                                                                                                \
            std::fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #Actual, A_, E_);           \
            ++Failures;                                                                                                \
        }                                                                                                              \
    } while (false)

// The control's window, made now if its form was not shown yet, as the toolkit makes
// a native control that is needed.
HWND Native(const TControl &Control)
{
    const_cast<TControl &>(Control).HandleNeeded();
    return NativeWindow(Control);
}

RECT ClientOf(HWND Window)
{
    RECT Client{};
    GetClientRect(Window, &Client);
    return Client;
}

// A child's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND Window)
{
    RECT Place{};
    GetWindowRect(Window, &Place);
    MapWindowPoints(nullptr, GetParent(Window), reinterpret_cast<POINT *>(&Place), 2);
    return Place;
}

std::wstring TextOf(HWND Window)
{
    std::wstring Text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
    Text.resize(static_cast<std::size_t>(GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()))));
    return Text;
}

// Runs what is posted to the thread's queue now, the way the program's loop would.
void PumpMessages()
{
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageW(GetAncestor(Message.hwnd, GA_ROOT), &Message)) continue;
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
}

// A small form with what the windows use: a bevelled panel with a border holding a
// label and a track bar, a list and a memo anchored to the right edge.
struct Window {
    TForm *Form = new TForm();
    TPanel *Panel = new TPanel(Form);
    TLabel *Label = new TLabel(Panel);
    TTrackBar *Track = new TTrackBar(Panel);
    TListBox *List = new TListBox(Form);
    TMemo *Memo = new TMemo(Form);
    int Changes = 0;

    Window()
    {
        Form->SetClientSize(300, 200);
        Form->SetFont({u"MS Sans Serif", 11});
        Panel->SetBounds(8, 8, 200, 32);
        Panel->SetBorderWidth(4);
        Label->SetWidth(60);
        Label->SetAlign(TAlign::Left);
        Label->SetCaption(u"CTR1: 0%");
        Track->SetAlign(TAlign::Client);
        Track->SetThumbLength(15);
        Track->SetMax(200);
        Track->SetPageSize(20);
        Track->OnChange = [this](TObject *) { ++Changes; };
        List->SetBounds(8, 48, 120, 100);
        List->SetItemHeight(13);
        Memo->SetBounds(140, 48, 152, 100);
        Memo->SetAnchors({.Left = true, .Top = true, .Right = true, .Bottom = true});
    }
    ~Window() { delete Form; }
};

// Every size follows the window's DPI, at creation and when it changes, before and
// after the user has moved or resized the window, and the user's resize comes back in
// 96-dpi pixels.
void TestDpi()
{
    Window W;
    W.Form->Show();
    const HWND Form = Native(*W.Form);
    const auto Dpi = static_cast<int>(GetDpiForWindow(Form));
    auto Scaled = [&](int Value, int At) { return MulDiv(Value, At, 96); };
    auto CheckControlsAt = [&](int At) {
        const RECT Panel = PlaceOf(Native(*W.Panel));
        CHECK_EQ(Panel.left, Scaled(8, At));
        CHECK_EQ(Panel.right - Panel.left, Scaled(208, At) - Scaled(8, At));
        // The track bar fills the panel inside its bevel and border, beside the label.
        const RECT Track = PlaceOf(Native(*W.Track));
        CHECK_EQ(Track.left, Scaled(65, At));
        CHECK_EQ(Track.top, Scaled(5, At));
        CHECK_EQ(SendMessageW(Native(*W.Track), TBM_GETTHUMBLENGTH, 0, 0), Scaled(15, At));
        CHECK_EQ(SendMessageW(Native(*W.List), LB_GETITEMHEIGHT, 0, 0), Scaled(13, At));
        LOGFONTW Font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Native(*W.Memo), WM_GETFONT, 0, 0)), sizeof Font, &Font);
        CHECK_EQ(Font.lfHeight, -Scaled(11, At));
    };
    auto CheckAt = [&](int At) {
        CHECK_EQ(ClientOf(Form).right, Scaled(300, At));
        CHECK_EQ(ClientOf(Form).bottom, Scaled(200, At));
        CheckControlsAt(At);
    };
    CheckAt(Dpi);
    for (const int At : {192, 144, Dpi}) {
        RECT Suggested{};
        GetWindowRect(Form, &Suggested);
        SendMessageW(Form, WM_DPICHANGED, MAKEWPARAM(At, At), reinterpret_cast<LPARAM>(&Suggested));
        CheckAt(At);
    }

    RECT Suggested{};
    GetWindowRect(Form, &Suggested);
    SendMessageW(Form, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&Suggested));
    // The user drags the frame out to a client of 800 x 500.
    RECT Outer{}, Client = ClientOf(Form);
    GetWindowRect(Form, &Outer);
    SetWindowPos(Form, nullptr, 0, 0, Outer.right - Outer.left + 800 - Client.right,
                 Outer.bottom - Outer.top + 500 - Client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    CHECK_EQ(W.Form->Width(), 400);
    CHECK_EQ(W.Form->Height(), 250);
    // The memo is anchored to the right and bottom edges, so it takes up the growth.
    CHECK_EQ(W.Memo->Width(), 152 + 100);
    CHECK_EQ(PlaceOf(Native(*W.Memo)).right, 2 * (140 + 252));
    // The window is the user's now; moved to a monitor of 96 dpi, its controls take
    // that DPI's sizes all the same.
    GetWindowRect(Form, &Suggested);
    SendMessageW(Form, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&Suggested));
    CheckControlsAt(96);
    CHECK_EQ(PlaceOf(Native(*W.Memo)).right, 140 + 252);
    SendMessageW(Form, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&Suggested));

    // The user cannot make the client smaller than the form's smallest, at this DPI.
    W.Form->SetMinClientSize(150, 120);
    MINMAXINFO Limits{};
    SendMessageW(Form, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Limits));
    GetWindowRect(Form, &Outer);
    Client = ClientOf(Form);
    CHECK_EQ(Limits.ptMinTrackSize.x - (Outer.right - Outer.left - Client.right), 300);
    CHECK_EQ(Limits.ptMinTrackSize.y - (Outer.bottom - Outer.top - Client.bottom), 240);
}

// A window larger than its monitor's work area is cut to it at its first show. Until
// the user moves or resizes it, a new DPI, a theme or the system's metrics fit it
// again, from its designed size; after that, a new DPI takes the rectangle the system
// suggests and a theme leaves the window where the user put it.
void TestRefit()
{
    TForm Form;
    Form.SetClientSize(4000, 3000);
    Form.SetMinClientSize(200, 150);
    Form.Show();
    const HWND Window = Native(Form);
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &Monitor);
    const RECT Work = Monitor.rcWork;
    auto Outer = [&] {
        RECT Now{};
        GetWindowRect(Window, &Now);
        return Now;
    };
    auto CheckFitted = [&](const char *What) {
        const RECT Now = Outer();
        if (Now.left < Work.left || Now.top < Work.top || Now.right > Work.right || Now.bottom > Work.bottom)
            std::fprintf(stderr, "%s: the window at %ld,%ld-%ld,%ld is not inside the work area %ld,%ld-%ld,%ld\n",
                         What, Now.left, Now.top, Now.right, Now.bottom, Work.left, Work.top, Work.right, Work.bottom);
        CHECK(Now.left >= Work.left && Now.top >= Work.top && Now.right <= Work.right && Now.bottom <= Work.bottom);
        // Cut to the work area in both directions, the frame reaches its edges.
        CHECK_EQ(Now.right - Now.left, Work.right - Work.left);
        CHECK_EQ(Now.bottom - Now.top, Work.bottom - Work.top);
    };
    CheckFitted("at its first show");
    const int Dpi = static_cast<int>(GetDpiForWindow(Window));
    for (const int At : {2 * Dpi, Dpi}) {
        // What the system suggests: the window's rectangle grown with the DPI.
        RECT Suggested = Outer();
        Suggested.right = Suggested.left + MulDiv(Suggested.right - Suggested.left, At, Dpi);
        Suggested.bottom = Suggested.top + MulDiv(Suggested.bottom - Suggested.top, At, Dpi);
        SendMessageW(Window, WM_DPICHANGED, MAKEWPARAM(At, At), reinterpret_cast<LPARAM>(&Suggested));
        CheckFitted(At == Dpi ? "back at its first DPI" : "at twice its DPI");
    }
    SendMessageW(Window, WM_THEMECHANGED, 0, 0);
    CheckFitted("after a theme change");

    // The user makes it smaller and moves it: the window is the user's now.
    SetWindowPos(Window, nullptr, Work.left + 10, Work.top + 20, 600, 400, SWP_NOZORDER);
    const RECT Users = Outer(), UsersClient = ClientOf(Window);
    SendMessageW(Window, WM_THEMECHANGED, 0, 0);
    SendMessageW(Window, WM_SETTINGCHANGE, 0, 0);
    const RECT AfterTheme = Outer();
    CHECK(EqualRect(&Users, &AfterTheme));
    // At twice the DPI the user's client is twice as large, where the system suggests.
    RECT Suggested{Users.left, Users.top, Users.left + 1200, Users.top + 800};
    SendMessageW(Window, WM_DPICHANGED, MAKEWPARAM(2 * Dpi, 2 * Dpi), reinterpret_cast<LPARAM>(&Suggested));
    CHECK_EQ(Outer().left, Users.left);
    CHECK_EQ(Outer().top, Users.top);
    CHECK(std::abs(ClientOf(Window).right - 2 * UsersClient.right) <= 2);
    CHECK(std::abs(ClientOf(Window).bottom - 2 * UsersClient.bottom) <= 2);
}

// A window whose smallest size, at its monitor's DPI, does not fit the work area (here
// after a move to a monitor of twice the DPI) is laid out at the largest DPI at which
// it fits: its controls and its font smaller alike, the window within the work area;
// back at a DPI where it fits, at that DPI again.
void TestFittingDpi()
{
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &Monitor);
    const RECT Work = Monitor.rcWork;
    const auto Dpi = static_cast<int>(GetDpiForSystem());
    // Seven tenths of the work area's height at the system's DPI, 1.4 times it at twice.
    const int Smallest = MulDiv(Work.bottom - Work.top, 96, Dpi) * 7 / 10;
    TForm Form;
    auto *Panel = new TPanel(&Form);
    auto *Label = new TLabel(Panel);
    // A label has no window to ask for its font: a button beside it takes the same.
    auto *Button = new TButton(&Form);
    Form.SetClientSize(300, Smallest);
    Form.SetMinClientSize(200, Smallest);
    Form.SetFont({u"MS Sans Serif", 11});
    Panel->SetBounds(0, 0, 100, Smallest);
    Label->SetBounds(0, 0, 80, 20);
    Label->SetCaption(u"CTR1: 0%");
    Button->SetBounds(110, 0, 60, 20);
    Form.Show();
    const HWND Window = Native(Form);
    auto PanelTall = [&] {
        const RECT Place = PlaceOf(Native(*Panel));
        return Place.bottom - Place.top;
    };
    auto FontTall = [&] {
        LOGFONTW Font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Native(*Button), WM_GETFONT, 0, 0)), sizeof Font, &Font);
        return -Font.lfHeight;
    };
    CHECK_EQ(PanelTall(), MulDiv(Smallest, Dpi, 96));
    for (const int At : {2 * Dpi, Dpi}) {
        RECT Suggested{};
        GetWindowRect(Window, &Suggested);
        SendMessageW(Window, WM_DPICHANGED, MAKEWPARAM(At, At), reinterpret_cast<LPARAM>(&Suggested));
        RECT Outer{};
        GetWindowRect(Window, &Outer);
        if (Outer.left < Work.left || Outer.top < Work.top || Outer.right > Work.right || Outer.bottom > Work.bottom)
            std::fprintf(
                stderr, "at %d dpi: the window at %ld,%ld-%ld,%ld is not inside the work area %ld,%ld-%ld,%ld\n", At,
                Outer.left, Outer.top, Outer.right, Outer.bottom, Work.left, Work.top, Work.right, Work.bottom);
        CHECK(Outer.left >= Work.left && Outer.top >= Work.top && Outer.right <= Work.right &&
              Outer.bottom <= Work.bottom);
        CHECK(PanelTall() <= ClientOf(Window).bottom);
        if (At == Dpi) {
            CHECK_EQ(PanelTall(), MulDiv(Smallest, Dpi, 96));
            CHECK_EQ(FontTall(), MulDiv(11, Dpi, 96));
        } else {
            // Between the two: smaller than at twice the DPI, no smaller than at once.
            CHECK(PanelTall() < MulDiv(Smallest, At, 96) && PanelTall() > MulDiv(Smallest, Dpi, 96));
            CHECK(FontTall() < MulDiv(11, At, 96) && FontTall() >= MulDiv(11, Dpi, 96));
        }
    }
}

// A track bar's own keys move it as the toolkit says, and each key raises OnChange
// once, though the native control reports a move twice; a key that moves nothing
// raises none.
void TestTrackBarKeys()
{
    struct Step {
        const char *Key;
        WPARAM VirtualKey;
        int Position;
    };
    const Step Steps[] = {
        {"Left at Min", VK_LEFT, 0}, {"Right", VK_RIGHT, 1},          {"Down", VK_DOWN, 2}, {"Up", VK_UP, 1},
        {"Page Down", VK_NEXT, 21},  {"Page Up", VK_PRIOR, 1},        {"End", VK_END, 200}, {"End at Max", VK_END, 200},
        {"Home", VK_HOME, 0},        {"Page Up at Min", VK_PRIOR, 0},
    };
    Window W;
    const HWND Track = Native(*W.Track);
    for (const Step &S : Steps) {
        const int Before = W.Track->Position(), ChangesBefore = W.Changes;
        SendMessageW(Track, WM_KEYDOWN, S.VirtualKey, 0);
        SendMessageW(Track, WM_KEYUP, S.VirtualKey, 0);
        if (W.Track->Position() != S.Position) std::fprintf(stderr, "after %s:\n", S.Key);
        CHECK_EQ(W.Track->Position(), S.Position);
        CHECK_EQ(W.Changes - ChangesBefore, S.Position != Before ? 1 : 0);
    }
    // The program's moves reach the native control and are not reported back.
    const int ChangesBefore = W.Changes;
    W.Track->SetPosition(150);
    CHECK_EQ(SendMessageW(Track, TBM_GETPOS, 0, 0), 150);
    W.Track->SetMax(100);
    CHECK_EQ(SendMessageW(Track, TBM_GETPOS, 0, 0), 100);
    CHECK_EQ(SendMessageW(Track, TBM_GETRANGEMAX, 0, 0), 100);
    CHECK_EQ(W.Changes - ChangesBefore, 2);
}

// A memo's lines are joined by '\n' in the toolkit and by "\r\n" in the edit
// control; the user's typing comes back, the program's own text does not, and Tab
// is the dialog's, not a character of the text. A control added later is made at once.
void TestMemo()
{
    Window W;
    W.Form->Show();
    const HWND Memo = Native(*W.Memo);
    W.Memo->SetLines({u"first", u"second"});
    CHECK(TextOf(Memo) == L"first\r\nsecond");
    SendMessageW(Memo, EM_SETSEL, 5, 5);
    SendMessageW(Memo, WM_CHAR, L'!', 0);
    CHECK(W.Memo->Text() == u"first!\nsecond");
    SendMessageW(Memo, WM_CHAR, L'\t', 0);
    CHECK(W.Memo->Text() == u"first!\nsecond");
    // A new scroll bar makes the edit control again, with its text and place.
    W.Memo->SetVerticalScrollBar(true);
    const HWND Remade = Native(*W.Memo);
    CHECK(GetWindowLongPtrW(Remade, GWL_STYLE) & WS_VSCROLL);
    CHECK(TextOf(Remade) == L"first!\r\nsecond");
    CHECK_EQ(PlaceOf(Remade).left, MulDiv(140, static_cast<int>(GetDpiForWindow(Remade)), 96));
    CHECK(GetWindow(Remade, GW_HWNDPREV) == Native(*W.List));
    // A control added to a form on the screen has its window at once, last in the tab
    // order, with what it was given.
    auto *Late = new TButton(W.Form);
    Late->SetCaption(u"Late");
    const HWND LateWindow = NativeWindow(*Late);
    CHECK(LateWindow != nullptr);
    CHECK(GetParent(LateWindow) == Native(*W.Form));
    CHECK(IsWindowVisible(LateWindow));
    CHECK(TextOf(LateWindow) == L"Late");
    CHECK(GetWindow(LateWindow, GW_HWNDPREV) == Remade);
}

// A list box scrolls sideways exactly as far as its longest row reaches, and
// reports the user's selection.
void TestListBox()
{
    Window W;
    const HWND List = Native(*W.List);
    const TString Long = u"5: a board with a name far longer than the list is wide";
    W.List->AddItem(u"0: short");
    W.List->AddItem(Long);
    W.List->AddItem(u"7: short again");
    CHECK_EQ(SendMessageW(List, LB_GETCOUNT, 0, 0), 3);
    // The long row's extent in the list's font of the moment.
    auto LongExtent = [&] {
        HDC Context = GetDC(List);
        SelectObject(Context, reinterpret_cast<HFONT>(SendMessageW(List, WM_GETFONT, 0, 0)));
        SIZE Extent{};
        GetTextExtentPoint32W(Context, reinterpret_cast<const wchar_t *>(Long.c_str()), static_cast<int>(Long.size()),
                              &Extent);
        ReleaseDC(List, Context);
        return Extent.cx;
    };
    const LONG Extent = LongExtent();
    CHECK(Extent > ClientOf(List).right);
    CHECK_EQ(SendMessageW(List, LB_GETHORIZONTALEXTENT, 0, 0), Extent);
    // At a new DPI the font is another, and so is the row's extent.
    RECT Suggested{};
    GetWindowRect(Native(*W.Form), &Suggested);
    SendMessageW(Native(*W.Form), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&Suggested));
    CHECK(LongExtent() > Extent);
    CHECK_EQ(SendMessageW(List, LB_GETHORIZONTALEXTENT, 0, 0), LongExtent());

    W.List->SetItemIndex(0);
    CHECK_EQ(SendMessageW(List, LB_GETCURSEL, 0, 0), 0);
    SendMessageW(List, WM_KEYDOWN, VK_DOWN, 0);
    CHECK_EQ(W.List->ItemIndex(), 1);

    W.List->Clear();
    CHECK_EQ(SendMessageW(List, LB_GETCOUNT, 0, 0), 0);
    CHECK_EQ(SendMessageW(List, LB_GETCURSEL, 0, 0), LB_ERR);
    CHECK_EQ(SendMessageW(List, LB_GETHORIZONTALEXTENT, 0, 0), 0);
}

// The dialog keys' commands (IDOK, IDCANCEL) the system's dialog manager sends a
// window, counted while a hook is in place: a key the form used up never reaches it.
int DialogCommands = 0;
LRESULT CALLBACK CountDialogCommands(int Code, WPARAM WParam, LPARAM LParam)
{
    const auto *Sent = reinterpret_cast<const CWPSTRUCT *>(LParam);
    if (Code == HC_ACTION && Sent->message == WM_COMMAND && Sent->lParam == 0 &&
        (LOWORD(Sent->wParam) == IDOK || LOWORD(Sent->wParam) == IDCANCEL))
        ++DialogCommands;
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}

// A modal run: its owner takes no input meanwhile and is enabled again after it;
// Enter clicks the focused button, or else the default button, once, and is handed
// on to the dialog manager no more than Escape is; Escape and the frame's close
// button end it with Cancel.
void TestModal()
{
    struct Case {
        const char *Name;
        UINT Message;
        WPARAM Key;
        int FocusOn;  // 0: the default button, 1: the other button, 2: the memo, 3: the list box
        TModalResult Result;
        int Clicks, OtherClicks;
    };
    const Case Cases[] = {
        {"Enter on the default button", WM_KEYDOWN, VK_RETURN, 0, TModalResult::Ok, 1, 0},
        {"Enter on another button", WM_KEYDOWN, VK_RETURN, 1, TModalResult::Cancel, 0, 1},
        {"Enter in the memo", WM_KEYDOWN, VK_RETURN, 2, TModalResult::Ok, 1, 0},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, 1, TModalResult::Cancel, 0, 0},
        {"Escape in the memo", WM_KEYDOWN, VK_ESCAPE, 2, TModalResult::Cancel, 0, 0},
        {"Enter on the list box", WM_KEYDOWN, VK_RETURN, 3, TModalResult::Ok, 1, 0},
        {"Escape on the list box", WM_KEYDOWN, VK_ESCAPE, 3, TModalResult::Cancel, 0, 0},
        {"the frame's close button", WM_CLOSE, 0, 0, TModalResult::Cancel, 0, 0},
    };
    for (const Case &C : Cases) {
        const int FailuresBefore = Failures;
        // Hidden, as the control window is while the start-up's dialog runs.
        TForm Owner;
        Owner.SetClientSize(200, 100);
        auto *Dialog = new TForm(&Owner);
        Dialog->SetClientSize(200, 100);
        auto *Go = new TButton(Dialog);
        Go->SetBounds(8, 8, 73, 25);
        Go->SetDefault(true);
        auto *Other = new TButton(Dialog);
        Other->SetBounds(8, 40, 73, 25);
        auto *Memo = new TMemo(Dialog);
        Memo->SetBounds(100, 8, 90, 40);
        auto *List = new TListBox(Dialog);
        List->SetBounds(100, 52, 90, 40);
        List->AddItem(u"2: Bench meter");
        List->SetItemIndex(0);
        int Clicks = 0, OtherClicks = 0;
        Other->OnClick = [&](TObject *) {
            ++OtherClicks;
            Dialog->SetModalResult(TModalResult::Cancel);
        };
        bool OwnerDisabled = false;
        Go->OnClick = [&](TObject *) {
            ++Clicks;
            OwnerDisabled = !IsWindowEnabled(Native(Owner));
            Dialog->SetModalResult(TModalResult::Ok);
        };
        const HWND Focus = C.FocusOn == 0   ? Native(*Go)
                           : C.FocusOn == 1 ? Native(*Other)
                           : C.FocusOn == 2 ? Native(*Memo)
                                            : Native(*List);
        // The key comes once the run's own loop is running.
        struct Pending {
            HWND Focus, Dialog;
            UINT Message;
            WPARAM Key;
        };
        static Pending Next;
        Next = {Focus, Native(*Dialog), C.Message, C.Key};
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR Id, DWORD) {
            KillTimer(nullptr, Id);
            SetFocus(Next.Focus);
            if (Next.Message == WM_CLOSE)
                PostMessageW(Next.Dialog, WM_CLOSE, 0, 0);
            else
                PostMessageW(Next.Focus, Next.Message, Next.Key, 0);
        });
        DialogCommands = 0;
        HHOOK Hook = SetWindowsHookExW(WH_CALLWNDPROC, CountDialogCommands, nullptr, GetCurrentThreadId());
        CHECK(Hook != nullptr);
        const TModalResult Result = Dialog->ShowModal();
        if (Hook) UnhookWindowsHookEx(Hook);
        CHECK(Result == C.Result);
        CHECK_EQ(DialogCommands, 0);
        CHECK_EQ(Clicks, C.Clicks);
        CHECK_EQ(OtherClicks, C.OtherClicks);
        if (C.Clicks > 0) CHECK(OwnerDisabled);
        CHECK(IsWindowEnabled(Native(Owner)));
        CHECK(!IsWindowVisible(Native(*Dialog)));
        if (C.Message == WM_CLOSE) CHECK(IsWindow(Native(*Dialog)));
        delete Dialog;
        PumpMessages();
        if (Failures != FailuresBefore) std::fprintf(stderr, "in the case: %s\n", C.Name);
    }
}

// A paint box's picture, drawn into a bitmap the way the screen gets it, read back
// pixel by pixel at 96 and 192 dpi; the background is never erased apart from the
// picture, and it is painted once for any number of invalidations, and only then.
void TestPaintBox()
{
    constexpr TColor Grey{40, 40, 40}, Red{220, 0, 0}, Green{0, 200, 0}, Black{0, 0, 0};
    TForm Form;
    Form.SetClientSize(120, 80);
    Form.SetFont({u"MS Sans Serif", 11});
    auto *Box = new TPaintBox(&Form);
    Box->SetBounds(10, 10, 100, 60);
    Box->SetColor(Grey);
    int Paints = 0;
    Box->OnPaint = [&](TObject *, TCanvas &Canvas) {
        ++Paints;
        Canvas.FillRect({5, 5, 10, 10}, Red);
        const TPoint Step[] = {{20, 40}, {40, 40}, {40, 20}, {60, 20}};
        Canvas.Polyline(Step, Green);
        Canvas.TextAt(62, 30, u"OUT3", Black);
    };
    Form.Show();
    PumpMessages();
    const HWND Window = Native(*Box);
    auto Picture = [&](auto &&Check) {
        const RECT Client = ClientOf(Window);
        HDC Screen = GetDC(Window);
        HDC Memory = CreateCompatibleDC(Screen);
        HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Client.right, Client.bottom);
        HGDIOBJ Old = SelectObject(Memory, Bitmap);
        SendMessageW(Window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
        Check(Memory, Client);
        // Erasing leaves the bitmap as it was: the paint box fills it in one piece.
        const COLORREF Before = GetPixel(Memory, 1, 1);
        CHECK(SendMessageW(Window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(Memory), 0) != 0);
        CHECK(GetPixel(Memory, 1, 1) == Before);
        SelectObject(Memory, Old);
        DeleteObject(Bitmap);
        DeleteDC(Memory);
        ReleaseDC(Window, Screen);
    };
    for (const int Dpi : {96, 192}) {
        if (Dpi != 96) {
            RECT Suggested{};
            GetWindowRect(Native(Form), &Suggested);
            SendMessageW(Native(Form), WM_DPICHANGED, MAKEWPARAM(Dpi, Dpi), reinterpret_cast<LPARAM>(&Suggested));
        }
        auto At = [Dpi](int Value) { return MulDiv(Value, Dpi, 96); };
        Picture([&](HDC Memory, const RECT &Client) {
            CHECK_EQ(Client.right, At(100));
            auto Is = [&](int X, int Y, TColor Color) {
                return GetPixel(Memory, At(X), At(Y)) == RGB(Color.R, Color.G, Color.B);
            };
            CHECK(Is(0, 0, Grey));
            CHECK(Is(5, 5, Red));
            CHECK(Is(14, 14, Red));
            CHECK(Is(15, 15, Grey));
            // The line takes in its corners and both its ends.
            CHECK(Is(20, 40, Green));
            CHECK(Is(30, 40, Green));
            CHECK(Is(40, 40, Green));
            CHECK(Is(40, 30, Green));
            CHECK(Is(60, 20, Green));
            CHECK(Is(30, 38, Grey));
            bool Dark = false;
            for (int X = At(62); X < Client.right; ++X)
                for (int Y = At(30); Y < At(50); ++Y) Dark = Dark || GetPixel(Memory, X, Y) == RGB(0, 0, 0);
            CHECK(Dark);
        });
    }
    UpdateWindow(Window);
    PumpMessages();
    const int Shown = Paints;
    Sleep(100);
    PumpMessages();
    CHECK_EQ(Paints, Shown);
    Box->Invalidate();
    Box->Invalidate();
    Box->Invalidate();
    UpdateWindow(Window);
    PumpMessages();
    CHECK_EQ(Paints, Shown + 1);
}

// A timer ticks while enabled, on a form that was never shown, and not once after it
// is stopped; a new interval takes effect.
void TestTimer()
{
    TForm Form;
    auto *Timer = new TTimer(&Form);
    int Ticks = 0;
    Timer->OnTimer = [&](TObject *Sender) {
        CHECK(Sender == Timer);
        ++Ticks;
    };
    auto RunFor = [](DWORD Milliseconds, const std::function<bool()> &Done) {
        const DWORD Start = GetTickCount();
        while (!(Done && Done()) && GetTickCount() - Start < Milliseconds) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            PumpMessages();
        }
    };
    Timer->SetInterval(10);
    RunFor(5000, [&] { return Ticks >= 3; });
    CHECK(Ticks >= 3);
    Timer->SetEnabled(false);
    const int Stopped = Ticks;
    RunFor(150, nullptr);
    CHECK_EQ(Ticks, Stopped);
    Timer->SetInterval(0);
    Timer->SetEnabled(true);
    RunFor(150, nullptr);
    CHECK_EQ(Ticks, Stopped);
    Timer->SetInterval(20);
    RunFor(5000, [&] { return Ticks >= Stopped + 2; });
    CHECK(Ticks >= Stopped + 2);
}

// The form's keys reach it before the focused button, in the widgetset's own loop
// (a modal run here); Space does not press the button then.
void TestFormKeys()
{
    TForm Owner;
    auto *Dialog = new TForm(&Owner);
    Dialog->SetClientSize(200, 100);
    auto *Button = new TButton(Dialog);
    Button->SetBounds(8, 8, 73, 25);
    int Clicks = 0;
    Button->OnClick = [&](TObject *) { ++Clicks; };
    std::vector<TForm::TKey> Keys;
    Dialog->OnKey = [&](TForm::TKey Key) {
        Keys.push_back(Key);
        if (Key == TForm::TKey::Minus) Dialog->SetModalResult(TModalResult::Ok);
        return true;
    };
    static HWND Target;
    Target = Native(*Button);
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR Id, DWORD) {
        KillTimer(nullptr, Id);
        SetFocus(Target);
        for (const WPARAM Key : std::initializer_list<WPARAM>{VK_SPACE, VK_OEM_PLUS, 'A', VK_SUBTRACT}) {
            PostMessageW(Target, WM_KEYDOWN, Key, 0);
            PostMessageW(Target, WM_KEYUP, Key, 0);
        }
    });
    CHECK(Dialog->ShowModal() == TModalResult::Ok);
    CHECK_EQ(Clicks, 0);
    CHECK(Keys == (std::vector{TForm::TKey::Space, TForm::TKey::Plus, TForm::TKey::Minus}));
}

// The pixels of a window's client area in a rectangle, as they are on the screen.
std::vector<COLORREF> PixelsOf(HWND Window, const RECT &Place)
{
    UpdateWindow(Window);
    const int Wide = Place.right - Place.left, Tall = Place.bottom - Place.top;
    std::vector<COLORREF> Pixels(static_cast<std::size_t>(Wide * Tall));
    HDC Screen = GetDC(Window);
    HDC Memory = CreateCompatibleDC(Screen);
    BITMAPINFO Info{};
    Info.bmiHeader = {sizeof(BITMAPINFOHEADER), Wide, -Tall, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *Bits = nullptr;
    HBITMAP Bitmap = CreateDIBSection(Memory, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    HGDIOBJ Old = SelectObject(Memory, Bitmap);
    BitBlt(Memory, 0, 0, Wide, Tall, Screen, Place.left, Place.top, SRCCOPY);
    GdiFlush();
    std::copy_n(static_cast<const COLORREF *>(Bits), Pixels.size(), Pixels.begin());
    SelectObject(Memory, Old);
    DeleteObject(Bitmap);
    DeleteDC(Memory);
    ReleaseDC(Window, Screen);
    return Pixels;
}

std::size_t Differing(const std::vector<COLORREF> &A, const std::vector<COLORREF> &B)
{
    std::size_t Count = A.size() == B.size() ? 0 : std::max(A.size(), B.size());
    for (std::size_t I = 0; I < std::min(A.size(), B.size()); ++I) Count += A[I] != B[I];
    return Count;
}

// A label and a panel without a bevel have no window: the form draws the label as
// Windows' static control of the same styles draws its text, pixel for pixel, in the
// form's font at its DPI, greyed while the form takes no input; the panel's children
// stand in the form at the panel's place. A changed caption draws again only the
// label's rectangle; a new theme or new system colours draw every label again.
void TestDrawn()
{
    struct Case {
        const char *Name;
        TAlignment Alignment;
        TTextLayout Layout;
        const char16_t *Caption;
        int Dpi;
        bool Disabled;
    };
    const Case Cases[] = {
        {"readout", TAlignment::LeftJustify, TTextLayout::Center, u"CTR1: 0%", 96, false},
        {"group caption", TAlignment::Center, TTextLayout::Center, u"spare counters", 96, false},
        {"right, at the top", TAlignment::RightJustify, TTextLayout::Top, u"CTR9: 5000000.00 Hz", 96, false},
        {"lines broken at words", TAlignment::LeftJustify, TTextLayout::Top, u"FGO counters, square waves on output",
         96, false},
        {"at 144 dpi", TAlignment::LeftJustify, TTextLayout::Center, u"CTR12: 390.63 Hz", 144, false},
        {"centred at 120 dpi", TAlignment::Center, TTextLayout::Center, u"spare counters", 120, false},
        {"greyed", TAlignment::LeftJustify, TTextLayout::Center, u"CTR3: 25%", 96, true},
    };
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = DefWindowProcW;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = L"ReferenceWindow";
    RegisterClassExW(&Class);
    for (const Case &C : Cases) {
        TForm Form;
        Form.SetClientSize(320, 60);
        Form.SetFont({u"MS Sans Serif", 11});
        TPanel *Row = new TPanel(&Form);
        Row->SetBevelRaised(false);
        Row->SetBorderWidth(4);
        Row->SetBounds(8, 8, 300, 40);
        TLabel *Label = new TLabel(Row);
        Label->SetWidth(120);
        Label->SetAlign(TAlign::Left);
        Label->SetAlignment(C.Alignment);
        Label->SetLayout(C.Layout);
        Label->SetCaption(C.Caption);
        TTrackBar *Track = new TTrackBar(Row);
        Track->SetAlign(TAlign::Client);
        // A window that keeps the form's font, for the static control to take.
        TButton *Button = new TButton(&Form);
        Button->SetBounds(8, 50, 60, 8);
        Form.Show();
        const HWND Window = Native(Form);
        SetWindowPos(Window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        if (C.Dpi != static_cast<int>(GetDpiForWindow(Window))) {
            RECT Suggested{};
            GetWindowRect(Window, &Suggested);
            SendMessageW(Window, WM_DPICHANGED, MAKEWPARAM(C.Dpi, C.Dpi), reinterpret_cast<LPARAM>(&Suggested));
        }
        auto Scaled = [&](int Value) { return MulDiv(Value, C.Dpi, 96); };
        // No window of the label's or the row's: the track bar is the form's child, at
        // the row's place and its own inside the row, each scaled as a window's was.
        const HWND TrackWindow = Native(*Track);
        CHECK(GetParent(TrackWindow) == Window);
        CHECK(Native(*Label) == Window && Native(*Row) == Window);
        CHECK(FindWindowExW(Window, nullptr, L"Static", nullptr) == nullptr);
        CHECK_EQ(PlaceOf(TrackWindow).left, Scaled(8) + Scaled(124));
        CHECK_EQ(PlaceOf(TrackWindow).top, Scaled(8) + Scaled(4));
        const RECT Place{Scaled(8) + Scaled(4), Scaled(8) + Scaled(4), Scaled(8) + Scaled(124), Scaled(8) + Scaled(36)};

        // Windows' own static control, of the label's styles, size and font, in a
        // window of the button face.
        DWORD Style = SS_NOPREFIX | (C.Alignment == TAlignment::Center         ? SS_CENTER
                                     : C.Alignment == TAlignment::RightJustify ? SS_RIGHT
                                                                               : SS_LEFT);
        if (C.Layout == TTextLayout::Center) Style |= SS_CENTERIMAGE;
        const auto Font = SendMessageW(Native(*Button), WM_GETFONT, 0, 0);
        auto Expect = [&](const char *What, bool Disabled) {
            const HWND Reference =
                CreateWindowExW(0, Class.lpszClassName, L"Reference", WS_POPUP | WS_VISIBLE, 0, Scaled(200),
                                Scaled(320), Scaled(60), nullptr, nullptr, Class.hInstance, nullptr);
            const std::wstring Text(reinterpret_cast<const wchar_t *>(Label->Caption().c_str()));
            const HWND Static = CreateWindowExW(0, L"STATIC", Text.c_str(), WS_CHILD | WS_VISIBLE | Style, Place.left,
                                                Place.top, Place.right - Place.left, Place.bottom - Place.top,
                                                Reference, nullptr, Class.hInstance, nullptr);
            SendMessageW(Static, WM_SETFONT, Font, FALSE);
            if (Disabled) EnableWindow(Static, FALSE);
            PumpMessages();
            const std::size_t Off = Differing(PixelsOf(Window, Place), PixelsOf(Reference, Place));
            if (Off) std::fprintf(stderr, "%s, %s: %zu pixels differ from the static control's\n", C.Name, What, Off);
            CHECK_EQ(Off, 0);
            DestroyWindow(Reference);
        };
        if (C.Disabled) EnableWindow(Window, FALSE);
        Expect("as made", C.Disabled);
        EnableWindow(Window, TRUE);
        // High contrast: the system's new colours reach the label drawn already.
        if (&C == Cases) {
            const int Elements[] = {COLOR_WINDOWTEXT, COLOR_BTNFACE};
            const COLORREF Before[] = {GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE)};
            const COLORREF Contrast[] = {RGB(255, 255, 0), RGB(0, 0, 0)};
            const std::vector<COLORREF> Drawn = PixelsOf(Window, Place);
            CHECK(SetSysColors(2, Elements, Contrast));
            PumpMessages();
            CHECK(Differing(PixelsOf(Window, Place), Drawn) > 0);
            Expect("in high contrast", false);
            SetSysColors(2, Elements, Before);
            PumpMessages();
        }

        // Drawn whole and then given a new caption, only the label's rectangle is to
        // be drawn again; a slider's move draws nothing of the form's.
        UpdateWindow(Window);
        Track->SetPosition(5);
        CHECK(!GetUpdateRect(Window, nullptr, FALSE));
        Label->SetCaption(u"CTR1: 0.5%");
        HRGN Region = CreateRectRgn(0, 0, 0, 0);
        CHECK_EQ(GetUpdateRgn(Window, Region, FALSE), SIMPLEREGION);
        RECT Box{};
        GetRgnBox(Region, &Box);
        CHECK(EqualRect(&Box, &Place));
        DeleteObject(Region);
        for (const UINT Message : {WM_THEMECHANGED, WM_SYSCOLORCHANGE}) {
            ValidateRect(Window, nullptr);
            SendMessageW(Window, Message, 0, 0);
            RECT Update{}, Common{};
            CHECK(GetUpdateRect(Window, &Update, FALSE));
            CHECK(IntersectRect(&Common, &Update, &Place) && EqualRect(&Common, &Place));
        }
    }
}

// Windows' store of accessible texts as the widgetset uses it, in this process: every
// window's name and description as last set, registered in place of the system's.
class RecordedAnnotations final : public IAccPropServices, public IClassFactory {
public:
    std::map<std::pair<HWND, std::string>, std::wstring> Texts;

    static std::string Which(const MSAAPROPID &Property)
    {
        return IsEqualGUID(Property, PROPID_ACC_NAME)          ? "name"
               : IsEqualGUID(Property, PROPID_ACC_DESCRIPTION) ? "description"
                                                               : "other";
    }
    std::wstring Of(HWND Window, const std::string &Property) const
    {
        const auto Found = Texts.find({Window, Property});
        return Found == Texts.end() ? L"(none)" : Found->second;
    }

    HRESULT WINAPI QueryInterface(REFIID Id, void **Object) override
    {
        if (IsEqualIID(Id, IID_IUnknown) || IsEqualIID(Id, IID_IAccPropServices))
            *Object = static_cast<IAccPropServices *>(this);
        else if (IsEqualIID(Id, IID_IClassFactory))
            *Object = static_cast<IClassFactory *>(this);
        else
            return *Object = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI CreateInstance(IUnknown *Outer, REFIID Id, void **Object) override
    {
        return Outer ? CLASS_E_NOAGGREGATION : QueryInterface(Id, Object);
    }
    HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

    HRESULT WINAPI SetHwndPropStr(HWND Window, DWORD Object, DWORD Child, MSAAPROPID Property, LPCWSTR Text) override
    {
        if (Object != static_cast<DWORD>(OBJID_CLIENT) || Child != CHILDID_SELF) return E_INVALIDARG;
        Texts[{Window, Which(Property)}] = Text;
        return S_OK;
    }
    HRESULT WINAPI ClearHwndProps(HWND Window, DWORD, DWORD, const MSAAPROPID *Properties, int Count) override
    {
        for (int I = 0; I < Count; ++I) Texts.erase({Window, Which(Properties[I])});
        return S_OK;
    }
    HRESULT WINAPI SetPropValue(const BYTE *, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT WINAPI SetPropServer(const BYTE *, DWORD, const MSAAPROPID *, int, IAccPropServer *, AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearProps(const BYTE *, DWORD, const MSAAPROPID *, int) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHwndProp(HWND, DWORD, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID *, int, IAccPropServer *, AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE **, DWORD *) override { return E_NOTIMPL; }
    HRESULT WINAPI DecomposeHwndIdentityString(const BYTE *, DWORD, HWND *, DWORD *, DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID *, int, IAccPropServer *, AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID *, int) override { return E_NOTIMPL; }
    HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE **, DWORD *) override { return E_NOTIMPL; }
    HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE *, DWORD, HMENU *, DWORD *) override { return E_NOTIMPL; }
};

// The accessible names and descriptions reach Windows' accessibility for each control's
// window: those set before the window was made, and every change after, as a slider's
// readout at each move; a text taken away is taken back from Windows too.
void TestAccessibility()
{
    static RecordedAnnotations Recorded;
    DWORD Cookie = 0;
    CHECK(SUCCEEDED(CoRegisterClassObject(CLSID_AccPropServices, static_cast<IClassFactory *>(&Recorded),
                                          CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &Cookie)));
    Window W;
    W.Track->SetAccessibleName(u"Channel 1 duty");
    W.Track->SetAccessibleDescription(u"CTR1: 0%");
    W.Label->SetAccessibleDescription(u"Channel 1 duty cycle");
    TLabel *Second = new TLabel(W.Panel);
    Second->SetCaption(u"spare counters");
    W.Form->Show();
    const HWND Track = Native(*W.Track), Panel = Native(*W.Panel);
    CHECK(Recorded.Of(Track, "name") == L"Channel 1 duty");
    CHECK(Recorded.Of(Track, "description") == L"CTR1: 0%");
    CHECK(Recorded.Of(Native(*W.List), "name") == L"(none)");
    // The labels have no window: the panel they stand on is named by their texts, in
    // their order, and a label's description goes to no window of another control.
    CHECK(Native(*W.Label) == Panel);
    CHECK(Recorded.Of(Panel, "name") == L"CTR1: 0%; spare counters");
    CHECK(Recorded.Of(Panel, "description") == L"(none)");
    W.Label->SetCaption(u"CTR1: 5%");
    CHECK(Recorded.Of(Panel, "name") == L"CTR1: 5%; spare counters");
    Second->SetAccessibleName(u"Spare");
    CHECK(Recorded.Of(Panel, "name") == L"CTR1: 5%; Spare");
    delete Second;
    CHECK(Recorded.Of(Panel, "name") == L"CTR1: 5%");
    // A name of the panel's own holds over its labels', until it is taken away.
    W.Panel->SetAccessibleName(u"Channels");
    W.Label->SetCaption(u"CTR1: 6%");
    CHECK(Recorded.Of(Panel, "name") == L"Channels");
    W.Panel->SetAccessibleName(u"");
    CHECK(Recorded.Of(Panel, "name") == L"CTR1: 6%");

    W.Track->SetAccessibleDescription(u"CTR1: 0.5%");
    CHECK(Recorded.Of(Track, "description") == L"CTR1: 0.5%");
    W.List->SetAccessibleName(u"Device indices");
    CHECK(Recorded.Of(Native(*W.List), "name") == L"Device indices");
    W.Track->SetAccessibleName(u"");
    CHECK(Recorded.Of(Track, "name") == L"(none)");
    // The panel gone, Windows is told to forget the name its labels gave it.
    delete W.Panel;
    CHECK(Recorded.Of(Panel, "name") == L"(none)");
    CoRevokeClassObject(Cookie);
}

}  // namespace

int main(int argc, char *argv[])
{
    const std::map<std::string, std::function<void()>> Cases = {
        {"dpi", TestDpi},
        {"refit", TestRefit},
        {"fitting_dpi", TestFittingDpi},
        {"trackbar_keys", TestTrackBarKeys},
        {"memo", TestMemo},
        {"listbox", TestListBox},
        {"modal", TestModal},
        {"accessibility", TestAccessibility},
        {"drawn", TestDrawn},
        {"paintbox", TestPaintBox},
        {"timer", TestTimer},
        {"form_keys", TestFormKeys},
    };
    if (argc != 2 || !Cases.contains(argv[1])) {
        std::fprintf(stderr,
                     "usage: tst_win32_widgetset CASE (dpi, refit, fitting_dpi, trackbar_keys, memo, listbox, modal, "
                     "accessibility, drawn, paintbox, timer, form_keys)\n");
        return 2;
    }
    int Argc = 1;
    TApplication Application(Argc, argv);
    Cases.at(argv[1])();
    if (Failures) std::fprintf(stderr, "%d checks failed\n", Failures);
    return Failures ? 1 : 0;
}
