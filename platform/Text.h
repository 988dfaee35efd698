// The one string type of the windows: UTF-16 text, as the widgetsets store it.
#pragma once

// The one converter of the program's texts to UTF-8 and back: Utf16FromUtf8 and
// Utf8FromUtf16, whose UTF-16 is TString's.
#include "unicode/Utf.h"

#include <string>
#include <string_view>

using TString = std::u16string;
using TStringView = std::u16string_view;

// Text of the ASCII range, widened: numbers and fixed captions built at run time.
inline void AppendAscii(TString &Text, std::string_view Ascii)
{
    Text.append(Ascii.begin(), Ascii.end());
}

// A name from outside the program (a board's, as its library or its feed gives it) as
// the windows show it among their own words, on one line: each control character as a
// visible escape ("\n", "\t", "\r", "\x1B", "\u2028"), and a name that holds
// right-to-left text or bidirectional controls isolated between U+2068 and U+2069, so
// that an override in it turns nothing around it; an isolate mark of its own that
// would end that early is shown as an escape, one left open is closed.
inline TString ShownName(TStringView Name)
{
    const auto Escape = [](TString &Into, char16_t C) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        const char *Short = C == u'\n' ? "\\n" : C == u'\t' ? "\\t" : C == u'\r' ? "\\r" : nullptr;
        if (Short) return AppendAscii(Into, Short);
        AppendAscii(Into, C < 0x100 ? "\\x" : "\\u");
        for (int Shift = C < 0x100 ? 4 : 12; Shift >= 0; Shift -= 4)
            Into.push_back(static_cast<char16_t>(Hex[(C >> Shift) & 0xF]));
    };
    const auto RightToLeft = [](char16_t C) {
        return (C >= 0x0590 && C <= 0x08FF) || (C >= 0xFB1D && C <= 0xFDFF) || (C >= 0xFE70 && C <= 0xFEFF) ||
               C == 0xD802 || C == 0xD803 || C == 0xD83A ||
               C == 0xD83B;  // lead surrogates of U+10800-10FFF, U+1E800-1EFFF
    };
    const auto Bidi = [](char16_t C) {
        return C == 0x061C || C == 0x200E || C == 0x200F || (C >= 0x202A && C <= 0x202E) ||
               (C >= 0x2066 && C <= 0x2069);
    };
    bool Isolate = false;
    for (const char16_t C : Name) Isolate = Isolate || RightToLeft(C) || Bidi(C);
    TString Shown;
    Shown.reserve(Name.size() + 2);
    if (Isolate) Shown.push_back(u'\u2068');
    int Open = 0;  // isolates the name opened and has not closed
    for (const char16_t C : Name) {
        if (C < 0x20 || (C >= 0x7F && C < 0xA0) || C == 0x2028 || C == 0x2029 || (C == 0x2069 && Open == 0)) {
            Escape(Shown, C);
            continue;
        }
        if (C >= 0x2066 && C <= 0x2068) ++Open;
        if (C == 0x2069) --Open;
        Shown.push_back(C);
    }
    for (; Open > 0; --Open) Shown.push_back(u'\u2069');
    if (Isolate) Shown.push_back(u'\u2069');
    return Shown;
}
