#include "NumberFormat.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Read once: the program never changes its locale while it runs, and a slider move
// should not pay for a locale look-up.
const QString &DecimalSeparator()
{
    static const QString Separator = QLocale::system().decimalPoint();
    return Separator;
}

QString Localised(const std::string &Ascii)
{
    QString Text = QString::fromLatin1(Ascii.data(), static_cast<qsizetype>(Ascii.size()));
    const QString &Separator = DecimalSeparator();
    if (Separator != QLatin1String(".")) Text.replace(QLatin1Char('.'), Separator);
    return Text;
}

const char *NonFinite(double Value)
{
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

// A text that shows zero is never signed: -0.001 reads 0.00.
std::string Unsigned0(std::string Text)
{
    if (!Text.empty() && Text[0] == '-' && Text.find_first_not_of("-0.") == std::string::npos) Text.erase(0, 1);
    return Text;
}

}  // namespace

QString FormatDecimal(long long Value)
{
    return QString::number(Value);
}

std::string FormatGeneralAscii(double Value)
{
    if (!std::isfinite(Value)) return NonFinite(Value);
    std::array<char, 64> Buffer{};
    auto [End, Error] = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value,
                                      std::chars_format::general, 15);
    std::string Text(Buffer.data(), Error == std::errc{} ? End : Buffer.data());
    // to_chars writes 1e+20 and 1e-05; the program's texts read 1E20 and 1E-5.
    if (auto E = Text.find('e'); E != std::string::npos) {
        std::string Exponent = Text.substr(E + 1);
        const bool Negative = Exponent[0] == '-';
        Exponent.erase(0, Exponent.find_first_not_of("+-0"));
        Text = Text.substr(0, E) + (Negative ? "E-" : "E") + Exponent;
    }
    return Unsigned0(Text);
}

std::string FormatFixed2Ascii(double Value)
{
    if (!std::isfinite(Value)) return NonFinite(Value);
    // A double lies exactly halfway between two hundredths only when it is an odd
    // number of eighths (k/8 = 12.5k hundredths). Every other value rounds the same
    // whichever way ties go, and to_chars rounds the exact binary value correctly.
    const double Eighths = Value * 8;
    const bool ExactHalf = std::fabs(std::fmod(Eighths, 2.0)) == 1.0;
    std::array<char, 400> Buffer{};
    auto [End, Error] = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value,
                                      std::chars_format::fixed, ExactHalf ? 3 : 2);
    std::string Text(Buffer.data(), Error == std::errc{} ? End : Buffer.data());
    if (ExactHalf) {
        // x.yz5 exactly: drop the 5 and round the magnitude up. The hundredths digit
        // of an odd number of eighths is 2 or 7, so no carry follows.
        Text.pop_back();
        ++Text.back();
    }
    return Unsigned0(Text);
}

QString FormatGeneral(double Value)
{
    return Localised(FormatGeneralAscii(Value));
}

QString FormatFixed2(double Value)
{
    return Localised(FormatFixed2Ascii(Value));
}
