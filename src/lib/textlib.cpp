#include "lib/textlib.h"

#include <charconv>
#include <cmath>

#include "base/errors.h"
#include "base/text/ascii.h"
#include "lib/arraylib.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

void AppendPercentHex(std::u16string& out, char16_t c) {
  char16_t buf[4];
  int n = 0;
  unsigned v = c;
  do {
    buf[n++] = static_cast<char16_t>(kUpperHexDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (n < 2) buf[n++] = u'0';
  out += u'%';
  while (n > 0) out += buf[--n];
}

template <typename Keep>
std::u16string Escape(std::u16string_view text, Keep keep) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (keep(c))
      out += c;
    else
      AppendPercentHex(out, c);
  }
  return out;
}

}  // namespace

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view old_text,
                          std::u16string_view new_text) {
  return JoinStrings(SplitString(text, old_text), new_text);
}

std::u16string EscapeText(std::u16string_view text) { return Escape(text, IsAsciiAlnum); }

std::u16string EscapeTextKeepLatin1(std::u16string_view text) {
  return Escape(text, [](char16_t c) { return IsAsciiAlnum(c) || (c >= 123 && c <= 255); });
}

std::u16string PadLeft(std::u16string_view text, std::u16string_view fill, int width) {
  std::u16string out(text);
  if (fill.empty()) return out;
  while (static_cast<long long>(out.size()) < width) out.insert(0, fill);
  return out;
}

std::optional<std::int32_t> TryStrToInt(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    if (value > 0x100000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  // Hexadecimal may spell the full 32-bit pattern ("$FFFFFFFF" is -1).
  if (base == 16 && !negative && value > INT32_MAX && value <= UINT32_MAX) value -= 0x100000000LL;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> TryStrToInt(std::string_view text) { return TryStrToInt(WidenAnsi(text)); }

std::int32_t StrToInt(std::u16string_view text) {
  if (auto v = TryStrToInt(text)) return *v;
  throw EConvertError("'" + Utf16ToUtf8(text) + "' is not a valid integer value");
}

std::int32_t StrToInt(std::string_view text) { return StrToInt(WidenAnsi(text)); }

std::u16string IntToWide(long long value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

std::optional<double> TryStrToFloat(std::string_view text, char decimal_separator) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  // Rebuilt with "." so that from_chars reads it whatever the C locale says.
  std::string plain;
  if (i < end && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  int digits = 0;
  while (i < end && is_digit(text[i])) plain += text[i++], ++digits;
  if (i < end && text[i] == decimal_separator) {
    plain += '.';
    ++i;
    while (i < end && is_digit(text[i])) plain += text[i++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < end && (text[i] == '-' || text[i] == '+')) plain += text[i++];
    int exponent_digits = 0;
    while (i < end && is_digit(text[i])) plain += text[i++], ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != end) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec != std::errc() || ptr != plain.data() + plain.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double StrToFloat(std::string_view text, char decimal_separator) {
  if (auto v = TryStrToFloat(text, decimal_separator)) return *v;
  throw EConvertError("'" + AnsiToUtf8(text) + "' is not a valid floating point value");
}

}  // namespace drovane
