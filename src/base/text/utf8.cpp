#include "base/text/utf8.h"

namespace drovane {

TUtf8Char DecodeUtf8Char(std::string_view text, std::size_t at, TUtf8Rules rules) {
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
  if (!rules.Surrogates && code >= 0xD800 && code <= 0xDFFF) return {};
  return {code, extra + 1};
}

}  // namespace drovane
