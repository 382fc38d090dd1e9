#include "system/locale/locale_clock.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <cwchar>
#include <string_view>

#include "base/text/utf8.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

std::optional<TCalendarDate> g_today;
std::optional<std::string> g_format;
std::optional<char> g_decimal;

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80             ? 1
                          : (b & 0xE0) == 0xC0 ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Text of the C library in the locale's character set, as UTF-16: UTF-8
// (every locale of a current system, and the formats tests give), else
// decoded through the locale's multibyte functions.
std::u16string FromLocaleText(const std::string& s) {
  if (IsValidUtf8(s)) return Utf8ToUtf16(s);
  std::u16string out;
  std::mbstate_t state{};
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, p, left, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      out += static_cast<char16_t>(static_cast<unsigned char>(*p));  // a byte the locale does not read
      state = {};
      ++p;
      --left;
      continue;
    }
    const std::size_t used = n == 0 ? 1 : n;
    AppendUtf16(out, static_cast<char32_t>(wc));
    p += used;
    left -= used;
  }
  return out;
}

}  // namespace

TCalendarDate Today() {
  if (g_today) return *g_today;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string ShortDateFormat() {
  if (g_format) return *g_format;
  const char* f = ::nl_langinfo(D_FMT);
  return f && *f ? f : "%m/%d/%y";
}

std::u16string TodayShortDate() {
  const TCalendarDate d = Today();
  std::tm tm{};
  tm.tm_year = d.Year - 1900;
  tm.tm_mon = d.Month - 1;
  tm.tm_mday = d.Day;
  tm.tm_isdst = -1;
  std::mktime(&tm);  // fills the weekday for formats that name it
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, ShortDateFormat().c_str(), &tm);
  return FromLocaleText(std::string(buf, n));
}

char16_t DateSeparator() {
  // Whole characters: "年" of "%Y年%m月%d日" is one, not its first byte.
  const std::u16string f = FromLocaleText(ShortDateFormat());
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == u'%') {
      ++i;  // the conversion letter (and a flag such as "E" or "O" before it)
      while (i < f.size() && (f[i] == u'E' || f[i] == u'O' || f[i] == u'-')) ++i;
      continue;
    }
    const bool ascii_letter = (f[i] >= u'a' && f[i] <= u'z') || (f[i] >= u'A' && f[i] <= u'Z');
    if (!ascii_letter) return f[i];
  }
  return u'/';
}

std::u16string TodayDdMmYyyy() {
  const TCalendarDate d = Today();
  const char16_t sep = DateSeparator();
  std::string year = std::to_string(d.Year);
  while (year.size() < 4) year.insert(0, "0");
  return Widen(TwoDigits(d.Day)) + sep + Widen(TwoDigits(d.Month)) + sep + Widen(year);
}

char DecimalSeparator() {
  if (g_decimal) return *g_decimal;
  const lconv* lc = ::localeconv();
  if (!lc || !lc->decimal_point || !*lc->decimal_point) return '.';
  const std::string point = lc->decimal_point;
  if (point.size() == 1) return point[0];
  // A point of several bytes ("٫" of Persian) is one character: its byte in
  // the code page, else ".".
  const std::string ansi = NarrowAnsi(FromLocaleText(point));
  return ansi.size() == 1 && ansi != "?" ? ansi[0] : '.';
}

LocaleOverride::LocaleOverride(std::optional<TCalendarDate> today,
                               std::optional<std::string> short_date_format,
                               std::optional<char> decimal_separator)
    : old_today_(g_today), old_format_(g_format), old_decimal_(g_decimal) {
  if (today) g_today = today;
  if (short_date_format) g_format = short_date_format;
  if (decimal_separator) g_decimal = decimal_separator;
}

LocaleOverride::~LocaleOverride() {
  g_today = old_today_;
  g_format = old_format_;
  g_decimal = old_decimal_;
}

}  // namespace drovane
