#include "base/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace drovane {
namespace {

// Every rule of the decoder on the sequences that tell the rules apart. The
// strict rules are those of the code page's UTF-8 and of movie addresses;
// "three" (no four-byte sequences, surrogates taken) is the rule of stored
// XML text read in UTF-8 mode.
TEST(Utf8Test, DecodesBySequenceAndRules) {
  const TUtf8Rules strict{};
  const TUtf8Rules three{.FourBytes = false, .Surrogates = true};
  const struct {
    const char* name;
    std::string bytes;
    TUtf8Char want_strict, want_three;
  } cases[] = {
      {"ascii", "A", {U'A', 1}, {U'A', 1}},
      {"nul", std::string(1, '\0'), {0, 1}, {0, 1}},
      {"two bytes", "\xC3\xA9", {0xE9, 2}, {0xE9, 2}},
      {"lowest two-byte", "\xC2\x80", {0x80, 2}, {0x80, 2}},
      {"overlong two-byte", "\xC1\xBF", {}, {}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC, 3}, {0x20AC, 3}},
      {"overlong three-byte", "\xE0\x9F\xBF", {}, {}},
      {"surrogate", "\xED\xA0\x80", {}, {0xD800, 3}},
      {"last surrogate", "\xED\xBF\xBF", {}, {0xDFFF, 3}},
      {"after the surrogates", "\xEE\x80\x80", {0xE000, 3}, {0xE000, 3}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600, 4}, {}},
      {"highest", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4}, {}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {}, {}},
      {"lead F5", "\xF5\x80\x80\x80", {}, {}},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", {}, {}},
      {"stray continuation", "\x80", {}, {}},
      {"lead FF", "\xFF", {}, {}},
      {"cut two-byte", "\xC3", {}, {}},
      {"cut three-byte", "\xE2\x82", {}, {}},
      {"cut four-byte", "\xF0\x9F\x98", {}, {}},
      {"bad continuation", "\xE2\x28\xA1", {}, {}},
      {"followed by more", "\xC3\xA9z", {0xE9, 2}, {0xE9, 2}},
  };
  for (const auto& c : cases) {
    for (const auto& [rules, want] : {std::pair{strict, c.want_strict}, std::pair{three, c.want_three}}) {
      const TUtf8Char got = DecodeUtf8Char(c.bytes, 0, rules);
      EXPECT_EQ(got.Length, want.Length) << c.name << (rules.FourBytes ? " strict" : " three");
      if (want.Length) {
        EXPECT_EQ(static_cast<std::uint32_t>(got.Code), static_cast<std::uint32_t>(want.Code)) << c.name;
      }
    }
  }
}

// A sequence is judged where it starts, with the text after it left alone
// and no byte read past the end.
TEST(Utf8Test, ReadsFromThePlaceGiven) {
  const std::string text = "a\xC3\xA9\xE2\x82";
  EXPECT_EQ(DecodeUtf8Char(text, 1).Length, 2u);
  EXPECT_EQ(DecodeUtf8Char(text, 2).Length, 0u);  // a continuation byte
  EXPECT_EQ(DecodeUtf8Char(text, 3).Length, 0u);  // cut at the end
  EXPECT_EQ(DecodeUtf8Char(std::string_view(text).substr(0, 2), 1).Length, 0u);
}

}  // namespace
}  // namespace drovane
