/*
 * Turns text between UTF-8 and what the system takes. Elsewhere than on Windows the bytes pass
 * unchanged; on Windows SystemText goes through wide text, by Widened and then Narrowed, and
 * SystemMessage narrows the system's error texts the same way.
 */
#include "Text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace bremmel {

#ifndef _WIN32

std::string SystemText(const std::string &Utf8)
{
    return Utf8;
}

#else

std::string SystemText(const std::string &Utf8)
{
    return Narrowed(Widened(Utf8), CP_ACP);
}

std::wstring Widened(std::string_view Text, unsigned CodePage)
{
    // The system call refuses a length of zero, so empty text is answered here. Of the two calls
    // below, the first only measures and the second fills a string of that size.
    if (Text.empty()) return {};
    const int Size = MultiByteToWideChar(CodePage, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Size), L'\0');
    MultiByteToWideChar(CodePage, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), Size);
    return Wide;
}

std::string Narrowed(std::wstring_view Wide, unsigned CodePage)
{
    if (Wide.empty()) return {};
    const int Size =
        WideCharToMultiByte(CodePage, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, nullptr, nullptr);
    std::string Text(static_cast<std::size_t>(Size), '\0');
    WideCharToMultiByte(CodePage, 0, Wide.data(), static_cast<int>(Wide.size()), Text.data(), Size, nullptr, nullptr);
    return Text;
}

std::string SystemMessage(unsigned long Code)
{
    wchar_t *Message = nullptr;
    DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Code, 0, reinterpret_cast<wchar_t *>(&Message), 0, nullptr);
    // Shortens the length alone; a message of nothing but these characters ends up as "error N".
    while (Length > 0 && (Message[Length - 1] == L'\n' || Message[Length - 1] == L'\r' || Message[Length - 1] == L' ' ||
                          Message[Length - 1] == L'.'))
        --Length;
    std::string Text = Length > 0 ? Narrowed({Message, Length}) : "error " + std::to_string(Code);
    if (Message) LocalFree(Message);
    return Text;
}

#endif

}  // namespace bremmel
