// The three number formats the windows show, with the decimal separator of the
// user's locale and never a group separator.
#pragma once

#include "Text.h"

#include <string>

// The integer in decimal digits.
TString FormatDecimal(long long Value);
// Rounded to 15 significant digits, trailing zeros and a bare separator dropped:
// 100, 0.5, 99.5. Very large or small magnitudes use an exponent (1E20, 1E-5).
TString FormatGeneral(double Value);
// Rounded to two decimals, an exact half away from zero: 9765.625 gives 9765.63.
TString FormatFixed2(double Value);

// The same texts appended to Text, for a text built from pieces at every slider
// move without a string for each piece.
void AppendDecimal(TString &Text, long long Value);
void AppendGeneral(TString &Text, double Value);
void AppendFixed2(TString &Text, double Value);

// The same texts with '.' as the separator, independent of the locale: only the
// fuzzer uses them, to check the formats against a reference of its own.
std::string FormatGeneralAscii(double Value);
std::string FormatFixed2Ascii(double Value);

// The decimal separator the formats write: '.' until a widgetset is installed, which
// sets the user's locale's.
const TString &DecimalSeparator();
void SetDecimalSeparator(TStringView Separator);
