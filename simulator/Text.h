// The system's wide text on Windows, once for the whole simulator: paths, the
// environment, the system's messages, the feed's object names and a started
// program's command line. (UTF-16 text of the simulator's own, a board-list file
// marked as UTF-16, is unicode/Utf.h's.)
#pragma once

#include <string>
#include <string_view>

namespace bremmel {

#ifdef _WIN32
// A code page's text (UTF-8 unless told) as the system's wide text, and back, as the
// system converts them: what is no text becomes U+FFFD.
inline constexpr unsigned Utf8CodePage = 65001;  // CP_UTF8
std::wstring Widened(std::string_view Text, unsigned CodePage = Utf8CodePage);
std::string Narrowed(std::wstring_view Wide, unsigned CodePage = Utf8CodePage);
// The system's own words for an error code (GetLastError's), in the user's language,
// without the line end and full stop they come with; "error N" where it has none.
std::string SystemMessage(unsigned long Code);
#endif

}  // namespace bremmel
