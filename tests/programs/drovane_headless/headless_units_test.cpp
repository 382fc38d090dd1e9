// The pieces of the headless driver's contract: script fields and JSON text.
#include <gtest/gtest.h>

#include "programs/drovane_headless/json_line.h"
#include "programs/drovane_headless/script_line.h"

namespace drovane {
namespace {

TEST(JsonString, Utf8WithLoneSurrogatesEscaped) {
  struct Case {
    std::u16string text;
    std::string json;
  } cases[] = {
      {u"plain", "\"plain\""},
      {u"a\"b\\c", "\"a\\\"b\\\\c\""},
      {u"\r\n\t\x01\x1f", "\"\\r\\n\\t\\u0001\\u001F\""},
      {u"\u00e9\u20ac", "\"\xC3\xA9\xE2\x82\xAC\""},
      {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\"\\uD800x\""},
      {u"x" + std::u16string(1, char16_t(0xDC01)), "\"x\\uDC01\""},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\"\\uDC00\\uD800\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

// The chained calls append to one object, so the keys come out in call order. Raw puts its text in
// unquoted, which is how an object can be nested.
TEST(JsonLine, KeysInOrder) {
  EXPECT_EQ(TJsonLine()
                .Text("event", u"x")
                .Number("n", -3)
                .Boolean("b", false)
                .Null("v")
                .Decimal("m", 0.5)
                .Raw("o", "{}")
                .Str(),
            "{\"event\":\"x\",\"n\":-3,\"b\":false,\"v\":null,\"m\":0.5,\"o\":{}}");
}

TEST(ScriptLine, FieldEscapes) {
  struct Case {
    std::string field;
    std::u16string text;
  } cases[] = {
      {"a\\tb\\nc\\rd", u"a\tb\nc\rd"},
      {"\\\\server", u"\\server"},
      {"\\u00e9t\\u00C9", u"\u00e9t\u00c9"},
      {"\\uD800", std::u16string(1, char16_t(0xD800))},
      {"C:\\Course\\x", u"C:\\Course\\x"},  // not an escape: kept
      {"end\\", u"end\\"},
      {"\\u12g4", u"\\u12g4"},
      {"\xC3\xA9 \\\\n", u"\u00e9 \\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeField(c.field), c.text) << c.field;
}

TEST(ScriptLine, TheLastFieldTakesTheRest) {
  using V = std::vector<std::string_view>;
  // With a limit of three, the tab between a and b belongs to the last field; the carriage return
  // at the end is dropped.
  EXPECT_EQ(SplitScriptLine("menu\tWriteTextFile\ta\tb\r", 3), (V{"menu", "WriteTextFile", "a\tb"}));
  EXPECT_EQ(SplitScriptLine("menu\tLMSInitialize", 3), (V{"menu", "LMSInitialize"}));
  // A trailing tab yields an empty third field, unlike the line above, where the field is absent.
  EXPECT_EQ(SplitScriptLine("menu\tX\t", 3), (V{"menu", "X", ""}));
  EXPECT_EQ(SplitScriptLine("tick", 3), (V{"tick"}));
}

}  // namespace
}  // namespace drovane
