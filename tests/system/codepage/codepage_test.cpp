#include "system/codepage/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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
      {0x41, u'A'},   {0x80, u'€'},   {0x8A, u'Š'},   {0x9F, u'Ÿ'},   {0x96, u'–'},
      {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
      {0xA0, 0x00A0}, {0xE9, u'é'},   {0xFF, u'ÿ'}};
  for (auto [byte, wide] : cases) {
    EXPECT_EQ(AnsiCharToWide(byte), wide) << int(byte);
    EXPECT_EQ(NarrowAnsi(std::u16string(1, wide)), std::string(1, static_cast<char>(byte)));
  }
}

TEST(CodePage, UnmappedCharactersBecomeQuestionMarks) {
  EXPECT_EQ(NarrowAnsi(u"aΩЖ€b"),
            "a??\x80"
            "b");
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
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "a"),
            u"\uFFFDa");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

}  // namespace
}  // namespace drovane

namespace drovane {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CodePageChoice, LocalesAsWindowsMapsThem) {
  const std::pair<const char*, int> cases[] = {{"", 1252},
                                               {"C", 1252},
                                               {"POSIX", 1252},
                                               {"C.UTF-8", 1252},
                                               {"fr_FR.UTF-8", 1252},
                                               {"de_DE@euro", 1252},
                                               {"en_US", 1252},
                                               {"pl_PL.UTF-8", 1250},
                                               {"cs_CZ", 1250},
                                               {"hu_HU.UTF-8", 1250},
                                               {"ru_RU.UTF-8", 1251},
                                               {"ru_RU.KOI8-R", 1251},
                                               {"uk_UA", 1251},
                                               {"bg_BG", 1251},
                                               {"sr_RS", 1251},
                                               {"sr_RS@latin", 1250},
                                               {"el_GR.UTF-8", 1253},
                                               {"tr_TR.UTF-8", 1254},
                                               {"he_IL", 1255},
                                               {"ar_EG.UTF-8", 1256},
                                               {"lt_LT", 1257},
                                               {"vi_VN", 1258},
                                               {"th_TH.UTF-8", 874},
                                               {"ja_JP.UTF-8", 932},
                                               {"ja_JP.eucJP", 932},
                                               {"zh_CN.UTF-8", 936},
                                               {"zh_SG", 936},
                                               {"ko_KR.UTF-8", 949},
                                               {"zh_TW.UTF-8", 950},
                                               {"zh_HK", 950},
                                               {"xx_YY", 1252},
                                               {"hi_IN", 1252}};
  for (const auto& [name, code_page] : cases) EXPECT_EQ(CodePageForLocale(name), code_page) << name;
}

TEST(CodePageChoice, EnvironmentOrderAndOverride) {
  ScopedEnv no_override("DROVANE_CODEPAGE", nullptr);
  ScopedEnv all("LC_ALL", nullptr), ctype("LC_CTYPE", nullptr), lang("LANG", nullptr);
  EXPECT_EQ(CodePageFromEnvironment(), 1252);
  {
    ScopedEnv l("LANG", "ru_RU.UTF-8");
    EXPECT_EQ(CodePageFromEnvironment(), 1251);
    ScopedEnv c("LC_CTYPE", "pl_PL.UTF-8");
    EXPECT_EQ(CodePageFromEnvironment(), 1250);
    ScopedEnv a("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(CodePageFromEnvironment(), 932);
    ScopedEnv empty_all("LC_ALL", "");  // an empty variable is not set
    EXPECT_EQ(CodePageFromEnvironment(), 1250);
    ScopedEnv o("DROVANE_CODEPAGE", "1253");
    EXPECT_EQ(CodePageFromEnvironment(), 1253);
    EXPECT_EQ(UnsupportedCodePageSetting(), std::nullopt);
  }
  for (const char* bad : {"65001", "1251x", "cp1251", "-1"}) {
    ScopedEnv l("LANG", "ru_RU.UTF-8");
    ScopedEnv o("DROVANE_CODEPAGE", bad);
    EXPECT_EQ(CodePageFromEnvironment(), 1251) << bad;
    EXPECT_EQ(UnsupportedCodePageSetting(), std::string(bad));
  }
}

constexpr int kSingleByte[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
constexpr int kDoubleByte[] = {932, 936, 949, 950};

// Every byte reads as one character and writes back as the same byte, and
// every character that has a form reads back as itself.
TEST(CodePageTables, SingleByteCodePagesBothWaysOnTheWholeRange) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const int code_page : kSingleByte) {
    CodePageOverride cp(code_page);
    ASSERT_EQ(SystemCodePage(), code_page);
    const std::u16string wide = WidenAnsi(all);
    ASSERT_EQ(wide.size(), 256u) << code_page;
    EXPECT_EQ(NarrowAnsi(wide), all) << code_page;
    EXPECT_EQ(wide.find(u'\uFFFD'), std::u16string::npos) << code_page;
    int mapped = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::u16string one(1, static_cast<char16_t>(c));
      const std::string narrow = NarrowAnsi(one);
      ASSERT_EQ(narrow.size(), 1u) << code_page << " U+" << std::hex << static_cast<unsigned>(c);
      if (narrow == "?" && c != u'?') {
        EXPECT_FALSE(RepresentableInAnsi(one));
        continue;
      }
      ++mapped;
      EXPECT_EQ(WidenAnsi(narrow), one) << code_page << " U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(mapped, 255) << code_page;  // each byte but 0x00 and "?" itself, plus "?"
    EXPECT_FALSE(IsLeadByte(0x81));
  }
}

TEST(CodePageTables, DoubleByteCodePagesBothWaysOnTheWholeRange) {
  for (const int code_page : kDoubleByte) {
    CodePageOverride cp(code_page);
    int pairs = 0;
    for (int lead = 0x80; lead < 256; ++lead) {
      if (!IsLeadByte(static_cast<unsigned char>(lead))) {
        const std::string one(1, static_cast<char>(lead));
        const std::u16string wide = WidenAnsi(one);
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(NarrowAnsi(wide), one) << code_page << " " << lead;
        continue;
      }
      for (int trail = 0x40; trail < 256; ++trail) {
        const std::string two = {static_cast<char>(lead), static_cast<char>(trail)};
        const std::u16string wide = WidenAnsi(two);
        if (wide.size() != 1 || wide == u"\uFFFD") continue;  // undefined pair
        ++pairs;
        // A character the code page holds twice writes as the form Windows
        // prefers, which reads back as the same character.
        const std::string narrow = NarrowAnsi(wide);
        ASSERT_EQ(narrow.size(), 2u) << code_page << " " << lead << " " << trail;
        EXPECT_EQ(WidenAnsi(narrow), wide) << code_page << " " << lead << " " << trail;
      }
    }
    EXPECT_GT(pairs, 7000) << code_page;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::u16string one(1, static_cast<char16_t>(c));
      const std::string narrow = NarrowAnsi(one);
      if (narrow == "?") continue;
      EXPECT_EQ(WidenAnsi(narrow), one) << code_page << " U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

// Bytes written by hand from the code page charts.
TEST(CodePageTables, KnownCharacters) {
  const struct {
    int code_page;
    std::u16string_view wide;
    std::string_view ansi;
  } cases[] = {
      {1250, u"Łódź ąę", "\xA3\xF3\x64\x9F \xB9\xEA"},
      {1251, u"Жёлтый", "\xC6\xB8\xEB\xF2\xFB\xE9"},
      {1253, u"Ωμέγα", "\xD9\xEC\xDD\xE3\xE1"},
      {1254, u"şğİı", "\xFE\xF0\xDD\xFD"},
      {1255, u"אב", "\xE0\xE1"},
      {1256, u"ع", "\xDA"},
      {1257, u"ąĄ", "\xE0\xC0"},
      {1258, u"đ₫", "\xF0\xFE"},
      {874, u"กข", "\xA1\xA2"},
      {932, u"日本ソ", "\x93\xFA\x96\x7B\x83\x5C"},
      {932, u"ｱ", "\xB1"},  // half-width katakana: one byte
      {936, u"中文€", "\xD6\xD0\xCE\xC4\x80"},
      {949, u"한국", "\xC7\xD1\xB1\xB9"},
      {950, u"中文", "\xA4\xA4\xA4\xE5"},
  };
  for (const auto& c : cases) {
    CodePageOverride cp(c.code_page);
    EXPECT_EQ(NarrowAnsi(c.wide), c.ansi) << c.code_page;
    EXPECT_EQ(WidenAnsi(c.ansi), c.wide) << c.code_page;
    EXPECT_TRUE(RepresentableInAnsi(c.wide));
  }
}

TEST(CodePageTables, LeadBytesAreNeverSplit) {
  CodePageOverride cp(932);
  // "ソ" ends in the byte of "\": it stays one character.
  EXPECT_EQ(WidenAnsi("\x83\x5C"
                      "a"),
            u"ソa");
  // A lead byte at the end, or before a byte that cannot follow it, gives
  // U+FFFD and the next byte is read on its own.
  EXPECT_EQ(WidenAnsi("a\x93"), u"a\uFFFD");
  EXPECT_EQ(WidenAnsi("\x93\"<"), u"\uFFFD\"<");
  EXPECT_EQ(AnsiCharToWide(0x93), u'\uFFFD');
  EXPECT_EQ(NarrowAnsi(u"aกЖ"), "a?\x84\x47");  // Thai is not in 932, Cyrillic is
  EXPECT_EQ(NarrowAnsi(u"\U0001F600"), "?");
  EXPECT_FALSE(RepresentableInAnsi(u"aก"));
}

TEST(CodePageTables, OverrideEndsWithItsScope) {
  const int before = SystemCodePage();
  {
    CodePageOverride cp(1251);
    EXPECT_EQ(NarrowAnsi(u"Ж"), "\xC6");
    {
      CodePageOverride inner(932);
      EXPECT_EQ(SystemCodePage(), 932);
    }
    EXPECT_EQ(SystemCodePage(), 1251);
  }
  EXPECT_EQ(SystemCodePage(), before);
}

TEST(CodePage, LoneSurrogates) {
  EXPECT_TRUE(HasLoneSurrogate(std::u16string(1, char16_t(0xDC00))));
  EXPECT_TRUE(HasLoneSurrogate(u"a" + std::u16string(1, char16_t(0xD800)) + u"b"));
  EXPECT_FALSE(HasLoneSurrogate(u"a\U0001F600b"));
}

}  // namespace
}  // namespace drovane
