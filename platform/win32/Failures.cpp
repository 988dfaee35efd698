// A call of the system that fails is said, never swallowed: the window or class that
// was not made would otherwise leave a control that shows nothing and says nothing.
#include "Private.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Win32 {

namespace {

void Say(const char *Call, DWORD Error)
{
    wchar_t *System = nullptr;
    const DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Error, 0, reinterpret_cast<wchar_t *>(&System), 0, nullptr);
    std::wstring Reason = Length && System ? std::wstring(System, Length) : L"no text for this error";
    if (System) LocalFree(System);
    while (!Reason.empty() && (Reason.back() == L'\n' || Reason.back() == L'\r' || Reason.back() == L' '))
        Reason.pop_back();
    std::wstring Line = L"Varnock: ";
    for (const char *C = Call; *C; ++C) Line.push_back(static_cast<wchar_t>(*C));
    Line += L" failed (error " + std::to_wstring(Error) + L": " + Reason + L")\n";
    OutputDebugStringW(Line.c_str());
    const std::string Utf8 = Utf8FromUtf16(TStringView(reinterpret_cast<const char16_t *>(Line.data()), Line.size()));
    std::fputs(Utf8.c_str(), stderr);
    std::fflush(stderr);
#ifndef NDEBUG
    // A Debug build stops where the fault is.
    if (IsDebuggerPresent()) DebugBreak();
    std::abort();
#endif
}

}  // namespace

void SayFailed(const char *Call)
{
    Say(Call, GetLastError());
}

void SayFailed(const char *Call, HRESULT Result)
{
    Say(Call, static_cast<DWORD>(Result));
}

}  // namespace Win32
