#include "Win32Widgetset.h"

#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <span>
#include <unordered_map>
#include <vector>

namespace {

const wchar_t *ToWide(const TString &Text)
{
    return reinterpret_cast<const wchar_t *>(Text.c_str());
}

HWND WindowOf(const TControl &Control)
{
    return static_cast<HWND>(Control.Handle());
}

// Under Wine every invalidation is a round trip to the server, and a form being built
// changes its controls many times over before it is first shown, which draws each
// whole anyway; so only a window on the screen is invalidated.
void Redraw(HWND Window)
{
    if (IsWindowVisible(Window)) InvalidateRect(Window, nullptr, TRUE);
}

DWORD LabelStyle(const TLabel &Label)
{
    DWORD Style = SS_LEFT;
    if (Label.Alignment() == TAlignment::Center) Style = SS_CENTER;
    if (Label.Alignment() == TAlignment::RightJustify) Style = SS_RIGHT;
    // A static control centres one line of text vertically, or puts it at its top;
    // it has no bottom layout, which the windows do not use.
    if (Label.Layout() == TTextLayout::Center) Style |= SS_CENTERIMAGE;
    return Style;
}

// Every native window of the program points back to its control, so that a
// notification finds the control it is about.
TControl *ControlOf(HWND Window)
{
    return reinterpret_cast<TControl *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
}

int Scale(int Value, UINT Dpi)
{
    return MulDiv(Value, static_cast<int>(Dpi), USER_DEFAULT_SCREEN_DPI);
}

int Unscale(int Value, UINT Dpi)
{
    return MulDiv(Value, USER_DEFAULT_SCREEN_DPI, static_cast<int>(Dpi));
}

bool WorkAreaOf(HWND Window, RECT &Work)
{
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &Monitor)) return false;
    Work = Monitor.rcWork;
    return true;
}

// Where a window of that outer size stands centred in its monitor's work area, its top
// left no higher and no further left than the work area's.
bool CentredPlace(HWND Window, int Wide, int Tall, POINT &Place)
{
    RECT Work{};
    if (!WorkAreaOf(Window, Work)) return false;
    Place = {std::max(Work.left + (Work.right - Work.left - Wide) / 2, Work.left),
             std::max(Work.top + (Work.bottom - Work.top - Tall) / 2, Work.top)};
    return true;
}

// A client size cut to what a frame of that size leaves of the monitor's work area,
// never below the smallest; whether it was cut.
bool FitToWorkArea(HWND Window, SIZE Frame, SIZE Smallest, int &Width, int &Height)
{
    RECT Work{};
    if (!WorkAreaOf(Window, Work)) return false;
    const int Wide =
        std::max(std::min(Width, static_cast<int>(Work.right - Work.left - Frame.cx)), static_cast<int>(Smallest.cx));
    const int Tall =
        std::max(std::min(Height, static_cast<int>(Work.bottom - Work.top - Frame.cy)), static_cast<int>(Smallest.cy));
    const bool Cut = Wide != Width || Tall != Height;
    Width = Wide;
    Height = Tall;
    return Cut;
}

constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = 0;

// A memo's lines are joined by '\n'; an edit control's by "\r\n".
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
// and Wine ship. Where none is there, the face that stands in runs about a tenth
// wider, which would clip texts sized for the design's, such as a frequency label's
// "CTR10: 5000000.00 Hz" in its 120 pixels; so it is narrowed by that tenth.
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
    }
    ReleaseDC(nullptr, Screen);
    return Found;
}

// What a top-level window keeps beside its form: the DPI it is laid out for, the
// font its controls share at that DPI, the control that had the focus when the
// window was last deactivated, whether it was shown, its controls placed, and
// whether its controls' windows were made.
struct FormWindow {
    UINT Dpi = USER_DEFAULT_SCREEN_DPI;
    HFONT Font = nullptr;
    HWND LastFocus = nullptr;
    bool ShownBefore = false;
    bool ChildrenMade = false;
    bool FontToMake = false;
};

class Win32Widgetset;
Win32Widgetset *Instance = nullptr;

class Win32Widgetset final : public TWidgetset {
public:
    Win32Widgetset()
    {
        Instance = this;
        const INITCOMMONCONTROLSEX Classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&Classes);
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
        RegisterClassExW(&Class);
        // Accessible names and descriptions go to Windows' accessibility through COM.
        const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComInitialised = SUCCEEDED(Com);
    }
    ~Win32Widgetset() override
    {
        for (auto &[Form, Window] : Forms)
            if (Window.Font) DeleteObject(Window.Font);
        if (Annotations) Annotations->Release();
        if (ComInitialised) CoUninitialize();
        if (Instance == this) Instance = nullptr;
    }

    void CreateHandle(TControl &Control) override;
    // Makes the windows of the form's controls now, if they are still to be made.
    void MakeChildrenOf(TForm &Form);
    void DestroyHandle(TControl &Control) override;
    void PropertyChanged(TControl &Control, TProperty Property) override;

    void Run() override
    {
        MSG Message;
        while (GetMessageW(&Message, nullptr, 0, 0) > 0) Process(Message);
    }
    void Quit() override { PostQuitMessage(0); }
    void RunModal(TForm &Form) override;
    void EndModal(TForm &Form) override
    {
        // Wakes the modal loop, which then sees the form's result.
        if (HWND Window = WindowOf(Form)) PostMessageW(Window, WM_NULL, 0, 0);
    }

    void Beep() override { ::MessageBeep(MB_OK); }
    TString DecimalSeparator() override
    {
        wchar_t Separator[8] = {};
        const int Length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, Separator, 8);
        if (Length <= 1) return u".";
        return TString(reinterpret_cast<const char16_t *>(Separator), static_cast<std::size_t>(Length - 1));
    }
    TString FromSystemCodePage(std::string_view Bytes) override;
    // Windows groups a program's windows on the taskbar under an id of its own
    // making, the one the Start menu's shortcut to the program also gets. An explicit
    // id would have to be written into that shortcut as well, or the pinned shortcut
    // and the running program would show as two programs; so none is set.
    void SetApplicationId(TStringView) override {}

private:
    static LRESULT CALLBACK ContainerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    static LRESULT CALLBACK MemoProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR);
    static LRESULT CALLBACK ButtonProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR);

    LRESULT FormMessage(TForm &Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    void Notify(HWND Container, UINT Message, WPARAM WParam, LPARAM LParam);
    void Process(MSG &Message);

    HWND CreateNative(TControl &Control, HWND Parent, const RECT &Place);
    void Make(TControl &Control);
    void MakeChildren(TControl &Control);
    void MakeFormChildren(TForm &Form, FormWindow &State);
    void PlaceForm(TForm &Form, HWND Window, UINT Dpi);
    static RECT PlaceOf(const TControl &Control, UINT Dpi);
    FormWindow *WindowStateOf(TControl &Control);
    UINT DpiOf(TControl &Control);
    HFONT FontOf(TControl &Control);
    void ApplyFont(TForm &Form);
    void ApplyFontTo(TControl &Control, HFONT Font);
    void ApplyDpi(TControl &Control);
    void ApplyBounds(TControl &Control);
    void ReportClientSize(TForm &Form, HWND Window, UINT Dpi);
    void SizeClient(HWND Window, int Width, int Height, UINT Dpi, const POINT *Place);
    void ApplyLabelStyle(TLabel &Label);
    void ApplyItems(TListBox &Box);
    void ApplyHorizontalExtent(TListBox &Box);
    void ApplyMemoText(TMemo &Memo);
    void Annotate(HWND Window, const MSAAPROPID &Property, const TString &Text);
    void ApplyAccessibleTexts(TControl &Control);
    void RecreateMemo(TMemo &Memo);
    void Show(TForm &Form, HWND Window);
    void PlaceChildren(TControl &Control);
    void FocusChild(HWND Window, FormWindow &State);

    static std::span<const TProperty> PropertiesOf(TControlKind Kind);

    std::unordered_map<const TControl *, FormWindow> Forms;
    int NextId = 1000;
    // Set while the program itself sizes a window or sets a memo's text, whose echoes
    // (WM_SIZE, EN_CHANGE) are no user's doing.
    int Placing = 0;
    int SettingText = 0;
    // Windows' store of accessible names and descriptions, made when first needed.
    IAccPropServices *Annotations = nullptr;
    bool ComInitialised = false, AnnotationsTried = false;
};

FormWindow *Win32Widgetset::WindowStateOf(TControl &Control)
{
    TForm *Form = Control.Form();
    if (!Form) return nullptr;
    const auto Found = Forms.find(Form);
    return Found == Forms.end() ? nullptr : &Found->second;
}

UINT Win32Widgetset::DpiOf(TControl &Control)
{
    const FormWindow *State = WindowStateOf(Control);
    return State ? State->Dpi : USER_DEFAULT_SCREEN_DPI;
}

HFONT Win32Widgetset::FontOf(TControl &Control)
{
    const FormWindow *State = WindowStateOf(Control);
    return State ? State->Font : nullptr;
}

HWND Win32Widgetset::CreateNative(TControl &Control, HWND Parent, const RECT &Place)
{
    const int X = Place.left, Y = Place.top, W = Place.right - Place.left, H = Place.bottom - Place.top;
    const HINSTANCE Module = GetModuleHandleW(nullptr);
    // Ids start above IDOK and IDCANCEL, which the dialog keys would otherwise reach.
    const auto Id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextId++));
    constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
    switch (Control.Kind()) {
    case TControlKind::Form: {
        auto &Form = static_cast<TForm &>(Control);
        HWND Owner = Form.Owner() ? WindowOf(*Form.Owner()) : nullptr;
        return CreateWindowExW(FormExStyle, ContainerClassName, L"", FormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, Owner, nullptr, Module, &Control);
    }
    case TControlKind::Panel:
        // A panel is a container Tab goes through to its controls; it takes no focus itself.
        return CreateWindowExW(WS_EX_CONTROLPARENT, ContainerClassName, L"", Child | WS_CLIPCHILDREN, X, Y, W, H,
                               Parent, Id, Module, &Control);
    case TControlKind::Label: {
        const auto &Label = static_cast<TLabel &>(Control);
        return CreateWindowExW(0, L"STATIC", ToWide(Label.Caption()), Child | SS_NOPREFIX | LabelStyle(Label), X, Y, W,
                               H, Parent, Id, Module, nullptr);
    }
    case TControlKind::TrackBar:
        return CreateWindowExW(0, TRACKBAR_CLASSW, L"",
                               Child | WS_TABSTOP | TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS | TBS_FIXEDLENGTH, X, Y, W, H,
                               Parent, Id, Module, nullptr);
    case TControlKind::ListBox:
        return CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                               Child | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, X, Y,
                               W, H, Parent, Id, Module, nullptr);
    case TControlKind::Memo: {
        const auto &Memo = static_cast<TMemo &>(Control);
        DWORD Style = Child | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
        // A multi-line edit control wraps its lines unless it scrolls sideways.
        if (!Memo.WordWrap()) Style |= ES_AUTOHSCROLL | WS_HSCROLL;
        if (Memo.VerticalScrollBar()) Style |= WS_VSCROLL;
        HWND Window = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", ToWide(ToNativeLines(Memo.Text())), Style, X, Y, W, H,
                                      Parent, Id, Module, nullptr);
        if (Window) SetWindowSubclass(Window, &Win32Widgetset::MemoProc, 0, 0);
        return Window;
    }
    case TControlKind::Button: {
        const auto &Button = static_cast<TButton &>(Control);
        const DWORD Kind = Button.Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        HWND Window = CreateWindowExW(0, L"BUTTON", ToWide(Button.Caption()), Child | WS_TABSTOP | Kind, X, Y, W, H,
                                      Parent, Id, Module, nullptr);
        if (Window) SetWindowSubclass(Window, &Win32Widgetset::ButtonProc, 0, 0);
        return Window;
    }
    }
    return nullptr;
}

// Each child window costs its making, its placing and its settings, each a round trip
// to the server under Wine, and a form being built lays its controls out several
// times over; so a form's controls get their windows when it is first shown, at
// their final places, and a control added after that gets its own at once.
void Win32Widgetset::CreateHandle(TControl &Control)
{
    if (Control.Kind() != TControlKind::Form)
        if (const FormWindow *State = WindowStateOf(Control); State && !State->ChildrenMade) return;
    Make(Control);
}

void Win32Widgetset::MakeChildrenOf(TForm &Form)
{
    FormWindow *State = WindowStateOf(Form);
    if (!State || State->ChildrenMade) return;
    MakeFormChildren(Form, *State);
}

// The form's font first, which its controls are made with.
void Win32Widgetset::MakeFormChildren(TForm &Form, FormWindow &State)
{
    State.ChildrenMade = true;
    if (State.FontToMake) {
        State.FontToMake = false;
        ApplyFont(Form);
    }
    MakeChildren(Form);
}

// Parents before children, and each control's children in the order they were
// made, which is the tab order.
void Win32Widgetset::MakeChildren(TControl &Control)
{
    for (TControl *Child : Control.Children()) {
        if (!Child->Handle()) Make(*Child);
        MakeChildren(*Child);
    }
}

// A child window's place in its parent at the form's DPI. Edges are scaled rather
// than sizes, so that controls side by side at 96 dpi stay side by side at any DPI,
// with no gap or overlap from rounding.
RECT Win32Widgetset::PlaceOf(const TControl &Control, UINT Dpi)
{
    const TRect &Bounds = Control.Bounds();
    return {Scale(Bounds.Left, Dpi), Scale(Bounds.Top, Dpi), Scale(Bounds.Right(), Dpi), Scale(Bounds.Bottom(), Dpi)};
}

void Win32Widgetset::Make(TControl &Control)
{
    HWND Parent = Control.Parent() ? WindowOf(*Control.Parent()) : nullptr;
    const FormWindow *State = WindowStateOf(Control);
    const bool Placed = Control.Kind() != TControlKind::Form && State && State->ShownBefore;
    const RECT Place = Placed ? PlaceOf(Control, State->Dpi) : RECT{};
    // The window reports no size of its own making before it is laid out.
    ++Placing;
    HWND Window = CreateNative(Control, Parent, Place);
    --Placing;
    if (!Window) return;
    // A panel or form has its control already, from its WM_NCCREATE; each setting is a
    // round trip to the server under Wine.
    if (ControlOf(Window) != &Control) SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Control));
    Control.SetHandle(Window);
    if (Control.Kind() == TControlKind::Form) {
        FormWindow &State = Forms[&Control];
        State.Dpi = GetDpiForWindow(Window);
        if (State.Dpi == 0) State.Dpi = USER_DEFAULT_SCREEN_DPI;
    } else if (HFONT Font = FontOf(Control)) {
        SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    }
    if (Control.Kind() == TControlKind::TrackBar) SendMessageW(Window, TBM_SETLINESIZE, 0, 1);
    ApplyAccessibleTexts(Control);
    for (TProperty Property : PropertiesOf(Control.Kind()))
        if (!(Placed && Property == TProperty::Bounds)) PropertyChanged(Control, Property);
    // A track bar lays its channel out for its thumb length only when it is sized; told
    // its size again, it does that for the length it has now.
    if (Placed && Control.Kind() == TControlKind::TrackBar)
        SendMessageW(Window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Place.right - Place.left, Place.bottom - Place.top));
}

void Win32Widgetset::DestroyHandle(TControl &Control)
{
    HWND Window = WindowOf(Control);
    Control.SetHandle(nullptr);
    if (!Window) return;
    // Whatever the window still says while it goes (a lost focus, a last size) is
    // about a control that is itself going.
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    if (Control.Kind() == TControlKind::Memo) RemoveWindowSubclass(Window, &Win32Widgetset::MemoProc, 0);
    if (Control.Kind() == TControlKind::Button) RemoveWindowSubclass(Window, &Win32Widgetset::ButtonProc, 0);
    // Windows keeps a window's accessible texts until told to forget them.
    if (!Control.AccessibleName().empty()) Annotate(Window, PROPID_ACC_NAME, {});
    if (!Control.AccessibleDescription().empty()) Annotate(Window, PROPID_ACC_DESCRIPTION, {});
    DestroyWindow(Window);
    if (Control.Kind() == TControlKind::Form) {
        const auto Found = Forms.find(&Control);
        if (Found != Forms.end()) {
            if (Found->second.Font) DeleteObject(Found->second.Font);
            Forms.erase(Found);
        }
    }
}

void Win32Widgetset::PropertyChanged(TControl &Control, TProperty Property)
{
    HWND Window = WindowOf(Control);
    if (!Window) return;
    switch (Property) {
    case TProperty::Bounds:
        ApplyBounds(Control);
        break;
    case TProperty::Visible: {
        auto &Form = static_cast<TForm &>(Control);
        if (Form.Visible())
            Show(Form, Window);
        else
            ShowWindow(Window, SW_HIDE);
        break;
    }
    case TProperty::Caption:
        switch (Control.Kind()) {
        case TControlKind::Form:
            SetWindowTextW(Window, ToWide(static_cast<TForm &>(Control).Caption()));
            break;
        case TControlKind::Label:
            SetWindowTextW(Window, ToWide(static_cast<TLabel &>(Control).Caption()));
            break;
        case TControlKind::Button:
            SetWindowTextW(Window, ToWide(static_cast<TButton &>(Control).Caption()));
            break;
        case TControlKind::Memo:
            ApplyMemoText(static_cast<TMemo &>(Control));
            break;
        default:
            break;
        }
        break;
    case TProperty::AccessibleName:
        Annotate(Window, PROPID_ACC_NAME, Control.AccessibleName());
        break;
    case TProperty::AccessibleDescription:
        Annotate(Window, PROPID_ACC_DESCRIPTION, Control.AccessibleDescription());
        break;
    case TProperty::TextLayout:
        ApplyLabelStyle(static_cast<TLabel &>(Control));
        break;
    case TProperty::Bevel:
        Redraw(Window);
        break;
    case TProperty::Range: {
        const auto &Track = static_cast<TTrackBar &>(Control);
        SendMessageW(Window, TBM_SETRANGEMIN, FALSE, Track.Min());
        SendMessageW(Window, TBM_SETRANGEMAX, FALSE, Track.Max());
        // The tick marks are laid out again for the new range.
        SendMessageW(Window, TBM_SETTICFREQ, static_cast<WPARAM>(std::max(Track.Frequency(), 1)), 0);
        SendMessageW(Window, TBM_SETPOS, IsWindowVisible(Window), Track.Position());
        break;
    }
    case TProperty::Position:
        // Sends no notification: the toolkit has raised OnChange for this move already.
        SendMessageW(Window, TBM_SETPOS, IsWindowVisible(Window), static_cast<TTrackBar &>(Control).Position());
        break;
    case TProperty::PageSize:
        SendMessageW(Window, TBM_SETPAGESIZE, 0, static_cast<TTrackBar &>(Control).PageSize());
        break;
    case TProperty::Frequency:
        SendMessageW(Window, TBM_SETTICFREQ,
                     static_cast<WPARAM>(std::max(static_cast<TTrackBar &>(Control).Frequency(), 1)), 0);
        break;
    case TProperty::ThumbLength:
        if (const int Length = static_cast<TTrackBar &>(Control).ThumbLength(); Length > 0)
            SendMessageW(Window, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(Scale(Length, DpiOf(Control))), 0);
        break;
    case TProperty::Items:
        ApplyItems(static_cast<TListBox &>(Control));
        break;
    case TProperty::ItemIndex:
        SendMessageW(Window, LB_SETCURSEL, static_cast<WPARAM>(static_cast<TListBox &>(Control).ItemIndex()), 0);
        break;
    case TProperty::ItemHeight:
        SendMessageW(Window, LB_SETITEMHEIGHT, 0,
                     MAKELPARAM(Scale(static_cast<TListBox &>(Control).ItemHeight(), DpiOf(Control)), 0));
        break;
    case TProperty::WordWrap:
    case TProperty::ScrollBars:
        RecreateMemo(static_cast<TMemo &>(Control));
        break;
    case TProperty::Default:
        SendMessageW(Window, BM_SETSTYLE, static_cast<TButton &>(Control).Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                     TRUE);
        break;
    case TProperty::Font:
        // Made once, with the form's controls, as the design may set it more than once.
        if (FormWindow *State = WindowStateOf(Control); State && !State->ChildrenMade) {
            State->FontToMake = true;
            break;
        }
        ApplyFont(static_cast<TForm &>(Control));
        break;
    case TProperty::Constraints:
        // Read back at every WM_GETMINMAXINFO, at the window's DPI of the moment.
        break;
    }
}

void Win32Widgetset::ApplyBounds(TControl &Control)
{
    HWND Window = WindowOf(Control);
    if (!Window) return;
    const TRect &Bounds = Control.Bounds();
    const FormWindow *State = WindowStateOf(Control);
    const UINT Dpi = State ? State->Dpi : USER_DEFAULT_SCREEN_DPI;
    if (Control.Kind() == TControlKind::Form) {
        // Sized, and placed, once when first shown: each move of a top-level window is
        // a trip to the window manager as well.
        if (State && !State->ShownBefore) return;
        SizeClient(Window, Scale(Bounds.Width, Dpi), Scale(Bounds.Height, Dpi), Dpi, nullptr);
        ReportClientSize(static_cast<TForm &>(Control), Window, Dpi);
        return;
    }
    // A form being built lays its controls out several times over as they are added;
    // nothing of that shows, so each is placed once, when the form is first shown.
    if (State && !State->ShownBefore) return;
    const RECT Place = PlaceOf(Control, Dpi);
    SetWindowPos(Window, nullptr, Place.left, Place.top, Place.right - Place.left, Place.bottom - Place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The frame is what AdjustWindowRectExForDpi says, or, where the system draws it at
// another size (Wine keeps the frame of the system's DPI), what it takes now; the
// window is sized again by the difference.
void Win32Widgetset::SizeClient(HWND Window, int Width, int Height, UINT Dpi, const POINT *Place)
{
    RECT Frame{0, 0, Width, Height};
    AdjustWindowRectExForDpi(&Frame, FormStyle, FALSE, FormExStyle, Dpi);
    const UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE | (Place ? 0 : SWP_NOMOVE);
    const int Left = Place ? Place->x : 0, Top = Place ? Place->y : 0;
    ++Placing;
    SetWindowPos(Window, nullptr, Left, Top, Frame.right - Frame.left, Frame.bottom - Frame.top, Flags);
    RECT Client{}, Outer{};
    if (!IsIconic(Window) && GetClientRect(Window, &Client) && GetWindowRect(Window, &Outer) &&
        (Client.right != Width || Client.bottom != Height))
        SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left + Width - Client.right,
                     Outer.bottom - Outer.top + Height - Client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    --Placing;
}

// The form's first size and place, in one move where the frame is as the system says:
// its client size, centred in the work area of its monitor if it asks to be. Larger
// than the work area, it takes as much of it as there is, never less than its
// smallest, and is centred there.
void Win32Widgetset::PlaceForm(TForm &Form, HWND Window, UINT Dpi)
{
    const int DesignedWidth = Scale(Form.Width(), Dpi), DesignedHeight = Scale(Form.Height(), Dpi);
    const SIZE Smallest{Scale(Form.MinClientWidth(), Dpi), Scale(Form.MinClientHeight(), Dpi)};
    RECT Frame{0, 0, DesignedWidth, DesignedHeight};
    AdjustWindowRectExForDpi(&Frame, FormStyle, FALSE, FormExStyle, Dpi);
    const SIZE FrameSize{Frame.right - Frame.left - DesignedWidth, Frame.bottom - Frame.top - DesignedHeight};
    int Width = DesignedWidth, Height = DesignedHeight;
    const bool Cut = FitToWorkArea(Window, FrameSize, Smallest, Width, Height);
    const SIZE Outer{Width + FrameSize.cx, Height + FrameSize.cy};
    POINT Place{};
    const bool Centred = (Form.Centred() || Cut) && CentredPlace(Window, Outer.cx, Outer.cy, Place);
    SizeClient(Window, Width, Height, Dpi, Centred ? &Place : nullptr);
    // A frame drawn at another size than the system said leaves the window off centre,
    // or, where it was cut to the work area, too large or too small for it.
    RECT Now{}, Client{};
    if (Centred && GetWindowRect(Window, &Now) && GetClientRect(Window, &Client) &&
        (Now.right - Now.left != Outer.cx || Now.bottom - Now.top != Outer.cy)) {
        const SIZE Drawn{Now.right - Now.left - Client.right, Now.bottom - Now.top - Client.bottom};
        int Wide = DesignedWidth, Tall = DesignedHeight;
        if (FitToWorkArea(Window, Drawn, Smallest, Wide, Tall) || Cut) SizeClient(Window, Wide, Tall, Dpi, nullptr);
        if (GetWindowRect(Window, &Now) && CentredPlace(Window, Now.right - Now.left, Now.bottom - Now.top, Place))
            SetWindowPos(Window, nullptr, Place.x, Place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ReportClientSize(Form, Window, Dpi);
}

// A window larger than the screen may be made smaller than asked; the form is then
// laid out for the size it got.
void Win32Widgetset::ReportClientSize(TForm &Form, HWND Window, UINT Dpi)
{
    RECT Client{};
    if (IsIconic(Window) || !GetClientRect(Window, &Client)) return;
    const int Width = Unscale(Client.right, Dpi), Height = Unscale(Client.bottom, Dpi);
    if (Width != Form.Width() || Height != Form.Height()) Form.UserResized(Width, Height);
}

void Win32Widgetset::ApplyLabelStyle(TLabel &Label)
{
    HWND Window = WindowOf(Label);
    const LONG_PTR Before = GetWindowLongPtrW(Window, GWL_STYLE);
    const LONG_PTR Style = (Before & ~static_cast<LONG_PTR>(SS_TYPEMASK | SS_CENTERIMAGE)) | LabelStyle(Label);
    if (Style == Before) return;
    SetWindowLongPtrW(Window, GWL_STYLE, Style);
    Redraw(Window);
}

// Rows are only ever appended or all cleared; anything else is rebuilt.
void Win32Widgetset::ApplyItems(TListBox &Box)
{
    HWND Window = WindowOf(Box);
    const std::vector<TString> &Rows = Box.Items();
    auto Have = static_cast<std::size_t>(SendMessageW(Window, LB_GETCOUNT, 0, 0));
    if (Have > Rows.size()) {
        SendMessageW(Window, LB_RESETCONTENT, 0, 0);
        Have = 0;
    }
    for (std::size_t Row = Have; Row < Rows.size(); ++Row)
        SendMessageW(Window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(Rows[Row])));
    ApplyHorizontalExtent(Box);
}

// A list box scrolls sideways only as far as it is told; it is told the longest
// row's extent in its own font.
void Win32Widgetset::ApplyHorizontalExtent(TListBox &Box)
{
    HWND Window = WindowOf(Box);
    HDC Context = GetDC(Window);
    if (!Context) return;
    HFONT Font = reinterpret_cast<HFONT>(SendMessageW(Window, WM_GETFONT, 0, 0));
    HGDIOBJ Previous = Font ? SelectObject(Context, Font) : nullptr;
    int Widest = 0;
    for (const TString &Row : Box.Items()) {
        SIZE Extent{};
        if (GetTextExtentPoint32W(Context, ToWide(Row), static_cast<int>(Row.size()), &Extent))
            Widest = std::max(Widest, static_cast<int>(Extent.cx));
    }
    if (Previous) SelectObject(Context, Previous);
    ReleaseDC(Window, Context);
    SendMessageW(Window, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(Widest), 0);
}

// An accessible text given to Windows' accessibility for the window itself; an empty
// one is taken back, so that the window is read as the standard control reads it (a
// label or button by its text, a track bar, list or edit box by the label before it).
void Win32Widgetset::Annotate(HWND Window, const MSAAPROPID &Property, const TString &Text)
{
    if (!Annotations && !AnnotationsTried) {
        AnnotationsTried = true;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                    reinterpret_cast<void **>(&Annotations))))
            Annotations = nullptr;
    }
    if (!Annotations) return;
    if (Text.empty())
        Annotations->ClearHwndProps(Window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &Property, 1);
    else
        Annotations->SetHwndPropStr(Window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, Property, ToWide(Text));
}

// A new window gets the texts its control holds; most have none.
void Win32Widgetset::ApplyAccessibleTexts(TControl &Control)
{
    HWND Window = WindowOf(Control);
    if (!Control.AccessibleName().empty()) Annotate(Window, PROPID_ACC_NAME, Control.AccessibleName());
    if (!Control.AccessibleDescription().empty())
        Annotate(Window, PROPID_ACC_DESCRIPTION, Control.AccessibleDescription());
}

void Win32Widgetset::ApplyMemoText(TMemo &Memo)
{
    HWND Window = WindowOf(Memo);
    const TString Native = ToNativeLines(Memo.Text());
    if (WindowText(Window) == Native) return;
    ++SettingText;
    SetWindowTextW(Window, ToWide(Native));
    --SettingText;
}

// An edit control takes its wrapping and scroll bars only when it is made, so a
// change makes it again, in the same place of the tab order.
void Win32Widgetset::RecreateMemo(TMemo &Memo)
{
    HWND Old = WindowOf(Memo);
    HWND Parent = GetParent(Old);
    const DWORD Style = static_cast<DWORD>(GetWindowLongPtrW(Old, GWL_STYLE));
    const bool Wraps = !(Style & ES_AUTOHSCROLL), Scrolls = (Style & WS_VSCROLL) != 0;
    if (Wraps == Memo.WordWrap() && Scrolls == Memo.VerticalScrollBar()) return;
    HWND Before = GetWindow(Old, GW_HWNDPREV);
    const bool Focused = GetFocus() == Old;
    HWND New = CreateNative(Memo, Parent, {});
    if (!New) return;
    SetWindowLongPtrW(Old, GWLP_USERDATA, 0);
    RemoveWindowSubclass(Old, &Win32Widgetset::MemoProc, 0);
    SetWindowLongPtrW(New, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Memo));
    Memo.SetHandle(New);
    SetWindowPos(New, Before ? Before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (HFONT Font = FontOf(Memo)) SendMessageW(New, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    ApplyMemoText(Memo);
    ApplyAccessibleTexts(Memo);
    ApplyBounds(Memo);
    if (Focused) SetFocus(New);
    if (FormWindow *State = WindowStateOf(Memo); State && State->LastFocus == Old) State->LastFocus = New;
    DestroyWindow(Old);
}

void Win32Widgetset::ApplyFont(TForm &Form)
{
    FormWindow *State = WindowStateOf(Form);
    if (!State) return;
    const TFont &Design = Form.Font();
    HFONT Old = State->Font;
    State->Font = nullptr;
    if (!Design.Name.empty() && Design.Height > 0) State->Font = CreateDesignFont(Design, State->Dpi);
    for (TControl *Child : Form.Children()) ApplyFontTo(*Child, State->Font);
    if (Old) DeleteObject(Old);
}

void Win32Widgetset::ApplyFontTo(TControl &Control, HFONT Font)
{
    if (HWND Window = WindowOf(Control)) {
        SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
        // A list box takes its row height from a new font; the design's stays.
        if (Control.Kind() == TControlKind::ListBox) {
            PropertyChanged(Control, TProperty::ItemHeight);
            ApplyHorizontalExtent(static_cast<TListBox &>(Control));
        }
    }
    for (TControl *Child : Control.Children()) ApplyFontTo(*Child, Font);
}

// Everything sized in pixels is sized again for the form's new DPI.
void Win32Widgetset::ApplyDpi(TControl &Control)
{
    if (Control.Kind() != TControlKind::Form) ApplyBounds(Control);
    if (Control.Kind() == TControlKind::TrackBar) PropertyChanged(Control, TProperty::ThumbLength);
    for (TControl *Child : Control.Children()) ApplyDpi(*Child);
}

void Win32Widgetset::PlaceChildren(TControl &Control)
{
    for (TControl *Child : Control.Children()) {
        ApplyBounds(*Child);
        PlaceChildren(*Child);
    }
}

void Win32Widgetset::Show(TForm &Form, HWND Window)
{
    FormWindow *State = WindowStateOf(Form);
    if (State && !State->ShownBefore) {
        State->ShownBefore = true;
        PlaceForm(Form, Window, State->Dpi);
        if (State->ChildrenMade)
            PlaceChildren(Form);
        else
            MakeFormChildren(Form, *State);
    }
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

void Win32Widgetset::RunModal(TForm &Form)
{
    HWND Dialog = WindowOf(Form);
    // Every other window of the program takes no input while the dialog runs.
    std::vector<HWND> Disabled;
    for (const auto &[Control, State] : Forms) {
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

void Win32Widgetset::Process(MSG &Message)
{
    HWND Root = Message.hwnd ? GetAncestor(Message.hwnd, GA_ROOT) : nullptr;
    TControl *RootControl = Root ? ControlOf(Root) : nullptr;
    const bool Ours = RootControl && RootControl->Kind() == TControlKind::Form && Forms.contains(RootControl);
    if (Ours) {
        // Enter and Escape are the form's before the focused control sees them, unless
        // a modal run elsewhere holds the form's input.
        if (Message.message == WM_KEYDOWN && IsWindowEnabled(Root) &&
            (Message.wParam == VK_RETURN || Message.wParam == VK_ESCAPE)) {
            // Enter on a focused button presses that button; anywhere else it is the form's.
            if (TControl *Focused = ControlOf(Message.hwnd);
                Message.wParam == VK_RETURN && Focused && Focused->Kind() == TControlKind::Button) {
                static_cast<TButton *>(Focused)->UserClicked();
                return;
            }
            auto &Form = static_cast<TForm &>(*RootControl);
            if (Form.UserKey(Message.wParam == VK_RETURN ? TForm::TKey::Enter : TForm::TKey::Escape)) return;
        }
        if (IsDialogMessageW(Root, &Message)) return;
    }
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
}

// A control's notifications go to its parent, a form or a panel; each passes on
// those of its own children to their controls.
void Win32Widgetset::Notify(HWND Container, UINT Message, WPARAM WParam, LPARAM LParam)
{
    HWND Child = reinterpret_cast<HWND>(LParam);
    // The dialog keys' WM_COMMAND reaches the top-level window for controls that are
    // not its children; those keys went to the form already.
    if (!Child || GetParent(Child) != Container) return;
    TControl *Control = ControlOf(Child);
    if (!Control) return;
    if (Message == WM_HSCROLL) {
        // One key press reports the move and then its end, both at the same position;
        // the track bar raises OnChange only for the one that changes it.
        if (Control->Kind() == TControlKind::TrackBar)
            static_cast<TTrackBar *>(Control)->UserMoved(static_cast<int>(SendMessageW(Child, TBM_GETPOS, 0, 0)));
        return;
    }
    const UINT Code = HIWORD(WParam);
    switch (Control->Kind()) {
    case TControlKind::Button:
        if (Code == BN_CLICKED) static_cast<TButton *>(Control)->UserClicked();
        break;
    case TControlKind::ListBox: {
        auto *Box = static_cast<TListBox *>(Control);
        const int Row = static_cast<int>(SendMessageW(Child, LB_GETCURSEL, 0, 0));
        if (Code == LBN_SELCHANGE)
            Box->UserSelected(Row);
        else if (Code == LBN_DBLCLK)
            Box->UserDoubleClicked(Row);
        break;
    }
    case TControlKind::Memo:
        if (Code == EN_CHANGE && SettingText == 0)
            static_cast<TMemo *>(Control)->UserEdited(FromNativeLines(WindowText(Child)));
        break;
    default:
        break;
    }
}

LRESULT Win32Widgetset::FormMessage(TForm &Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    FormWindow *State = WindowStateOf(Form);
    switch (Message) {
    case WM_CLOSE:
        // The form decides: a modal run ends, or the program ends; the window stays.
        Form.UserClosed();
        return 0;
    case WM_SYSCOMMAND:
        // Windows takes the focus away before it deactivates a window it minimises, so
        // WA_INACTIVE finds none: the control that has it is kept here, for the restore.
        if ((WParam & 0xFFF0) == SC_MINIMIZE && State) {
            HWND Focus = GetFocus();
            if (Focus && IsChild(Window, Focus)) State->LastFocus = Focus;
        }
        break;
    case WM_SIZE:
        if (WParam != SIZE_MINIMIZED && Placing == 0 && State)
            Form.UserResized(Unscale(LOWORD(LParam), State->Dpi), Unscale(HIWORD(LParam), State->Dpi));
        return 0;
    case WM_GETMINMAXINFO: {
        // The frame as it is drawn now, so that the smallest client size is exact.
        RECT Client{}, Outer{};
        if (!State || !GetClientRect(Window, &Client) || !GetWindowRect(Window, &Outer)) break;
        auto *Limits = reinterpret_cast<MINMAXINFO *>(LParam);
        Limits->ptMinTrackSize = {Scale(Form.MinClientWidth(), State->Dpi) + (Outer.right - Outer.left) - Client.right,
                                  Scale(Form.MinClientHeight(), State->Dpi) + (Outer.bottom - Outer.top) -
                                      Client.bottom};
        return 0;
    }
    case WM_DPICHANGED: {
        if (!State) break;
        State->Dpi = LOWORD(WParam);
        ApplyFont(Form);
        const auto *Suggested = reinterpret_cast<const RECT *>(LParam);
        const POINT Place{Suggested->left, Suggested->top};
        SizeClient(Window, Scale(Form.Width(), State->Dpi), Scale(Form.Height(), State->Dpi), State->Dpi, &Place);
        ApplyDpi(Form);
        ReportClientSize(Form, Window, State->Dpi);
        InvalidateRect(Window, nullptr, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (!State) break;
        if (LOWORD(WParam) == WA_INACTIVE) {
            HWND Focus = GetFocus();
            if (Focus && IsChild(Window, Focus)) State->LastFocus = Focus;
        } else if (!HIWORD(WParam)) {
            FocusChild(Window, *State);
        }
        return 0;
    case WM_SETFOCUS:
        if (State) FocusChild(Window, *State);
        return 0;

    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

LRESULT CALLBACK Win32Widgetset::ContainerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        const auto *Create = reinterpret_cast<const CREATESTRUCTW *>(LParam);
        SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    TControl *Control = ControlOf(Window);
    if (!Control || !Instance) return DefWindowProcW(Window, Message, WParam, LParam);
    switch (Message) {
    case WM_COMMAND:
        // What the dialog keys become when no control takes them, or what another
        // program sends for them: the form's Enter and Escape.
        if (Control->Kind() == TControlKind::Form && LParam == 0 && HIWORD(WParam) == BN_CLICKED &&
            (LOWORD(WParam) == IDOK || LOWORD(WParam) == IDCANCEL)) {
            static_cast<TForm *>(Control)->UserKey(LOWORD(WParam) == IDOK ? TForm::TKey::Enter : TForm::TKey::Escape);
            return 0;
        }
        Instance->Notify(Window, Message, WParam, LParam);
        return 0;
    case WM_HSCROLL:
        Instance->Notify(Window, Message, WParam, LParam);
        return 0;
    case WM_PAINT:
        if (Control->Kind() == TControlKind::Panel) {
            PAINTSTRUCT Paint;
            HDC Context = BeginPaint(Window, &Paint);
            if (static_cast<TPanel *>(Control)->BevelRaised()) {
                RECT Client;
                GetClientRect(Window, &Client);
                DrawEdge(Context, &Client, BDR_RAISEDINNER, BF_RECT);
            }
            EndPaint(Window, &Paint);
            return 0;
        }
        break;
    default:
        break;
    }
    if (Control->Kind() == TControlKind::Form && Control->Handle() == Window)
        return Instance->FormMessage(static_cast<TForm &>(*Control), Window, Message, WParam, LParam);
    return DefWindowProcW(Window, Message, WParam, LParam);
}

// Tab and Escape are the form's, not the text's: the memo gives them up to the
// dialog keys as any single-line field does.
LRESULT CALLBACK Win32Widgetset::MemoProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR)
{
    if (Message == WM_GETDLGCODE) {
        LRESULT Code = DefSubclassProc(Window, Message, WParam, LParam);
        const auto *Key = reinterpret_cast<const MSG *>(LParam);
        if (Key && Key->message == WM_KEYDOWN && (Key->wParam == VK_TAB || Key->wParam == VK_ESCAPE))
            Code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
        return Code;
    }
    if (Message == WM_CHAR && WParam == L'\t') return 0;
    return DefSubclassProc(Window, Message, WParam, LParam);
}

// Enter clicks the focused button, or else the form's default button, which alone
// keeps the look of one: the dialog keys would give the look to whichever button has
// the focus, and leave none on the default button once the focus left the buttons.
LRESULT CALLBACK Win32Widgetset::ButtonProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR,
                                            DWORD_PTR)
{
    if (Message == BM_SETSTYLE)
        if (const TControl *Control = ControlOf(Window); Control && Control->Kind() == TControlKind::Button) {
            const bool Default = static_cast<const TButton *>(Control)->Default();
            WParam = (WParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | (Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        }
    return DefSubclassProc(Window, Message, WParam, LParam);
}

// What a new native control is given after it is made, in this order: a list box's
// row height after its font, which sets one of its own. Texts, a label's layout and a
// button's kind are given when it is made, and a new panel is drawn whole anyway.
std::span<const TProperty> Win32Widgetset::PropertiesOf(TControlKind Kind)
{
    using P = TProperty;
    static constexpr P Form[] = {P::Caption, P::Font, P::Constraints, P::Bounds};
    static constexpr P Panel[] = {P::Bounds};
    static constexpr P Label[] = {P::Bounds};
    // The tick spacing before the range: a new range lays its ticks out again at the
    // spacing it finds, which would otherwise be one tick a position.
    static constexpr P TrackBar[] = {P::Frequency, P::Range, P::PageSize, P::ThumbLength, P::Bounds};
    static constexpr P ListBox[] = {P::ItemHeight, P::Items, P::ItemIndex, P::Bounds};
    static constexpr P Memo[] = {P::Bounds};
    static constexpr P Button[] = {P::Bounds};
    switch (Kind) {
    case TControlKind::Form:
        return Form;
    case TControlKind::Panel:
        return Panel;
    case TControlKind::Label:
        return Label;
    case TControlKind::TrackBar:
        return TrackBar;
    case TControlKind::ListBox:
        return ListBox;
    case TControlKind::Memo:
        return Memo;
    case TControlKind::Button:
        return Button;
    }
    return {};
}

// Each character is the shortest run of bytes the code page reads as one; a byte
// that starts none becomes U+FFFD and the conversion goes on after it.
TString Win32Widgetset::FromSystemCodePage(std::string_view Bytes)
{
    TString Text;
    if (Bytes.empty()) return Text;
    const int Whole =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Bytes.data(), static_cast<int>(Bytes.size()), nullptr, 0);
    if (Whole > 0) {
        Text.resize(static_cast<std::size_t>(Whole));
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Bytes.data(), static_cast<int>(Bytes.size()),
                            reinterpret_cast<wchar_t *>(Text.data()), Whole);
        return Text;
    }
    CPINFO Info{};
    const int Longest = GetCPInfo(CP_ACP, &Info) ? static_cast<int>(Info.MaxCharSize) : 1;
    for (std::size_t At = 0; At < Bytes.size();) {
        int Taken = 0;
        wchar_t Character[4];
        for (int Length = 1; Length <= Longest && At + static_cast<std::size_t>(Length) <= Bytes.size(); ++Length) {
            const int Got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Bytes.data() + At, Length, Character, 4);
            if (Got > 0) {
                Text.append(reinterpret_cast<const char16_t *>(Character), static_cast<std::size_t>(Got));
                Taken = Length;
                break;
            }
        }
        if (Taken == 0) {
            Text.push_back(u'\uFFFD');
            Taken = 1;
        }
        At += static_cast<std::size_t>(Taken);
    }
    return Text;
}

}  // namespace

HWND__ *NativeWindow(const TControl &Control)
{
    // Whoever asks for a control's window before its form was shown gets it made.
    auto &Asked = const_cast<TControl &>(Control);
    if (!Asked.Handle() && Instance)
        if (TForm *Form = Asked.Form()) Instance->MakeChildrenOf(*Form);
    return WindowOf(Control);
}

std::unique_ptr<TWidgetset> CreateWidgetset(int & /*Argc*/, char ** /*Argv*/)
{
    return std::make_unique<Win32Widgetset>();
}
