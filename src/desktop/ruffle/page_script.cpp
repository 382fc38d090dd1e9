#include "desktop/ruffle/page_script.h"

#include <cctype>

#include "base/text/ascii.h"
#include "base/text/percent.h"
#include "base/text/utf8.h"
#include "desktop/web/page_values.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"

namespace drovane {

namespace {

// Appends escaped bytes: well-formed UTF-8 sequences as their characters, any other byte as Latin-1.
void AppendBytes(std::u16string& out, const std::string& bytes) {
  out += Utf8ToUtf16(bytes, {}, [](unsigned char byte) { return static_cast<char16_t>(byte); });
}

// A start-up variable's name or value: "+" is a space, an escape that is
// not one stays as written.
std::u16string Decode(std::u16string_view text) {
  std::u16string out;
  WalkPercentText(
      text, TPercentRules{.PlusIsSpace = true, .KeepMalformed = true}, [&](char16_t c) { out += c; },
      [&](const std::string& bytes) { AppendBytes(out, bytes); });
  return out;
}

}  // namespace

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

// Two frames that loop, the first with a loop of arithmetic and text.
std::string WarmUpMovieScript() {
  TSwfMovieBuilder b(8, 320, 240, 30);
  b.SetBackgroundColor(TSwfColor::Rgb(0x000000));
  b.Place(b.DefineRectangle({.Width = 200, .Height = 100}), 1, "box");
  TSwfTextSpec text;
  text.Text = "warm";
  b.Place(b.DefineText(text), 2, "text");
  TActions a;
  a.Push("i", 0).SetVariable();
  a.Push("s", "").SetVariable();
  a.Label("loop");
  a.Push("i").GetVariable().Push(1000).Less2().Not().If("done");
  a.Push("s").Push("s").GetVariable().Push("i").GetVariable().Add2().SetVariable();
  a.Push("i").Push("i").GetVariable().Increment().SetVariable();
  a.Jump("loop");
  a.Label("done");
  b.DoAction(a);
  b.ShowFrame();
  b.ShowFrame();
  const std::string bytes = b.Write();
  std::string out = "drovane.warm([";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
  return out + "]);";
}

}  // namespace drovane
