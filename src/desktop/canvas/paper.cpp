/*
 * Settles a paper size in inches from a provider function held once for the process, from the C
 * library's locale data or from command-line text. DefaultPaper tries the provider, then the
 * locale, then the defaults of TPaperSize.
 */
#include "desktop/canvas/paper.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "base/text/ascii.h"

namespace drovane {
namespace {

// Being local, the static is built on first use, whichever caller comes first.
TPrinterPaperProvider& PrinterPaper() {
  static TPrinterPaperProvider provider;
  return provider;
}

std::optional<double> PositiveNumber(std::string_view text) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "8.5in" fails; !(value > 0) also turns away NaN,
  // which from_chars can parse.
  if (ec != std::errc() || ptr != text.data() + text.size() || !(value > 0) || value > 1000)
    return std::nullopt;
  return value;
}

}  // namespace

void SetPrinterPaperProvider(TPrinterPaperProvider provider) { PrinterPaper() = std::move(provider); }

TPaperSize PaperFromMillimetres(int width, int height) {
  // Plain division would give 216 / 25.4 = 8.504 by 279 / 25.4 = 10.984 inches, slightly off
  // Letter.
  if (width == 216 && height == 279) return {8.5, 11.0};
  if (width == 216 && height == 356) return {8.5, 14.0};
  return {width / 25.4, height / 25.4};
}

std::optional<TPaperSize> LocalePaper() {
  const char* name = ::setlocale(LC_PAPER, nullptr);
  if (!name) return std::nullopt;
  const std::string locale = name;
  if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return std::nullopt;
  // glibc gives these two numbers in millimetres in the place of a pointer.
  const auto width = static_cast<int>(reinterpret_cast<std::intptr_t>(::nl_langinfo(_NL_PAPER_WIDTH)));
  const auto height = static_cast<int>(reinterpret_cast<std::intptr_t>(::nl_langinfo(_NL_PAPER_HEIGHT)));
  if (width <= 0 || height <= 0) return std::nullopt;
  return PaperFromMillimetres(width, height);
}

TPaperSize DefaultPaper() {
  if (PrinterPaper())
    if (auto paper = PrinterPaper()()) return *paper;
  if (auto paper = LocalePaper()) return *paper;
  return TPaperSize{};
}

std::optional<TPaperSize> ParsePaper(std::string_view text) {
  const std::string lower = AsciiLowered(text);
  if (lower == "a4") return PaperFromMillimetres(210, 297);
  if (lower == "letter") return TPaperSize{8.5, 11.0};
  if (lower == "legal") return TPaperSize{8.5, 14.0};
  // Splits at the first x: "8.5x11" gives 8.5 and 11, while "8x11x2" fails because "11x2" is not
  // wholly a number.
  const std::size_t x = lower.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto width = PositiveNumber(std::string_view(lower).substr(0, x));
  const auto height = PositiveNumber(std::string_view(lower).substr(x + 1));
  if (!width || !height) return std::nullopt;
  return TPaperSize{*width, *height};
}

}  // namespace drovane
