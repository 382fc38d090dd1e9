// ASCII letter case and hexadecimal digits for every program, the same
// whatever the locale or code page: names of schemes, extensions, paper
// sizes, registry types and percent escapes are ASCII, and so are their
// rules.
#pragma once

#include <string>
#include <string_view>

namespace drovane {

// The unit in lower case when it is an ASCII capital; any other unit as it is.
template <typename Char>
constexpr Char AsciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// The text with its ASCII capitals in lower case.
inline std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Whether text begins with prefix, ASCII letter case ignored in text
// (prefix is given in lower case).
template <typename Char>
constexpr bool StartsWithAsciiLower(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != prefix[i]) return false;
  return true;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

// The digits of a value from 0 to 15, by case.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

}  // namespace drovane
