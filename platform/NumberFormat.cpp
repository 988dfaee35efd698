#include "NumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// A double with the precision given, as std::to_chars writes it. emscripten's C++
// library has no floating-point to_chars yet; its C library's printf rounds the exact
// binary value as to_chars does, and its locale is always "C".
std::to_chars_result DoubleToChars(char *Begin, char *Limit, double Value, std::chars_format Format, int Precision)
{
#if defined(__EMSCRIPTEN__)
    const int Written = std::snprintf(Begin, static_cast<std::size_t>(Limit - Begin),
                                      Format == std::chars_format::fixed ? "%.*f" : "%.*g", Precision, Value);
    if (Written < 0 || Written >= Limit - Begin) return {Limit, std::errc::value_too_large};
    return {Begin + Written, std::errc{}};
#else
    return std::to_chars(Begin, Limit, Value, Format, Precision);
#endif
}

// The separator is set once, when the widgetset starts: the program never changes
// its locale while it runs, and a slider move should not pay for a locale look-up.
struct Separator {
    TString Text = u".";
    bool IsPoint = true;
};

Separator &CurrentSeparator()
{
    static Separator Current;
    return Current;
}

// A number's text with '.' as the separator, built on the stack. The room holds any
// double in fixed notation with three decimals (309 integer digits, sign, point).
class AsciiNumber {
public:
    std::string_view View() const { return {Chars.data(), Size}; }
    char *Begin() { return Chars.data(); }
    char *Limit() { return Chars.data() + Chars.size(); }
    void SetEnd(const char *End) { Size = static_cast<std::size_t>(End - Chars.data()); }
    void Set(const char *Text) { SetEnd(std::strcpy(Chars.data(), Text) + std::strlen(Text)); }
    char &Back() { return Chars[Size - 1]; }
    void PopBack() { --Size; }
    // A text that shows zero is never signed: -0.001 reads 0.00.
    void DropSignOfZero()
    {
        if (Size == 0 || Chars[0] != '-') return;
        for (std::size_t I = 1; I < Size; ++I)
            if (Chars[I] != '0' && Chars[I] != '.') return;
        std::memmove(Chars.data(), Chars.data() + 1, --Size);
    }
    // to_chars writes 1e+20 and 1e-05; the program's texts read 1E20 and 1E-5.
    void RewriteExponent()
    {
        const std::string_view Text = View();
        const std::size_t E = Text.find('e');
        if (E == std::string_view::npos) return;
        std::size_t Out = E;
        Chars[Out++] = 'E';
        std::size_t In = E + 1;
        if (Chars[In] == '-') Chars[Out++] = '-';
        while (In < Size && (Chars[In] == '+' || Chars[In] == '-' || Chars[In] == '0')) ++In;
        while (In < Size) Chars[Out++] = Chars[In++];
        Size = Out;
    }

private:
    std::array<char, 400> Chars;
    std::size_t Size = 0;
};

const char *NonFinite(double Value)
{
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

// The labels mostly show a whole number or a few sixteenths (a duty cycle of 200
// ticks moves in half percents). Such a value below 1E10 is exactly an integer part
// of at most ten digits and four decimals, fourteen significant digits in all, so
// rounding it to fifteen leaves it as it is: it is written from integers, without
// the general rounding. Any other value is left to the general path.
bool WriteShortDecimal(AsciiNumber &Number, double Value)
{
    const double Magnitude = std::fabs(Value);
    if (!(Magnitude < 1e10)) return false;
    const double Whole = std::floor(Magnitude);
    const double Sixteenths = (Magnitude - Whole) * 16;  // exact, as is the subtraction
    if (Sixteenths != std::floor(Sixteenths)) return false;
    char *Out = Number.Begin();
    if (Value < 0) *Out++ = '-';
    Out = std::to_chars(Out, Number.Limit(), static_cast<long long>(Whole)).ptr;
    if (int TenThousandths = static_cast<int>(Sixteenths) * 625; TenThousandths != 0) {
        *Out++ = '.';
        char Digits[4];
        for (int I = 3; I >= 0; --I, TenThousandths /= 10) Digits[I] = static_cast<char>('0' + TenThousandths % 10);
        int Count = 4;
        while (Digits[Count - 1] == '0') --Count;
        Out = std::copy(Digits, Digits + Count, Out);
    }
    Number.SetEnd(Out);
    Number.DropSignOfZero();
    return true;
}

void WriteGeneral(AsciiNumber &Number, double Value)
{
    if (!std::isfinite(Value)) return Number.Set(NonFinite(Value));
    if (WriteShortDecimal(Number, Value)) return;
    auto [End, Error] = DoubleToChars(Number.Begin(), Number.Limit(), Value, std::chars_format::general, 15);
    Number.SetEnd(Error == std::errc{} ? End : Number.Begin());
    Number.RewriteExponent();
    Number.DropSignOfZero();
}

// Below 2^44, a hundred times the magnitude stays under 2^51, where a double still
// holds every integer and every half: the rounding is then worked out exactly from
// the product and its rounding error, without writing the decimals out.
bool WriteModerateFixed2(AsciiNumber &Number, double Value)
{
    const double Magnitude = std::fabs(Value);
    if (!(Magnitude < 0x1p44)) return false;
    const double Product = Magnitude * 100;
    const double Error = std::fma(Magnitude, 100, -Product);  // Magnitude * 100 == Product + Error, exactly
    const double Whole = std::floor(Product);
    // Product - Whole and the 0.5 taken from it are exact, and so is the sign of the
    // rounded sum of two exact terms: beyond the half, on it, or short of it.
    const double BeyondHalf = (Product - Whole - 0.5) + Error;
    const auto Hundredths = static_cast<long long>(Whole) + (BeyondHalf >= 0 ? 1 : 0);
    char *Out = Number.Begin();
    if (Value < 0 && Hundredths != 0) *Out++ = '-';  // a text that shows zero is never signed
    Out = std::to_chars(Out, Number.Limit(), Hundredths / 100).ptr;
    const auto Cents = static_cast<int>(Hundredths % 100);
    *Out++ = '.';
    *Out++ = static_cast<char>('0' + Cents / 10);
    *Out++ = static_cast<char>('0' + Cents % 10);
    Number.SetEnd(Out);
    return true;
}

void WriteFixed2(AsciiNumber &Number, double Value)
{
    if (!std::isfinite(Value)) return Number.Set(NonFinite(Value));
    if (WriteModerateFixed2(Number, Value)) return;
    // A double lies exactly halfway between two hundredths only when it is an odd
    // number of eighths (k/8 = 12.5k hundredths). Every other value rounds the same
    // whichever way ties go, and to_chars rounds the exact binary value correctly.
    const double Eighths = Value * 8;
    const bool ExactHalf = std::fabs(std::fmod(Eighths, 2.0)) == 1.0;
    auto [End, Error] =
        DoubleToChars(Number.Begin(), Number.Limit(), Value, std::chars_format::fixed, ExactHalf ? 3 : 2);
    Number.SetEnd(Error == std::errc{} ? End : Number.Begin());
    if (ExactHalf) {
        // x.yz5 exactly: drop the 5 and round the magnitude up. The hundredths digit
        // of an odd number of eighths is 2 or 7, so no carry follows.
        Number.PopBack();
        ++Number.Back();
    }
    Number.DropSignOfZero();
}

void AppendLocalised(TString &Text, std::string_view Ascii)
{
    const Separator &Point = CurrentSeparator();
    if (Point.IsPoint) return AppendAscii(Text, Ascii);
    for (const char C : Ascii) {
        if (C == '.')
            Text.append(Point.Text);
        else
            Text.push_back(static_cast<char16_t>(C));
    }
}

}  // namespace

const TString &DecimalSeparator()
{
    return CurrentSeparator().Text;
}

void SetDecimalSeparator(TStringView Text)
{
    Separator &Current = CurrentSeparator();
    Current.Text = Text.empty() ? TString(u".") : TString(Text);
    Current.IsPoint = Current.Text == u".";
}

TString FormatDecimal(long long Value)
{
    TString Text;
    AppendDecimal(Text, Value);
    return Text;
}

void AppendDecimal(TString &Text, long long Value)
{
    std::array<char, 24> Digits;
    const auto [End, Error] = std::to_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    AppendAscii(
        Text, {Digits.data(), static_cast<std::size_t>((Error == std::errc{} ? End : Digits.data()) - Digits.data())});
}

void AppendGeneral(TString &Text, double Value)
{
    AsciiNumber Number;
    WriteGeneral(Number, Value);
    AppendLocalised(Text, Number.View());
}

void AppendFixed2(TString &Text, double Value)
{
    AsciiNumber Number;
    WriteFixed2(Number, Value);
    AppendLocalised(Text, Number.View());
}

TString FormatGeneral(double Value)
{
    TString Text;
    AppendGeneral(Text, Value);
    return Text;
}

TString FormatFixed2(double Value)
{
    TString Text;
    AppendFixed2(Text, Value);
    return Text;
}

std::string FormatGeneralAscii(double Value)
{
    AsciiNumber Number;
    WriteGeneral(Number, Value);
    return std::string(Number.View());
}

std::string FormatFixed2Ascii(double Value)
{
    AsciiNumber Number;
    WriteFixed2(Number, Value);
    return std::string(Number.View());
}
