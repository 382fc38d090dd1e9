#include "platform/locale/locale_clock.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <ctime>

namespace drovane {
namespace {

std::optional<TCalendarDate> g_today;
std::optional<std::string> g_format;
std::optional<char> g_decimal;

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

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
  return Widen(std::string(buf, n));
}

char16_t DateSeparator() {
  const std::string f = ShortDateFormat();
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%') {
      ++i;  // the conversion letter (and a flag such as "E" or "O" before it)
      while (i < f.size() && (f[i] == 'E' || f[i] == 'O' || f[i] == '-')) ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(f[i]))) return static_cast<char16_t>(static_cast<unsigned char>(f[i]));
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
  return lc && lc->decimal_point && *lc->decimal_point ? *lc->decimal_point : '.';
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
