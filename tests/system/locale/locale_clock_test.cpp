#include "system/locale/locale_clock.h"

#include <gtest/gtest.h>
#include <locale.h>

#include "support/test_locales.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

TEST(LocaleClock, FixedDateInSeveralFormats) {
  const std::tuple<const char*, std::u16string, char16_t, std::u16string> cases[] = {
      {"%d/%m/%Y", u"05/03/2024", u'/', u"05/03/2024"},
      {"%d.%m.%Y", u"05.03.2024", u'.', u"05.03.2024"},
      {"%m/%d/%y", u"03/05/24", u'/', u"05/03/2024"},
      {"%Y-%m-%d", u"2024-03-05", u'-', u"05-03-2024"},
      {"%Y年%m月%d日", u"2024年03月05日", u'年', u"05年03年2024"},  // whole characters
      {"%Ey", u"24", u'/', u"05/03/2024"}};                         // no separator at all: "/"
  for (const auto& [format, short_date, separator, ddmmyyyy] : cases) {
    LocaleOverride fixed(TCalendarDate{2024, 3, 5}, format);
    EXPECT_EQ(TodayShortDate(), short_date) << format;
    EXPECT_EQ(DateSeparator(), separator) << format;
    EXPECT_EQ(TodayDdMmYyyy(), ddmmyyyy) << format;
  }
}

TEST(LocaleClock, OverrideEndsWithItsScope) {
  const std::string before = ShortDateFormat();
  {
    LocaleOverride fixed(std::nullopt, "%d|%m", ',');
    EXPECT_EQ(ShortDateFormat(), "%d|%m");
    EXPECT_EQ(DecimalSeparator(), ',');
  }
  EXPECT_EQ(ShortDateFormat(), before);
}

TEST(LocaleClock, ADecimalPointOfSeveralBytesIsOneCharacter) {
  // Pashto's decimal point is "٫" (U+066B), two bytes in UTF-8 and absent
  // from its code page 1256: never its first byte alone.
  if (const auto why = testing_support::EnsureLocale("ps_AF.UTF-8")) GTEST_SKIP() << *why;
  ASSERT_NE(::setlocale(LC_ALL, "ps_AF.UTF-8"), nullptr);
  CodePageOverride arabic(CodePageForLocale("ps_AF.UTF-8"));
  EXPECT_EQ(DecimalSeparator(), '.');
  ASSERT_NE(::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(DecimalSeparator(), '.');
}

}  // namespace
}  // namespace drovane
