// The Win32 widgetset: each control of the toolkit as a native window, a form or a
// panel of the program's own window class, the rest Windows' standard controls and
// common controls. Only the widgetset itself and tests that look at the native
// windows include this.
#pragma once

#include "platform/Controls.h"

struct HWND__;

// The window that shows Control, or null before the toolkit has it made.
HWND__ *NativeWindow(const TControl &Control);

// The program's own window class, which forms and panels are made of.
inline constexpr const wchar_t *ContainerClassName = L"VarnockWindow";
