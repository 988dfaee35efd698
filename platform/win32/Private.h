// What the files of the Win32 widgetset share: the widgetset's class, what a form's
// window keeps beside its form, and the helpers for text, sizes and failures. Only
// the widgetset's own files include this.
#pragma once

#include "Win32Widgetset.h"

#include "platform/Forms.h"
#include "platform/Widgetset.h"

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <cstdint>
#include <unordered_map>

namespace Win32 {

// Text (Text.cpp)
inline const wchar_t *ToWide(const TString &Text)
{
    return reinterpret_cast<const wchar_t *>(Text.c_str());
}
// A memo's lines are joined by '\n'; an edit control's by "\r\n".
TString ToNativeLines(const TString &Text);
TString FromNativeLines(const TString &Native);
TString WindowText(HWND Window);
// The design's font at a DPI, or null where none can be made.
HFONT CreateDesignFont(const TFont &Design, UINT Dpi);

// The style a button's part as the default gives it.
DWORD ButtonStyle(const TControl &Control);

// Sizes: the toolkit's are in pixels at 96 dpi.
inline int Scale(int Value, UINT Dpi)
{
    return MulDiv(Value, static_cast<int>(Dpi), USER_DEFAULT_SCREEN_DPI);
}
inline int Unscale(int Value, UINT Dpi)
{
    return MulDiv(Value, USER_DEFAULT_SCREEN_DPI, static_cast<int>(Dpi));
}

// Says that a call failed, with what GetLastError (or the HRESULT it returned) tells
// of it, on standard error and to the debugger's output, and stops a Debug build
// there (Failures.cpp).
void SayFailed(const char *Call);
void SayFailed(const char *Call, HRESULT Result);

// The window that shows a control: its own, or, for a control drawn by the window it
// stands in (a label, a panel without a bevel), that window.
inline HWND WindowOf(const TControl &Control)
{
    return static_cast<HWND>(Control.Handle());
}
// A control with no window of its own shares its parent's native handle, the window
// that draws it.
inline bool Drawn(const TControl &Control)
{
    return Control.Parent() && Control.Handle() && Control.Handle() == Control.Parent()->Handle();
}
// Every native window of the program points back to its control, so that a
// notification finds the control it is about.
inline TControl *ControlOf(HWND Window)
{
    return reinterpret_cast<TControl *>(GetWindowLongPtrW(Window, GWLP_USERDATA));
}

// The class of a timer's message-only window.
inline constexpr const wchar_t *TimerClassName = L"VarnockTimer";

constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = 0;

// What a top-level window keeps beside its form: its monitor's DPI and the DPI it is
// laid out for (the monitor's, or less where FittingDpi says), the font its controls
// share at that DPI, and the control that had the focus when the window was last deactivated; and,
// from its first show until the user moves or resizes it, its designed client size
// (at 96 dpi) and where it was last placed, so that it is fitted again when its
// frame, its work area or its DPI changes.
struct FormWindow {
    UINT MonitorDpi = USER_DEFAULT_SCREEN_DPI;
    UINT Dpi = USER_DEFAULT_SCREEN_DPI;
    HFONT Font = nullptr;
    HWND LastFocus = nullptr;
    bool New = false;
    SIZE Designed{};
    RECT Placed{};
};

class Win32Widgetset final : public TWidgetset {
public:
    Win32Widgetset();
    ~Win32Widgetset() override;

    // Creation.cpp: the one creation path.
    void CreateHandle(TControl &Control) override;
    void DestroyHandle(TControl &Control) override;
    void CreateTimer(TTimer &Timer) override;
    void DestroyTimer(TTimer &Timer) override;
    // Properties.cpp
    void PropertyChanged(TControl &Control, TProperty Property) override;
    void TimerChanged(TTimer &Timer) override;

    // Loop.cpp: the message loop, modal runs, and the system's services.
    void Run() override;
    void Quit() override;
    void RunModal(TForm &Form) override;
    void EndModal(TForm &Form) override;
    void Beep() override;
    TString DecimalSeparator() override;
    void SetApplicationId(TStringView Id) override;
    // Beside.cpp: beside another program's window.
    bool PlaceBeside(TForm &Form, const TRect &Other) override;

private:
    // WindowProcs.cpp
    static LRESULT CALLBACK ContainerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    static LRESULT CALLBACK TimerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    static LRESULT CALLBACK MemoProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR);
    static LRESULT CALLBACK ButtonProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR);
    void PaintBox(TPaintBox &Box, HWND Window, HDC Target);
    // The controls drawn in a control's window, those whose place meets Area.
    void PaintDrawn(TControl &Container, HDC Context, const RECT &Area);
    void PaintLabel(TLabel &Label, HDC Context, const RECT &Place);
    LRESULT FormMessage(TForm &Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    void Notify(HWND Container, UINT Message, WPARAM WParam, LPARAM LParam);
    void TrackBarNotified(TTrackBar &Track, HWND Window, UINT Message, UINT Code);
    void ListBoxNotified(TListBox &Box, HWND Window, UINT Message, UINT Code);
    void MemoNotified(TMemo &Memo, HWND Window, UINT Message, UINT Code);
    void ButtonNotified(TButton &Button, HWND Window, UINT Message, UINT Code);

    // Loop.cpp
    void Process(MSG &Message);
    void Show(TForm &Form, HWND Window);
    void FocusChild(HWND Window, FormWindow &State);

    // Creation.cpp: a row per kind, how its native window is made and the apply of
    // its own properties (Properties.cpp), from its own type.
    struct NativeKind;
    using TApply = void (Win32Widgetset::*)(TControl &Control, HWND Window, TProperty Property);
    template <class Control, void (Win32Widgetset::*Apply)(Control &, HWND, TProperty)>
    void ApplyAs(TControl &Of, HWND Window, TProperty Property)
    {
        (this->*Apply)(static_cast<Control &>(Of), Window, Property);
    }
    // What a kind's window tells its parent (a WM_COMMAND's code, or WM_HSCROLL),
    // reported to its control (WindowProcs.cpp), from its own type.
    using TNotified = void (Win32Widgetset::*)(TControl &Control, HWND Window, UINT Message, UINT Code);
    template <class Control, void (Win32Widgetset::*Notified)(Control &, HWND, UINT, UINT)>
    void NotifiedAs(TControl &Of, HWND Window, UINT Message, UINT Code)
    {
        (this->*Notified)(static_cast<Control &>(Of), Window, Message, Code);
    }
    // What a kind's window of the program's own class answers itself (true, with its
    // Result) before its children's notifications and the system's default
    // (WindowProcs.cpp), from its own type.
    using TMessage = bool (Win32Widgetset::*)(TControl &Control, HWND Window, UINT Message, WPARAM WParam,
                                              LPARAM LParam, LRESULT &Result);
    template <class Control, bool (Win32Widgetset::*Answers)(Control &, HWND, UINT, WPARAM, LPARAM, LRESULT &)>
    bool AnswersAs(TControl &Of, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result)
    {
        return (this->*Answers)(static_cast<Control &>(Of), Window, Message, WParam, LParam, Result);
    }
    bool FormAnswers(TForm &Form, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result);
    bool PanelAnswers(TPanel &Panel, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result);
    bool PaintBoxAnswers(TPaintBox &Box, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT &Result);
    // Paints a form's or panel's window: its bevel where it has one, and the controls
    // drawn in it.
    void PaintContainer(TControl &Container, HWND Window, bool Bevel);
    static const NativeKind &KindOf(const TControl &Control);
    // The text a kind's native window shows (a form's title, a label's or button's
    // caption, a memo's text with its native line ends), or none.
    static TString NativeText(const TControl &Control);
    HWND CreateNative(TControl &Control, HWND Parent, const RECT &Place);
    // Labels, and panels without a bevel, are drawn by the window they stand in.
    static bool DrawnByParent(const TControl &Control);
    void CreateDrawn(TControl &Control);
    void DestroyDrawn(TControl &Control);
    void DrawnChanged(TControl &Control, TProperty Property);
    void InvalidateDrawn(const TControl &Control);
    // A windowed panel is named, for assistive technology, by the labels on it.
    void ApplyGroupName(TControl &Panel);
    void RecreateMemo(TMemo &Memo);

    // Properties.cpp: each kind's own properties.
    void ApplyForm(TForm &Form, HWND Window, TProperty Property);
    void ApplyPanel(TPanel &Panel, HWND Window, TProperty Property);
    void ApplyLabel(TLabel &Label, HWND Window, TProperty Property);
    void ApplyTrackBar(TTrackBar &Track, HWND Window, TProperty Property);
    void ApplyListBox(TListBox &Box, HWND Window, TProperty Property);
    void ApplyMemo(TMemo &Memo, HWND Window, TProperty Property);
    void ApplyButton(TButton &Button, HWND Window, TProperty Property);
    void ApplyPaintBox(TPaintBox &Box, HWND Window, TProperty Property);
    void ApplyItems(TListBox &Box, bool AddedOnly);
    void ApplyHorizontalExtent(TListBox &Box);
    void ApplyMemoText(TMemo &Memo);
    void Annotate(HWND Window, const MSAAPROPID &Property, const TString &Text);
    void ApplyAccessibleTexts(TControl &Control);
    void ApplyFont(TForm &Form);
    void ApplyFontTo(TControl &Control, HFONT Font);
    // A list box takes its row height from a new font: the design's is given again,
    // and the sideways scroll measured in the new font.
    void ListBoxFontTaken(TControl &Control);

    // Geometry.cpp: places, sizes and DPI.
    FormWindow *WindowStateOf(TControl &Control);
    UINT DpiOf(TControl &Control);
    HFONT FontOf(TControl &Control);
    // A control's place in the window that shows it (its parent's, or, through panels
    // without windows, the nearest one).
    static RECT PlaceOf(const TControl &Control, UINT Dpi);
    void ApplyBounds(TControl &Control);
    void PlaceForm(TForm &Form, HWND Window, UINT Dpi);
    void FitForm(TForm &Form, HWND Window, UINT Dpi, SIZE Designed);
    void RefitNewForm(TForm &Form, HWND Window);
    void PlacedOrMoved(TForm &Form, HWND Window);
    void SizeClient(HWND Window, int Width, int Height, UINT Dpi, const POINT *Place);
    void ReportClientSize(TForm &Form, HWND Window, UINT Dpi);
    void ApplyDpi(TControl &Control);
    void DpiChanged(TForm &Form, HWND Window, UINT Dpi, const RECT &Suggested);
    static UINT FittingDpi(const TForm &Form, HMONITOR Monitor, UINT MonitorDpi);

    std::unordered_map<const TControl *, FormWindow> FForms;
    // Where each control without a window of its own was last drawn, in its window;
    // and the name last given to a windowed panel from its labels.
    std::unordered_map<const TControl *, RECT> FDrawn;
    std::unordered_map<const TControl *, TString> FGroupNames;
    int FNextId = 1000;
    // Set while the program itself sizes a window or sets a memo's text, whose echoes
    // (WM_SIZE, EN_CHANGE) are no user's doing.
    int FPlacing = 0;
    int FSettingText = 0;
    // Windows' store of accessible names and descriptions, made when first needed.
    IAccPropServices *FAnnotations = nullptr;
    bool FComInitialised = false, FAnnotationsTried = false, FAnnotationSaid = false;
};

// What makes a kind's native window: its class and styles, the styles and the text
// its control's properties give it, the subclass procedure that changes its
// behaviour, what it is given at its making (so not given again after), and a last
// step once it holds its properties; the apply of the properties of its own; what
// reports its notifications to its control, where it has any; what its window of the
// program's own class answers itself; whether a control of the kind is drawn by the
// window it stands in (Drawn.cpp); the properties of its own sized in pixels, applied
// again at a new DPI; and what it does with a new font beyond taking it. A row names
// its fields (designated initializers); what it leaves out is none.
struct Win32Widgetset::NativeKind {
    const wchar_t *Class = nullptr;
    DWORD ExStyle = 0;
    DWORD Style = 0;
    DWORD (*StyleOf)(const TControl &) = nullptr;
    TString (*TextOf)(const TControl &) = nullptr;
    SUBCLASSPROC Subclass = nullptr;
    std::uint32_t GivenAtCreation = 0;
    void (*Finish)(HWND, const RECT &) = nullptr;
    TApply Apply = nullptr;
    TNotified Notified = nullptr;
    TMessage Message = nullptr;
    bool (*DrawnByParent)(const TControl &) = nullptr;
    std::uint32_t SizedByDpi = 0;
    void (Win32Widgetset::*FontTaken)(TControl &) = nullptr;
};

// The one widgetset of the process, for the window procedures.
extern Win32Widgetset *Instance;

}  // namespace Win32
