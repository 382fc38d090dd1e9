#include "lib/arraylib.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

struct SplitCase {
  std::u16string text, separator;
  TWideStringArray pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << Utf16ToUtf8(c.text) << '"'; }

class SplitStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, PiecesAndJoinRoundTrip) {
  const auto& c = GetParam();
  EXPECT_EQ(SplitString(c.text, c.separator), c.pieces);
  // Joining with the same separator gives the text back, except where the
  // scan and the trailing rule overlap ("aaa" at "aa").
  if (c.text != u"aaa") {
    EXPECT_EQ(JoinStrings(c.pieces, c.separator), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitStringTest,
    testing::Values(SplitCase{u"a;b;c", u";", {u"a", u"b", u"c"}},
                    SplitCase{u"a;;b", u";", {u"a", u"", u"b"}}, SplitCase{u"a;", u";", {u"a", u""}},
                    SplitCase{u";", u";", {u"", u""}}, SplitCase{u";a", u";", {u"", u"a"}},
                    SplitCase{u"abc", u";", {u"abc"}}, SplitCase{u"aaa", u"aa", {u"", u"a", u""}},
                    SplitCase{u"", u";", {}}, SplitCase{u"ab", u"abc", {u"ab"}},
                    SplitCase{u"x[$A]y[$A]", u"[$A]", {u"x", u"y", u""}},
                    SplitCase{u"Ωμέγα;Жук", u";", {u"Ωμέγα", u"Жук"}}));

TEST(ArrayLib, AppendAndDelete) {
  TWideStringArray a;
  AppendString(a, u"one");
  AppendString(a, u"two");
  AppendString(a, u"three");
  DeleteString(a, 0);
  EXPECT_EQ(a, (TWideStringArray{u"two", u"three"}));
  DeleteString(a, 5);  // outside: refused
  DeleteString(a, -1);
  EXPECT_EQ(a.size(), 2u);
  DeleteString(a, 1);
  EXPECT_EQ(a, (TWideStringArray{u"two"}));
}

TEST(ArrayLib, JoinAfterDeletingLeadingFields) {
  // How "WriteTextFile" takes its content: the fields after the path.
  TWideStringArray f = SplitString(u"path;x;y", u";");
  DeleteString(f, 0);
  EXPECT_EQ(JoinStrings(f, u";"), u"x;y");
  EXPECT_EQ(JoinStrings({}, u";"), u"");
}

TEST(TextLib, ReplaceAllFollowsSplitRules) {
  EXPECT_EQ(ReplaceAll(u"C:/x/y", u"/", u"\\"), u"C:\\x\\y");
  EXPECT_EQ(ReplaceAll(u"x/", u"/", u"\\"), u"x\\");
  EXPECT_EQ(ReplaceAll(u"", u"/", u"\\"), u"");
  EXPECT_EQ(ReplaceAll(u"[$A]\\d[$A]", u"[$A]", u"D:"), u"D:\\dD:");
}

struct EscapeCase {
  std::u16string in, escaped, keep_latin1;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << '"' << Utf16ToUtf8(c.in) << '"'; }

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, BothForms) {
  EXPECT_EQ(EscapeText(GetParam().in), GetParam().escaped);
  EXPECT_EQ(EscapeTextKeepLatin1(GetParam().in), GetParam().keep_latin1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeTest,
    testing::Values(EscapeCase{u"AZaz09", u"AZaz09", u"AZaz09"},
                    EscapeCase{u"a b-1", u"a%20b%2D1", u"a%20b%2D1"}, EscapeCase{u"\t", u"%09", u"%09"},
                    EscapeCase{u"-_.~", u"%2D%5F%2E%7E", u"%2D%5F%2E~"},
                    EscapeCase{u"{|}~\u007F", u"%7B%7C%7D%7E%7F", u"{|}~\u007F"},
                    EscapeCase{u"é", u"%E9", u"é"}, EscapeCase{u"%", u"%25", u"%25"},
                    EscapeCase{u"\u0100", u"%100", u"%100"}, EscapeCase{u"€", u"%20AC", u"%20AC"},
                    EscapeCase{std::u16string(1, u'\0'), u"%00", u"%00"},
                    EscapeCase{u"C:\\Course\\", u"C%3A%5CCourse%5C", u"C%3A%5CCourse%5C"}));

TEST(TextLib, PadLeft) {
  EXPECT_EQ(PadLeft(u"7", u"0", 4), u"0007");
  EXPECT_EQ(PadLeft(u"12345", u"0", 4), u"12345");
  EXPECT_EQ(PadLeft(u"7", u"ab", 4), u"abab7");
  EXPECT_EQ(PadLeft(u"7", u"0", 0), u"7");
  EXPECT_EQ(PadLeft(u"7", u"0", -3), u"7");
}

TEST(TextLib, WholeNumbers) {
  const std::pair<const char*, std::optional<int>> cases[] = {{"12", 12},
                                                              {" 12", 12},
                                                              {"-3", -3},
                                                              {"+4", 4},
                                                              {"0x10", 16},
                                                              {"$1F", 31},
                                                              {"-$10", -16},
                                                              {"0X1f", 31},
                                                              {"2147483647", 2147483647},
                                                              {"-2147483648", INT32_MIN},
                                                              {"$FFFFFFFF", -1},
                                                              {"2147483648", std::nullopt},
                                                              {"12.5", std::nullopt},
                                                              {"12 ", std::nullopt},
                                                              {"", std::nullopt},
                                                              {" ", std::nullopt},
                                                              {"-", std::nullopt},
                                                              {"0x", std::nullopt},
                                                              {"$", std::nullopt},
                                                              {"1e3", std::nullopt},
                                                              {"abc", std::nullopt},
                                                              {"\t12", std::nullopt},
                                                              {"99999999999999999999", std::nullopt}};
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(TryStrToInt(std::string_view(text)), want) << text;
  }
  EXPECT_THROW(StrToInt(std::string_view("80.5")), EConvertError);
  EXPECT_EQ(StrToInt(std::u16string_view(u"80")), 80);
}

}  // namespace
}  // namespace drovane
