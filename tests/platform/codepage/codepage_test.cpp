#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

namespace drovane {
namespace {

TEST(CodePage, AllBytesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string wide = WidenAnsi(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(NarrowAnsi(wide), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePage, Windows1252Table) {
  const std::pair<unsigned char, char16_t> cases[] = {
      {0x41, u'A'},    {0x80, u'€'},     {0x8A, u'Š'},    {0x9F, u'Ÿ'},
      {0x96, u'–'},    {0x81, 0x0081},   {0x8D, 0x008D},  {0x8F, 0x008F},
      {0x90, 0x0090},  {0x9D, 0x009D},   {0xA0, 0x00A0},  {0xE9, u'é'},
      {0xFF, u'ÿ'}};
  for (auto [byte, wide] : cases) {
    EXPECT_EQ(AnsiCharToWide(byte), wide) << int(byte);
    EXPECT_EQ(NarrowAnsi(std::u16string(1, wide)), std::string(1, static_cast<char>(byte)));
  }
}

TEST(CodePage, UnmappedCharactersBecomeQuestionMarks) {
  EXPECT_EQ(NarrowAnsi(u"aΩЖ€b"), "a??\x80" "b");
  EXPECT_EQ(NarrowAnsi(u"\u0100"), "?");
}

TEST(CodePage, Utf8Boundary) {
  EXPECT_EQ(Utf16ToUtf8(u"é€"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Utf8ToUtf16("\xC3\xA9\xE2\x82\xAC"), u"é€");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  // A lone surrogate and bad bytes never crash and never read past the text.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xFF" "a"), u"\uFFFDa");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

}  // namespace
}  // namespace drovane
