// The label number formats over arbitrary doubles, each 8 bytes of the input one
// value: finite, huge, tiny, subnormal, infinite, NaN, negative zero.
//
// Every finite value is checked against its exact decimal expansion (a double is
// m * 2^e, whose decimal digits this file works out with plain digit arithmetic):
// fixed2 is that expansion rounded to hundredths with a half away from zero; general
// is it rounded to 15 significant digits, trailing zeros and a bare point dropped,
// with an exponent below 1E-4 and from 1E15 up. Neither text shows a minus on zero.
#include "platform/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *What, double Value, const std::string &Got, const std::string &Expected)
{
    std::fprintf(stderr, "%s of %a (%.17g): \"%s\", expected \"%s\"\n", What, Value, Value, Got.c_str(),
                 Expected.c_str());
    std::abort();
}

// A non-negative integer in base 10^9, least significant limb first.
using Limbs = std::vector<std::uint32_t>;
constexpr std::uint32_t LimbBase = 1'000'000'000;

void MultiplyBy(Limbs &Number, std::uint32_t Factor)
{
    std::uint64_t Carry = 0;
    for (std::uint32_t &Limb : Number) {
        const std::uint64_t Product = std::uint64_t{Limb} * Factor + Carry;
        Limb = static_cast<std::uint32_t>(Product % LimbBase);
        Carry = Product / LimbBase;
    }
    for (; Carry; Carry /= LimbBase) Number.push_back(static_cast<std::uint32_t>(Carry % LimbBase));
}

// Multiplies by Base^Count, Base 2 or 5, taking as many factors at a time as fit in
// a limb's multiplier.
void MultiplyByPower(Limbs &Number, std::uint32_t Base, int Count)
{
    const int Chunk = Base == 2 ? 30 : 13;  // 2^30 and 5^13 stay below 2^31
    for (; Count > 0; Count -= Chunk) {
        std::uint32_t Factor = 1;
        for (int I = 0; I < std::min(Count, Chunk); ++I) Factor *= Base;
        MultiplyBy(Number, Factor);
    }
}

// |Value| exactly, as its integer digits and its fraction digits, most significant
// first; the fraction has no trailing zeros.
struct Expansion {
    std::string Integer = "0";
    std::string Fraction;
};

Expansion Exact(double Value)
{
    const auto Bits = std::bit_cast<std::uint64_t>(Value);
    const int BiasedExponent = int(Bits >> 52 & 0x7FF);
    std::uint64_t Mantissa = Bits & ((std::uint64_t{1} << 52) - 1);
    int Exponent = -1074;  // subnormal: Mantissa * 2^-1074
    if (BiasedExponent != 0) {
        Mantissa |= std::uint64_t{1} << 52;
        Exponent = BiasedExponent - 1075;
    }
    Limbs Number;
    for (; Mantissa; Mantissa /= LimbBase) Number.push_back(static_cast<std::uint32_t>(Mantissa % LimbBase));
    // m * 2^e with e < 0 is m * 5^-e / 10^-e: the digits of m * 5^-e, the point -e
    // places from the right.
    std::size_t Places = 0;
    if (Exponent > 0) MultiplyByPower(Number, 2, Exponent);
    if (Exponent < 0) {
        MultiplyByPower(Number, 5, -Exponent);
        Places = std::size_t(-Exponent);
    }
    std::string All;
    for (std::size_t I = Number.size(); I-- > 0;) {
        char Limb[16];
        std::snprintf(Limb, sizeof Limb, "%09u", unsigned(Number[I]));
        All += Limb;
    }
    if (All.size() <= Places) All.insert(0, Places + 1 - All.size(), '0');
    Expansion Out;
    Out.Integer = All.substr(0, All.size() - Places);
    Out.Fraction = All.substr(All.size() - Places);
    Out.Integer.erase(0, std::min(Out.Integer.find_first_not_of('0'), Out.Integer.size() - 1));
    while (!Out.Fraction.empty() && Out.Fraction.back() == '0') Out.Fraction.pop_back();
    return Out;
}

// Adds one to a string of decimal digits; returns false when it carried out of it.
bool Increment(std::string &Number)
{
    for (std::size_t I = Number.size(); I-- > 0;) {
        if (Number[I] != '9') {
            ++Number[I];
            return true;
        }
        Number[I] = '0';
    }
    return false;
}

std::string ReferenceFixed2(double Value)
{
    const Expansion X = Exact(Value);
    std::string Fraction = X.Fraction + "000";
    std::string Hundredths = X.Integer + Fraction.substr(0, 2);
    // What lies beyond the hundredths is at least half of one exactly when its first
    // digit is 5 or more; a half and above go away from zero.
    if (Fraction[2] >= '5' && !Increment(Hundredths)) Hundredths.insert(0, "1");
    const bool Zero = Hundredths.find_first_not_of('0') == std::string::npos;
    const std::string Units = Hundredths.substr(0, Hundredths.size() - 2);
    return (std::signbit(Value) && !Zero ? "-" : "") + Units + "." + Hundredths.substr(Hundredths.size() - 2);
}

// The general text of 15 significant digits with the decimal exponent of the first;
// trailing zeros dropped.
std::string GeneralText(bool Negative, std::string Significant, int Exponent)
{
    Significant.erase(Significant.find_last_not_of('0') + 1);
    std::string Text = Negative ? "-" : "";
    if (Exponent < -4 || Exponent >= 15) {
        Text += Significant.substr(0, 1);
        if (Significant.size() > 1) Text += "." + Significant.substr(1);
        return Text + "E" + std::to_string(Exponent);
    }
    if (Exponent < 0) return Text + "0." + std::string(std::size_t(-Exponent - 1), '0') + Significant;
    const std::size_t Units = std::size_t(Exponent) + 1;
    if (Significant.size() <= Units) return Text + Significant + std::string(Units - Significant.size(), '0');
    return Text + Significant.substr(0, Units) + "." + Significant.substr(Units);
}

// The general texts acceptable for Value: one, or where Value lies exactly halfway
// between two 15-digit neighbours, either of them (the program states no tie rule
// for this format).
std::vector<std::string> ReferenceGeneral(double Value)
{
    if (Value == 0) return {"0"};
    const Expansion X = Exact(Value);
    const std::string All = (X.Integer == "0" ? std::string() : X.Integer) + X.Fraction;
    const std::size_t First = All.find_first_not_of('0');
    // Digit k of All (from 0) stands for 10^(Integer digits - 1 - k).
    const int IntegerDigits = X.Integer == "0" ? 0 : int(X.Integer.size());
    int Exponent = IntegerDigits - 1 - int(First);
    std::string Rest = All.substr(First) + std::string(16, '0');
    std::string Down = Rest.substr(0, 15);
    Rest.erase(0, 15);
    const bool Negative = std::signbit(Value);
    std::string Up = Down;
    int UpExponent = Exponent;
    if (!Increment(Up)) {
        Up = "1" + std::string(14, '0');
        ++UpExponent;
    }
    const bool Tie = Rest[0] == '5' && Rest.find_first_not_of('0', 1) == std::string::npos;
    if (Tie) return {GeneralText(Negative, Down, Exponent), GeneralText(Negative, Up, UpExponent)};
    if (Rest[0] >= '5') return {GeneralText(Negative, Up, UpExponent)};
    return {GeneralText(Negative, Down, Exponent)};
}

void Check(double Value)
{
    const std::string General = FormatGeneralAscii(Value);
    const std::string Fixed2 = FormatFixed2Ascii(Value);
    if (!std::isfinite(Value)) {
        const std::string Expected = std::isnan(Value) ? "NAN" : Value < 0 ? "-INF" : "INF";
        if (General != Expected) Fail("general", Value, General, Expected);
        if (Fixed2 != Expected) Fail("fixed2", Value, Fixed2, Expected);
        return;
    }
    const std::string Fixed2Expected = ReferenceFixed2(Value);
    if (Fixed2 != Fixed2Expected) Fail("fixed2", Value, Fixed2, Fixed2Expected);
    const std::vector<std::string> GeneralExpected = ReferenceGeneral(Value);
    if (std::find(GeneralExpected.begin(), GeneralExpected.end(), General) == GeneralExpected.end())
        Fail("general", Value, General, GeneralExpected.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    for (std::size_t Offset = 0; Offset + sizeof(double) <= Size; Offset += sizeof(double)) {
        double Value;
        std::memcpy(&Value, Data + Offset, sizeof Value);
        Check(Value);
    }
    return 0;
}
