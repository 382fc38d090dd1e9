// One JSON object on one line, as the headless driver writes its events (for
// both kinds of course). Texts are written as UTF-8 JSON strings; a lone
// UTF-16 surrogate, which UTF-8 cannot carry, is written as its "\uXXXX"
// escape.
#pragma once

#include <string>
#include <string_view>

namespace drovane {

// The JSON string literal of a UTF-16 text, quotes included.
std::string JsonString(std::u16string_view text);

// One JSON object built key by key, in the order of the calls.
class TJsonLine {
 public:
  TJsonLine& Text(std::string_view key, std::u16string_view value);
  TJsonLine& Number(std::string_view key, long long value);
  TJsonLine& Decimal(std::string_view key, double value);
  TJsonLine& Boolean(std::string_view key, bool value);
  TJsonLine& Null(std::string_view key);
  // A value that is JSON already (an object).
  TJsonLine& Raw(std::string_view key, std::string_view json);
  // The object, without a line end.
  std::string Str() const { return body_ + "}"; }

 private:
  TJsonLine& Key(std::string_view key);
  std::string body_ = "{";
};

}  // namespace drovane
