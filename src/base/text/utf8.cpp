#include "base/text/utf8.h"

namespace drovane {
namespace {

// The decoder itself, inlined into the loops below: a call per character
// would cost more than the decoding in texts that are not mostly ASCII.
[[gnu::always_inline]] inline TUtf8Char DecodeAt(std::string_view text, std::size_t at, TUtf8Rules rules) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                            : lead >= 0xE0 && lead <= 0xEF ? 2
                            : lead >= 0xF0 && lead <= 0xF4 ? (rules.FourBytes ? 3 : 0)
                                                           : 0;
  if (extra == 0 || text.size() - at <= extra) return {};
  char32_t code = lead & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return {};
    code = (code << 6) | (b & 0x3Fu);
  }
  static constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kShortest[extra] || code > 0x10FFFF) return {};
  if (!rules.Surrogates && IsSurrogate(code)) return {};
  return {code, extra + 1};
}

}  // namespace

TUtf8Char DecodeUtf8Char(std::string_view text, std::size_t at, TUtf8Rules rules) {
  return DecodeAt(text, at, rules);
}

std::u16string Utf8ToUtf16(std::string_view utf8, TUtf8Rules rules, TUtf8BadByte bad_byte) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {  // most text is ASCII: no call for it
      out += static_cast<char16_t>(byte);
      ++i;
      continue;
    }
    const TUtf8Char c = DecodeAt(utf8, i, rules);
    if (c.Length == 0) {
      out += bad_byte ? bad_byte(byte) : u'\uFFFD';
      ++i;
      continue;
    }
    AppendUtf16(out, c.Code);
    i += c.Length;
  }
  return out;
}

bool IsUtf8(std::string_view text, TUtf8Rules rules) {
  for (std::size_t i = 0; i < text.size();) {
    const TUtf8Char c = DecodeAt(text, i, rules);
    if (c.Length == 0) return false;
    i += c.Length;
  }
  return true;
}

TUtf16Char DecodeUtf16Char(std::u16string_view wide, std::size_t at) {
  const char16_t unit = wide[at];
  if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
      wide[at + 1] <= 0xDFFF)
    return {0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (wide[at + 1] - 0xDC00u), 2};
  return {unit, 1};
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
    return;
  }
  code -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (code >> 10));
  out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

std::string Utf16ToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size();) {
    const TUtf16Char c = DecodeUtf16Char(wide, i);
    AppendUtf8(out, IsSurrogate(c.Code) ? 0xFFFD : c.Code);
    i += c.Length;
  }
  return out;
}

}  // namespace drovane
