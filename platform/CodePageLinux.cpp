// Device names are 8-bit text in the character set of the user's locale (LC_CTYPE,
// LC_ALL or LANG), whatever locale the process itself runs in.
#include "Forms.h"

#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <string_view>

namespace {

// The code set's name, as iconv knows it; "ANSI_X3.4-1968" (ASCII) where the
// user's locale is not generated on this machine.
const char *UserCodeset()
{
    static const locale_t User = [] {
        locale_t Made = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        return Made ? Made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return User ? nl_langinfo_l(CODESET, User) : "ANSI_X3.4-1968";
}

}  // namespace

// Bytes that are no text in the code page, or a sequence cut off at the end, each
// become U+FFFD, and the conversion goes on after them.
TString FromSystemCodePage(const char *Text, std::size_t Length)
{
    const std::string_view Bytes(Text, Length);
    TString Converted;
    // char16_t in the machine's own byte order
    constexpr const char *Utf16 = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? "UTF-16BE" : "UTF-16LE";
    iconv_t Converter = iconv_open(Utf16, UserCodeset());
    if (Converter == reinterpret_cast<iconv_t>(-1)) {
        for (const char Byte : Bytes)
            Converted.push_back(static_cast<unsigned char>(Byte) < 0x80 ? static_cast<char16_t>(Byte) : u'\uFFFD');
        return Converted;
    }
    char *In = const_cast<char *>(Bytes.data());
    std::size_t InLeft = Bytes.size();
    char16_t Buffer[256];
    while (InLeft > 0) {
        char *Out = reinterpret_cast<char *>(Buffer);
        std::size_t OutLeft = sizeof Buffer;
        const std::size_t Done = iconv(Converter, &In, &InLeft, &Out, &OutLeft);
        Converted.append(Buffer, static_cast<std::size_t>(reinterpret_cast<char16_t *>(Out) - Buffer));
        if (Done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            Converted.push_back(u'\uFFFD');
            ++In;
            --InLeft;
            iconv(Converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(Converter);
    return Converted;
}
