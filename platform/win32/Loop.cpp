// The widgetset's life, the message loop and modal runs, showing a form, and the
// system's services.
#include "Private.h"

#include <optional>
#include <vector>

namespace Win32 {

namespace {

// The form's keys among the virtual keys.
std::optional<TForm::TKey> FormKey(WPARAM Key)
{
    switch (Key) {
    case VK_RETURN:
        return TForm::TKey::Enter;
    case VK_ESCAPE:
        return TForm::TKey::Escape;
    case VK_SPACE:
        return TForm::TKey::Space;
    case VK_ADD:
    case VK_OEM_PLUS:
        return TForm::TKey::Plus;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        return TForm::TKey::Minus;
    default:
        return std::nullopt;
    }
}

}  // namespace

Win32Widgetset *Instance = nullptr;

Win32Widgetset::Win32Widgetset()
{
    Instance = this;
    const INITCOMMONCONTROLSEX Classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&Classes)) SayFailed("InitCommonControlsEx");
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    // A panel's bevel runs along its edges, so a resize repaints it whole.
    Class.style = CS_HREDRAW | CS_VREDRAW;
    Class.lpfnWndProc = &Win32Widgetset::ContainerProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = ContainerClassName;
    // The program's own icon where its resources hold one, as icon 1.
    Class.hIcon = LoadIconW(Class.hInstance, MAKEINTRESOURCEW(1));
    if (!Class.hIcon) Class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    // A second widgetset in the process (a test's) finds the class there already.
    if (!RegisterClassExW(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) SayFailed("RegisterClassExW");
    WNDCLASSEXW Timers{};
    Timers.cbSize = sizeof Timers;
    Timers.lpfnWndProc = &Win32Widgetset::TimerProc;
    Timers.hInstance = Class.hInstance;
    Timers.lpszClassName = TimerClassName;
    if (!RegisterClassExW(&Timers) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) SayFailed("RegisterClassExW");
    // Accessible names and descriptions go to Windows' accessibility through COM;
    // without it the windows are read as the standard controls read them.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    FComInitialised = SUCCEEDED(Com);
    if (!FComInitialised) SayFailed("CoInitializeEx", Com);
}

Win32Widgetset::~Win32Widgetset()
{
    for (auto &[Form, Window] : FForms)
        if (Window.Font) DeleteObject(Window.Font);
    if (FAnnotations) FAnnotations->Release();
    if (FComInitialised) CoUninitialize();
    if (Instance == this) Instance = nullptr;
}

void Win32Widgetset::Run()
{
    MSG Message;
    while (GetMessageW(&Message, nullptr, 0, 0) > 0) Process(Message);
}

void Win32Widgetset::Quit()
{
    PostQuitMessage(0);
}

void Win32Widgetset::RunModal(TForm &Form)
{
    HWND Dialog = WindowOf(Form);
    // Every other window of the program takes no input while the dialog runs.
    std::vector<HWND> Disabled;
    for (const auto &[Control, State] : FForms) {
        HWND Other = WindowOf(*Control);
        if (Other && Other != Dialog && IsWindowEnabled(Other)) {
            EnableWindow(Other, FALSE);
            Disabled.push_back(Other);
        }
    }
    MSG Message;
    while (Form.ModalResult() == TModalResult::None) {
        const BOOL Got = GetMessageW(&Message, nullptr, 0, 0);
        if (Got <= 0) {
            // The program is ending: the outer loop must see that too.
            if (Got == 0) PostQuitMessage(static_cast<int>(Message.wParam));
            break;
        }
        Process(Message);
    }
    // Enabled again before the dialog hides, so that Windows activates the owner
    // rather than some other program's window.
    for (auto Other = Disabled.rbegin(); Other != Disabled.rend(); ++Other)
        if (IsWindow(*Other)) EnableWindow(*Other, TRUE);
}

void Win32Widgetset::EndModal(TForm &Form)
{
    // Wakes the modal loop, which then sees the form's result.
    if (HWND Window = WindowOf(Form)) PostMessageW(Window, WM_NULL, 0, 0);
}

void Win32Widgetset::Process(MSG &Message)
{
    HWND Root = Message.hwnd ? GetAncestor(Message.hwnd, GA_ROOT) : nullptr;
    TControl *RootControl = Root ? ControlOf(Root) : nullptr;
    const bool Ours = RootControl && RootControl->Kind() == TControlKind::Form && FForms.contains(RootControl);
    if (Ours) {
        // The form's keys are the form's before the focused control sees them, unless a
        // modal run elsewhere holds the form's input; a key it used up goes no further,
        // not to the dialog keys either. Untranslated, the key makes no character.
        if (Message.message == WM_KEYDOWN && IsWindowEnabled(Root))
            if (const std::optional<TForm::TKey> Key = FormKey(Message.wParam);
                Key && static_cast<TForm &>(*RootControl).KeyDown(*Key, ControlOf(Message.hwnd)))
                return;
        if (IsDialogMessageW(Root, &Message)) return;
    }
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

void Win32Widgetset::Show(TForm &Form, HWND Window)
{
    // A dialog whose owner is hidden (the control window before its start-up is
    // done) would have no taskbar button of its own, and nothing of the program
    // would show there.
    if (Form.Owner()) {
        const HWND Owner = WindowOf(*Form.Owner());
        LONG_PTR ExStyle = GetWindowLongPtrW(Window, GWL_EXSTYLE);
        if (Owner && !IsWindowVisible(Owner))
            ExStyle |= WS_EX_APPWINDOW;
        else
            ExStyle &= ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
        SetWindowLongPtrW(Window, GWL_EXSTYLE, ExStyle);
    }
    ShowWindow(Window, SW_SHOW);
    SetForegroundWindow(Window);
}

void Win32Widgetset::FocusChild(HWND Window, FormWindow &State)
{
    HWND Target = State.LastFocus;
    if (!Target || !IsWindow(Target) || !IsChild(Window, Target)) Target = GetNextDlgTabItem(Window, nullptr, FALSE);
    if (Target) SetFocus(Target);
}

void Win32Widgetset::Beep()
{
    ::MessageBeep(MB_OK);
}

TString Win32Widgetset::DecimalSeparator()
{
    wchar_t Separator[8] = {};
    const int Length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, Separator, 8);
    if (Length <= 1) return u".";
    return TString(reinterpret_cast<const char16_t *>(Separator), static_cast<std::size_t>(Length - 1));
}

// Windows groups a program's windows on the taskbar under an id of its own making,
// the one the Start menu's shortcut to the program also gets. An explicit id would
// have to be written into that shortcut as well, or the pinned shortcut and the
// running program would show as two programs; so none is set.
void Win32Widgetset::SetApplicationId(TStringView) {}

}  // namespace Win32

HWND__ *NativeWindow(const TControl &Control)
{
    return Win32::WindowOf(Control);
}

std::unique_ptr<TWidgetset> CreateWidgetset(int & /*Argc*/, char ** /*Argv*/)
{
    return std::make_unique<Win32::Win32Widgetset>();
}
