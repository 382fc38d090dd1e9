#include "base/text/percent.h"

#include <gtest/gtest.h>

#include <vector>

namespace drovane {
namespace {

using namespace std::string_literals;

TEST(PercentTest, DecodesEscapesByTheReadersRules) {
  const TPercentRules strict, form{.PlusIsSpace = true}, lenient{.KeepMalformed = true};
  struct TCase {
    const char* text;
    TPercentRules rules;
    std::optional<std::string> bytes;
  };
  const TCase cases[] = {
      {"", strict, ""},
      {"a%20b", strict, "a b"},
      {"%41%42", strict, "AB"},
      {"%4a%4A", strict, "JJ"},                 // either case of hex digit
      {"%E9t%C3%A9", strict, "\xE9t\xC3\xA9"},  // bytes, whatever they form
      {"a%00b", strict, "a\0b"s},               // the reader decides about NUL
      {"a+b", strict, "a+b"},
      {"a+b", form, "a b"},
      {"%2B+", form, "+ "},  // an escaped "+" stays a "+"
      {"%", strict, std::nullopt},
      {"a%4", strict, std::nullopt},
      {"%zz", strict, std::nullopt},
      {"%%41", strict, std::nullopt},
      {"%", lenient, "%"},
      {"a%4", lenient, "a%4"},
      {"%zz", lenient, "%zz"},
      {"%%41", lenient, "%A"},
      {"%4%41+", lenient, "%4A+"},
  };
  for (const TCase& c : cases) EXPECT_EQ(PercentDecode(c.text, c.rules), c.bytes) << c.text;
}

// Wide text keeps each unit outside an escape as it is and hands each run
// of escapes over whole, so that a reader can decode the run's bytes.
TEST(PercentTest, WideTextComesInUnitsAndRunsOfEscapedBytes) {
  std::vector<std::u16string> pieces;
  const bool ok = WalkPercentText(
      std::u16string_view(u"\u00e9%C3%A9x%41%42+%2"),
      TPercentRules{.PlusIsSpace = true, .KeepMalformed = true},
      [&](char16_t c) { pieces.push_back(std::u16string(1, c)); },
      [&](const std::string& run) {
        std::u16string bytes = u"[";
        for (const char b : run) bytes += static_cast<char16_t>(static_cast<unsigned char>(b));
        pieces.push_back(bytes + u"]");
      });
  EXPECT_TRUE(ok);
  EXPECT_EQ(pieces,
            (std::vector<std::u16string>{u"\u00e9", u"[\u00c3\u00a9]", u"x", u"[AB]", u" ", u"%", u"2"}));
  EXPECT_FALSE(WalkPercentText(
      std::u16string_view(u"ok%G0"), TPercentRules{}, [](char16_t) {}, [](const std::string&) {}));
}

}  // namespace
}  // namespace drovane
