// UTF-8 and UTF-16, written once for the toolkit and the simulator: the windows'
// texts and the model's, a board list marked as UTF-16. A room of its own with
// nothing but the standard library in it, so that both may include it
// (scripts/check-rooms.sh).
//
// A byte sequence that is no UTF-8 (a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate or a code point past U+10FFFF) becomes U+FFFD, as
// does a lone surrogate going the other way.
#pragma once

#include <string>
#include <string_view>

inline std::u16string Utf16FromUtf8(std::string_view Utf8)
{
    std::u16string Text;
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

inline std::string Utf8FromUtf16(std::u16string_view Text)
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
