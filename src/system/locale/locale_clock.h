// Today's date and the user's regional settings, as the tracking documents of
// the player of Flash course discs and the report layout read them. The
// program calls setlocale(LC_ALL, "") once at start; tests fix the date and
// the formats with LocaleOverride.
#pragma once

#include <optional>
#include <string>

namespace drovane {

struct TCalendarDate {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
};

// Today in local time.
TCalendarDate Today();

// The locale's short date format (strftime form, nl_langinfo(D_FMT)).
std::string ShortDateFormat();

// Today in the short date format ("22/12/2026", "12/22/26", ...).
std::u16string TodayShortDate();

// The first character of the short date format that is neither "%" nor a
// conversion letter: "/" for "%d/%m/%Y", "." for "%d.%m.%Y".
char16_t DateSeparator();

// Today as "dd/mm/yyyy" with "/" standing for DateSeparator.
std::u16string TodayDdMmYyyy();

// The locale's decimal point.
char DecimalSeparator();

// Fixes what the functions above give, for the life of the object.
class LocaleOverride {
 public:
  LocaleOverride(std::optional<TCalendarDate> today, std::optional<std::string> short_date_format,
                 std::optional<char> decimal_separator = std::nullopt);
  ~LocaleOverride();
  LocaleOverride(const LocaleOverride&) = delete;
  LocaleOverride& operator=(const LocaleOverride&) = delete;

 private:
  std::optional<TCalendarDate> old_today_;
  std::optional<std::string> old_format_;
  std::optional<char> old_decimal_;
};

}  // namespace drovane
