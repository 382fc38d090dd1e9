#include "desktop/ruffle/page_script.h"

#include <cctype>

#include "base/text/ascii.h"
#include "base/text/utf8.h"

namespace drovane {

namespace {

// Appends escaped bytes: well-formed UTF-8 sequences as their characters, any other byte as Latin-1.
void AppendBytes(std::u16string& out, const std::string& bytes) {
  out += Utf8ToUtf16(bytes, {}, [](unsigned char byte) { return static_cast<char16_t>(byte); });
}

std::u16string Decode(std::u16string_view text) {
  std::u16string out;
  std::string bytes;  // a run of %XX escapes
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
      continue;
    }
    AppendBytes(out, bytes);
    bytes.clear();
    out += c == u'+' ? u' ' : c;
  }
  AppendBytes(out, bytes);
  return out;
}

}  // namespace

std::string JsString(std::u16string_view text) {
  const char* hex = kLowerHexDigits;
  std::string out = "\"";
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'<' && c != u'>') {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    }
  }
  return out + "\"";
}

std::vector<std::pair<std::u16string, std::u16string>> StartupVariables(std::u16string_view query) {
  std::vector<std::pair<std::u16string, std::u16string>> variables;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find(u'&', start);
    if (end == std::u16string_view::npos) end = query.size();
    const std::u16string_view pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const auto eq = pair.find(u'=');
      if (eq == std::u16string_view::npos)
        variables.emplace_back(Decode(pair), std::u16string());
      else
        variables.emplace_back(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return variables;
}

std::string AddressQuery(std::u16string_view query) {
  const char* hex = kUpperHexDigits;
  static const std::string_view kept = "-._~!$&'()*+,;=:@/?%";
  std::string out;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const TUtf16Char unit = DecodeUtf16Char(query, i);
    char32_t c = unit.Code;
    i += unit.Length - 1;
    if (c < 0x80 &&
        (std::isalnum(static_cast<int>(c)) || kept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
      continue;
    }
    std::string bytes;
    if (IsSurrogate(c)) c = 0xFFFD;  // a lone surrogate
    AppendUtf8(bytes, c);
    for (const char b : bytes) {
      out += '%';
      out += hex[static_cast<unsigned char>(b) >> 4];
      out += hex[static_cast<unsigned char>(b) & 15];
    }
  }
  return out;
}

std::string JsObject(const std::vector<std::pair<std::u16string, std::u16string>>& variables) {
  std::string out = "{";
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (i) out += ",";
    out += JsString(variables[i].first) + ":" + JsString(variables[i].second);
  }
  return out + "}";
}

}  // namespace drovane
