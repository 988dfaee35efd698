// Device names are 8-bit text in the system's ANSI code page.
#include "Forms.h"

#include <windows.h>

// Each character is the shortest run of bytes the code page reads as one; a byte
// that starts none becomes U+FFFD and the conversion goes on after it.
TString FromSystemCodePage(const char *Bytes, std::size_t Length)
{
    TString Text;
    if (Length == 0) return Text;
    const int Whole = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Bytes, static_cast<int>(Length), nullptr, 0);
    if (Whole > 0) {
        Text.resize(static_cast<std::size_t>(Whole));
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Bytes, static_cast<int>(Length),
                            reinterpret_cast<wchar_t *>(Text.data()), Whole);
        return Text;
    }
    CPINFO Info{};
    const int Longest = GetCPInfo(CP_ACP, &Info) ? static_cast<int>(Info.MaxCharSize) : 1;
    for (std::size_t At = 0; At < Length;) {
        int Taken = 0;
        wchar_t Character[4];
        for (int Run = 1; Run <= Longest && At + static_cast<std::size_t>(Run) <= Length; ++Run) {
            const int Got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Bytes + At, Run, Character, 4);
            if (Got > 0) {
                Text.append(reinterpret_cast<const char16_t *>(Character), static_cast<std::size_t>(Got));
                Taken = Run;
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
