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

// UTF-8 to the windows' text and back, the one converter of the program's texts: a
// byte sequence that is no UTF-8 (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a code point past U+10FFFF) becomes U+FFFD, as does
// a lone surrogate going the other way.
inline TString TextFromUtf8(std::string_view Utf8)
{
    TString Text;
    Text.reserve(Utf8.size());
    std::size_t I = 0;
    while (I < Utf8.size()) {
        const auto Lead = static_cast<unsigned char>(Utf8[I]);
        const int Length = Lead < 0x80           ? 1
                           : (Lead >> 5) == 0x6  ? 2
                           : (Lead >> 4) == 0xE  ? 3
                           : (Lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t Point = Length == 1 ? Lead : Length == 2 ? Lead & 0x1Fu : Length == 3 ? Lead & 0x0Fu : Lead & 0x07u;
        int Taken = 1;
        while (Length > 1 && Taken < Length && I + static_cast<std::size_t>(Taken) < Utf8.size() &&
               (static_cast<unsigned char>(Utf8[I + static_cast<std::size_t>(Taken)]) & 0xC0) == 0x80) {
            Point = (Point << 6) | (static_cast<unsigned char>(Utf8[I + static_cast<std::size_t>(Taken)]) & 0x3Fu);
            ++Taken;
        }
        static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool Whole = Length > 0 && Taken == Length && Point >= Least[Length] && Point <= 0x10FFFF &&
                           (Point < 0xD800 || Point > 0xDFFF);
        I += static_cast<std::size_t>(Taken);
        if (!Whole) {
            Text.push_back(u'\uFFFD');
        } else if (Point < 0x10000) {
            Text.push_back(static_cast<char16_t>(Point));
        } else {
            Text.push_back(static_cast<char16_t>(0xD800 + ((Point - 0x10000) >> 10)));
            Text.push_back(static_cast<char16_t>(0xDC00 + ((Point - 0x10000) & 0x3FF)));
        }
    }
    return Text;
}

inline std::string Utf8FromText(TStringView Text)
{
    std::string Utf8;
    Utf8.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char32_t Point = Text[I];
        if (Point >= 0xD800 && Point <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF)
            Point = 0x10000 + ((Point - 0xD800) << 10) + (Text[++I] - 0xDC00);
        else if (Point >= 0xD800 && Point <= 0xDFFF)
            Point = 0xFFFD;
        if (Point < 0x80) {
            Utf8.push_back(static_cast<char>(Point));
        } else if (Point < 0x800) {
            Utf8.push_back(static_cast<char>(0xC0 | (Point >> 6)));
            Utf8.push_back(static_cast<char>(0x80 | (Point & 0x3F)));
        } else if (Point < 0x10000) {
            Utf8.push_back(static_cast<char>(0xE0 | (Point >> 12)));
            Utf8.push_back(static_cast<char>(0x80 | ((Point >> 6) & 0x3F)));
            Utf8.push_back(static_cast<char>(0x80 | (Point & 0x3F)));
        } else {
            Utf8.push_back(static_cast<char>(0xF0 | (Point >> 18)));
            Utf8.push_back(static_cast<char>(0x80 | ((Point >> 12) & 0x3F)));
            Utf8.push_back(static_cast<char>(0x80 | ((Point >> 6) & 0x3F)));
            Utf8.push_back(static_cast<char>(0x80 | (Point & 0x3F)));
        }
    }
    return Utf8;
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
