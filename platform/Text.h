// The one string type of the windows: UTF-16 text, as the widgetsets store it.
#pragma once

#include <string>
#include <string_view>

using TString = std::u16string;
using TStringView = std::u16string_view;

// Text of the ASCII range, widened: numbers and fixed captions built at run time.
inline void AppendAscii(TString &Text, std::string_view Ascii)
{
    Text.append(Ascii.begin(), Ascii.end());
}
