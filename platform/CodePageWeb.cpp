// In the page, device names are UTF-8: the page's own character set, in which the
// board list comes from its address. What is no UTF-8 becomes U+FFFD, as a byte that
// is no text in the user's code page does on the other systems.
#include "Forms.h"
#include "Text.h"

TString FromSystemCodePage(const char *Text, std::size_t Length)
{
    return Utf16FromUtf8({Text, Length});
}
