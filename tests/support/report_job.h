// Runs report markup through the printer onto the recording canvas, whose
// font has fixed metrics: a code point is size / 120 inch wide, the descent
// is size / 360 inch, the line height size / 60 inch. At 10 points on Letter
// paper with half-inch margins: 1/12 inch per character, 90 characters per
// line, the first baseline at 0.5 on page 1 and at 0.5 + 1/6 - 1/36 later.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "report/mediaconverter.h"
#include "report/recording_canvas.h"
#include "report/reportprinter.h"

namespace drovane::testing_support {

inline constexpr double kLine = 10.0 / 60.0;
inline constexpr double kDescent = 10.0 / 360.0;
inline constexpr double kTopOfLaterPage = 0.5 + kLine - kDescent;
inline constexpr double kInset = 4.0 / 72.0;
inline constexpr double kEps = 1e-9;

struct TJobOptions {
  TPaperSize Paper{};
  double Right = 0.5, Top = 0.5, Left = 0.5, Bottom = 0.5;
  TMediaRenderer* Renderer = nullptr;
  std::string MathmlFolder;  // empty: the printer's default
};

inline TJobOptions WithPaper(TPaperSize paper) {
  TJobOptions options;
  options.Paper = paper;
  return options;
}

inline TJobOptions WithRenderer(TMediaRenderer* renderer, std::string mathml_folder = "") {
  TJobOptions options;
  options.Renderer = renderer;
  options.MathmlFolder = std::move(mathml_folder);
  return options;
}

struct TJob {
  std::unique_ptr<TRecordingReportSystem> System;
  const TRecordingCanvas& Canvas() const { return *System->Canvas(); }
  std::vector<TCanvasOp> Texts() const { return Canvas().OpsOf(TCanvasOp::TKind::Text); }
  std::vector<TCanvasOp> Lines() const { return Canvas().OpsOf(TCanvasOp::TKind::Line); }
  std::vector<TCanvasOp> Bitmaps() const { return Canvas().OpsOf(TCanvasOp::TKind::Bitmap); }
  int Pages() const { return Canvas().PageCount(); }
};

inline TJob RunReport(const std::string& markup, const TJobOptions& options = {}) {
  TJob job{std::make_unique<TRecordingReportSystem>(options.Paper)};
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(job.System.get());
  printer.SetMargins(options.Right, options.Top, options.Left, options.Bottom);
  printer.SetMediaRenderer(options.Renderer);
  if (!options.MathmlFolder.empty()) printer.SetMathmlImageFolder(options.MathmlFolder);
  printer.Execute();
  return job;
}

// "line 1" LF "line 2" ... : a paragraph text of n hard lines.
inline std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
  return text;
}

inline std::string Cdata(const std::string& text) { return "<![CDATA[" + text + "]]>"; }

// A paragraph of 15-point lines (0.25 inch each, exact in binary) that moves
// the position from the first baseline down by n quarter inches.
inline std::string QuarterInches(int n) { return "<p fontsize=\"15\">" + Cdata(NumberedLines(n)) + "</p>"; }

// A 24-bit Windows bitmap of one colour (0xRRGGBB).
inline std::string SolidBmp(int width, int height, std::uint32_t rgb) {
  const int row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
  std::string b(size, '\0');
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  b[0] = 'B', b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(54 + static_cast<std::size_t>(y * row + x * 3), rgb, 3);
  return b;
}

}  // namespace drovane::testing_support
