// Text as the system takes it, once for the whole simulator: UTF-8 in the system
// code page, and on Windows the wide text of paths, the environment, the system's
// messages, the feed's object names and a started program's command line. (UTF-16
// of the simulator's own, a board-list file marked as UTF-16, is unicode/Utf.h's.)
#pragma once

#include <string>
#include <string_view>

namespace bremmel {

// Text in UTF-8 as the system code page has it (on Linux the same bytes).
std::string SystemText(const std::string &Utf8);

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
