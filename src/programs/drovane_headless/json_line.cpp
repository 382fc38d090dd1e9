#include "programs/drovane_headless/json_line.h"

#include <charconv>
#include <cstdio>

#include "base/text/utf8.h"

namespace drovane {
namespace {

void AppendEscape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", unit);
  out += buf;
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    switch (u) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (u < 0x20) {
      AppendEscape(out, u);
    } else if (const TUtf16Char c = DecodeUtf16Char(text, i); IsSurrogate(c.Code)) {
      AppendEscape(out, u);  // a lone surrogate, which UTF-8 cannot carry
    } else {
      AppendUtf8(out, c.Code);
      i += c.Length - 1;
    }
  }
  return out + "\"";
}

TJsonLine& TJsonLine::Key(std::string_view key) {
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(std::u16string(key.begin(), key.end()));
  body_ += ':';
  return *this;
}

TJsonLine& TJsonLine::Text(std::string_view key, std::u16string_view value) {
  Key(key).body_ += JsonString(value);
  return *this;
}

TJsonLine& TJsonLine::Number(std::string_view key, long long value) {
  Key(key).body_ += std::to_string(value);
  return *this;
}

TJsonLine& TJsonLine::Decimal(std::string_view key, double value) {
  // to_chars: the shortest form that reads back, whatever the locale.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  Key(key).body_.append(buf, result.ptr);
  return *this;
}

TJsonLine& TJsonLine::Boolean(std::string_view key, bool value) {
  Key(key).body_ += value ? "true" : "false";
  return *this;
}

TJsonLine& TJsonLine::Null(std::string_view key) {
  Key(key).body_ += "null";
  return *this;
}

TJsonLine& TJsonLine::Raw(std::string_view key, std::string_view json) {
  Key(key).body_ += json;
  return *this;
}

}  // namespace drovane
