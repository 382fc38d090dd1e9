// The paper a report job of either player or of drovane_report lays out on:
// the current printer's when one is known, else the paper of the user's
// locale (LC_PAPER: A4 in most of Europe, Letter in the US), else 8.5 by 11
// inches.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "report/report_canvas.h"

namespace drovane {

// Gives the paper of the current printer, or nothing; the desktop sets it
// once it knows the printer. An empty function clears it.
using TPrinterPaperProvider = std::function<std::optional<TPaperSize>()>;
void SetPrinterPaperProvider(TPrinterPaperProvider provider);

// The locale's paper (after setlocale(LC_ALL, "")); nothing when LC_PAPER is
// the neutral "C", "POSIX" or "C.UTF-8" locale, which choose no paper.
std::optional<TPaperSize> LocalePaper();

// Printer, else locale, else 8.5 by 11 inches.
TPaperSize DefaultPaper();

// A paper named on a command line: "a4", "letter", "legal" (any letter
// case) or "WxH" in inches ("8.5x11"); nothing for anything else or a side
// that is not a positive number.
std::optional<TPaperSize> ParsePaper(std::string_view text);

// A size given in millimetres, with the sizes that the US papers round to
// (216 by 279, 216 by 356) made exact.
TPaperSize PaperFromMillimetres(int width, int height);

}  // namespace drovane
