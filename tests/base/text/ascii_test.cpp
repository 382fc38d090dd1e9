#include "base/text/ascii.h"

#include <gtest/gtest.h>

namespace drovane {
namespace {

TEST(AsciiTest, LowerCaseTouchesOnlyAsciiCapitals) {
  const std::pair<char16_t, char16_t> cases[] = {
      {u'A', u'a'},   {u'Z', u'z'},     {u'a', u'a'}, {u'@', u'@'},  // before 'A'
      {u'[', u'['},   {u'`', u'`'},     {u'0', u'0'}, {0xC0, 0xC0},  // Latin capitals stay
      {0x130, 0x130}, {0xFF21, 0xFF21},                              // dotted I, fullwidth A
  };
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(AsciiLower(from), to) << static_cast<int>(from);
    if (from < 0x80) {
      EXPECT_EQ(AsciiLower(static_cast<char>(from)), static_cast<char>(to));
    }
  }
  EXPECT_EQ(AsciiLower('\xC0'), '\xC0');  // a byte above ASCII, negative as char
  EXPECT_EQ(AsciiLowered("Movie.SWF \xC9T\xC9"), "movie.swf \xC9t\xC9");
}

TEST(AsciiTest, StartsWithAsciiLower) {
  using namespace std::string_view_literals;
  EXPECT_TRUE(StartsWithAsciiLower("FSCommand:quit"sv, "fscommand:"sv));
  EXPECT_TRUE(StartsWithAsciiLower("http://x"sv, "http://"sv));
  EXPECT_FALSE(StartsWithAsciiLower("http:/"sv, "http://"sv));  // shorter than the prefix
  EXPECT_FALSE(StartsWithAsciiLower("HTTPS://"sv, "http://"sv));
  EXPECT_TRUE(StartsWithAsciiLower(u"Data\\X"sv, u"data"sv));
  EXPECT_TRUE(StartsWithAsciiLower(""sv, ""sv));
}

TEST(AsciiTest, HexDigits) {
  const std::pair<char32_t, int> cases[] = {
      {U'0', 0},     {U'9', 9},  {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15}, {U'g', -1},
      {U'G', -1},    {U'/', -1}, {U':', -1}, {U'@', -1}, {U'`', -1}, {U' ', -1}, {0xFF10, -1},  // fullwidth 0
      {0x10030, -1},  // '0' plus a plane
  };
  for (const auto& [c, value] : cases) EXPECT_EQ(HexDigitValue(c), value) << static_cast<std::uint32_t>(c);
  EXPECT_EQ(HexDigitValue('\xB0'), -1);  // a negative char is no digit
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(HexDigitValue(kUpperHexDigits[v]), v);
    EXPECT_EQ(HexDigitValue(kLowerHexDigits[v]), v);
    EXPECT_EQ(AsciiLower(kUpperHexDigits[v]), kLowerHexDigits[v]);
  }
}

}  // namespace
}  // namespace drovane
