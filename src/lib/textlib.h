// Replace-all, the percent escaping of movie start-up variables, left
// padding, and whole-number conversion as the system reads numbers, for both
// players.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drovane {

// JoinStrings(SplitString(text, old), new): old is never empty.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view old_text,
                          std::u16string_view new_text);

// ASCII letters and digits stay; every other UTF-16 unit becomes "%" and its
// code in upper-case hexadecimal, at least two digits ("%E9", "%20AC").
std::u16string EscapeText(std::u16string_view text);

// As EscapeText, but units 123 to 255 ("{", "|", "}", "~", Latin-1) stay.
std::u16string EscapeTextKeepLatin1(std::u16string_view text);

// Puts fill (never empty) in front of text while it is shorter than width.
std::u16string PadLeft(std::u16string_view text, std::u16string_view fill, int width);

// A whole number as the system reads one: leading blanks, an optional sign,
// decimal digits or "$"/"0x" and hexadecimal digits, nothing after them, in
// the 32-bit range. nullopt otherwise.
std::optional<std::int32_t> TryStrToInt(std::string_view text);
std::optional<std::int32_t> TryStrToInt(std::u16string_view text);

// TryStrToInt, raising EConvertError ("'x' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);
std::int32_t StrToInt(std::u16string_view text);

std::u16string IntToWide(long long value);

// A decimal number as the system reads one: leading and trailing blanks, an
// optional sign, digits with at most one decimal separator (digits on at least
// one side of it), an optional exponent ("E", a sign, digits). Values beyond
// the range of a double are not numbers. nullopt otherwise. The separator is
// the user's (DecimalSeparator of the locale service): "." is read only when
// it is that separator.
std::optional<double> TryStrToFloat(std::string_view text, char decimal_separator);

// TryStrToFloat, raising EConvertError ("'x' is not a valid floating point value").
double StrToFloat(std::string_view text, char decimal_separator);

}  // namespace drovane
