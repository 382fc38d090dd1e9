#include "base/text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// Each length of the two encoders, at the edges where the form changes; the
// decoders read back what the encoders write.
TEST(Utf8Test, EncodesEachCodePointInItsShortestForm) {
  const struct {
    char32_t code;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {0x00, std::string(1, '\0'), std::u16string(1, u'\0')},
      {0x7F, "\x7F", u"\x7F"},
      {0x80, "\xC2\x80", u"\x80"},
      {0x7FF, "\xDF\xBF", u"\u07FF"},
      {0x800, "\xE0\xA0\x80", u"\u0800"},
      {0x20AC, "\xE2\x82\xAC", u"\u20AC"},
      {0xFFFF, "\xEF\xBF\xBF", u"\uFFFF"},
      {0x10000, "\xF0\x90\x80\x80", u"\U00010000"},
      {0x1F600, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    const auto code = static_cast<std::uint32_t>(c.code);
    std::string utf8;
    AppendUtf8(utf8, c.code);
    EXPECT_EQ(utf8, c.utf8) << code;
    std::u16string utf16;
    AppendUtf16(utf16, c.code);
    EXPECT_EQ(utf16, c.utf16) << code;
    const TUtf8Char back = DecodeUtf8Char(utf8, 0);
    EXPECT_EQ(back.Length, utf8.size()) << code;
    EXPECT_EQ(static_cast<std::uint32_t>(back.Code), code);
    const TUtf16Char wide = DecodeUtf16Char(utf16, 0);
    EXPECT_EQ(wide.Length, utf16.size()) << code;
    EXPECT_EQ(static_cast<std::uint32_t>(wide.Code), code);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << code;
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << code;
  }
}

// A surrogate pair is one character; a surrogate without its other half is
// read as the unit it is, and written to UTF-8 as U+FFFD.
TEST(Utf8Test, JoinsSurrogatePairsOnly) {
  const struct {
    const char* name;
    std::u16string wide;
    TUtf16Char want;
    std::string utf8;
  } cases[] = {
      {"pair", u"\xD83D\xDE00", {0x1F600, 2}, "\xF0\x9F\x98\x80"},
      {"high alone at the end", u"\xD83D", {0xD83D, 1}, "\xEF\xBF\xBD"},
      {"high before a letter", u"\xD83Dx", {0xD83D, 1}, "\xEF\xBF\xBDx"},
      {"low alone", u"\xDE00", {0xDE00, 1}, "\xEF\xBF\xBD"},
      {"low before high", u"\xDE00\xD83D", {0xDE00, 1}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs", u"\xD83D\xD83D", {0xD83D, 1}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"letter", u"\u00E9", {0xE9, 1}, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const TUtf16Char got = DecodeUtf16Char(c.wide, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(got.Code), static_cast<std::uint32_t>(c.want.Code)) << c.name;
    EXPECT_EQ(got.Length, c.want.Length) << c.name;
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8) << c.name;
  }
  EXPECT_TRUE(IsSurrogate(0xD800));
  EXPECT_TRUE(IsSurrogate(0xDFFF));
  EXPECT_FALSE(IsSurrogate(0xD7FF));
  EXPECT_FALSE(IsSurrogate(0xE000));
}

char16_t AsLatin1(unsigned char byte) { return byte; }
char16_t AsMarked(unsigned char byte) { return static_cast<char16_t>(0xF700 + byte); }

// Whole texts under each reader's rules and each choice of what a byte that
// begins no sequence becomes; the byte after a bad one is read on its own.
TEST(Utf8Test, DecodesTextsByRulesAndBadByte) {
  const TUtf8Rules strict{};
  const TUtf8Rules three{.FourBytes = false, .Surrogates = true};
  const struct {
    const char* name;
    std::string utf8;
    TUtf8Rules rules;
    TUtf8BadByte bad;
    std::u16string want;
    bool valid;  // whether IsUtf8 takes the whole text by the rules
  } cases[] = {
      {"plain", "ab\xC3\xA9", strict, nullptr, u"ab\u00E9", true},
      {"cut before a letter", "\xC3(", strict, nullptr, u"\uFFFD(", false},
      {"cut before a letter, Latin-1", "\xC3(", strict, AsLatin1, u"\u00C3(", false},
      {"each bad byte once", "\xE2\x82", strict, nullptr, u"\uFFFD\uFFFD", false},
      {"each bad byte marked", "\xE2\x82", strict, AsMarked, u"\uF7E2\uF782", false},
      {"four bytes", "\xF0\x9F\x98\x80", strict, nullptr, u"\U0001F600", true},
      {"four bytes, three-byte rules", "\xF0\x9F\x98\x80", three, AsLatin1, u"\u00F0\u009F\u0098\u0080",
       false},
      {"surrogate, strict", "\xED\xA0\x80", strict, nullptr, u"\uFFFD\uFFFD\uFFFD", false},
      {"surrogate, three-byte rules", "\xED\xA0\x80!", three, AsLatin1, u"\xD800!", true},
      {"overlong", "\xC0\xAF", three, AsLatin1, u"\u00C0\u00AF", false},
      {"nul kept", std::string("a\0b", 3), strict, nullptr, std::u16string(u"a\0b", 3), true},
      {"empty", "", strict, nullptr, u"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8, c.rules, c.bad), c.want) << c.name;
    EXPECT_EQ(IsUtf8(c.utf8, c.rules), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace drovane
