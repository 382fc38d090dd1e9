// The report canvas of both players and drovane_report: the page model every
// report component draws on, in inches from the top-left corner of the paper,
// the vertical position being the baseline of the current line. The rules of
// positions, margins, lines and pages live here once; a backend (the PDF and
// printer canvas on cairo, the recording canvas of the tests) only measures
// and draws.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/bitmap.h"

namespace drovane {

// Paper size in inches.
struct TPaperSize {
  double Width = 8.5;
  double Height = 11.0;
};

enum class TJustify { Left, Center, Right };

class TReportCanvas {
 public:
  // Font sizes outside this range are brought into it: a size of 0, a
  // negative one or one of a billion points still lays out in bounded time.
  static constexpr double kMinFontSize = 1.0;
  static constexpr double kMaxFontSize = 1000.0;
  static constexpr double kDefaultFontSize = 10.0;

  explicit TReportCanvas(TPaperSize paper);
  virtual ~TReportCanvas() = default;
  TReportCanvas(const TReportCanvas&) = delete;
  TReportCanvas& operator=(const TReportCanvas&) = delete;

  double PageWidth() const { return paper_.Width; }
  double PageHeight() const { return paper_.Height; }

  double MarginTop() const { return margin_top_; }
  double MarginBottom() const { return margin_bottom_; }
  double MarginLeft() const { return margin_left_; }
  double MarginRight() const { return margin_right_; }
  // A position above the new top margin (left of the new left margin) moves onto it.
  void SetMarginTop(double inches);
  void SetMarginBottom(double inches) { margin_bottom_ = inches; }
  void SetMarginLeft(double inches);
  void SetMarginRight(double inches) { margin_right_ = inches; }

  double XPos() const { return x_; }
  void SetXPos(double x) { x_ = x; }
  // The baseline of the current line. Setting it lets the line height follow the font.
  double YPos() const { return y_; }
  void SetYPos(double y);
  void GotoXY(double x, double y);

  // x to the left margin, y down one line height.
  void NewLine();
  // Ends the page and begins the next: y = top margin + line height - descent.
  void NewPage();
  // Pages begun so far (1 while the first page is drawn).
  int PageNumber() const { return page_number_; }

  // Font "Arial" at a size in points (clamped to the range above).
  double FontSize() const { return font_size_; }
  void SetFontSize(double points);
  // The line height in use, inches; it follows a font change only on request.
  double LineHeight() const { return line_height_; }
  // Lets the line height follow the font: size / 60 inch.
  void AdjustLine() { line_height_ = FontLineHeight(); }
  double FontLineHeight() const { return font_size_ / 60.0; }
  // Descent of the current font below the baseline, inches.
  double FontDescent() const { return MeasureDescent(); }

  // Advance width of UTF-8 text in the current font, inches.
  double TextWidth(std::string_view utf8) const { return MeasureText(utf8); }
  // UTF-8 text with its left end at x and its baseline at y.
  void PrintText(double x, double y, std::string_view utf8);
  // Straight lines with the default pen.
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  // The bitmap stretched into the rectangle; an empty bitmap draws nothing.
  void PrintBitmapRect(double x1, double y1, double x2, double y2, const TBitmap& bitmap);

  // Called by the job runner: page 1 with margins 0, Arial 10 points, the
  // position on the first line; and the end of the last page.
  void BeginJob();
  void EndJob();

 protected:
  virtual double MeasureText(std::string_view utf8) const = 0;
  virtual double MeasureDescent() const = 0;
  virtual void StartPage() = 0;
  virtual void FinishPage() = 0;
  virtual void DrawText(double x, double y, std::string_view utf8) = 0;
  virtual void DrawLine(double x1, double y1, double x2, double y2) = 0;
  virtual void DrawBitmap(double x1, double y1, double x2, double y2, const TBitmap& bitmap) = 0;

 private:
  void TopOfPage();

  TPaperSize paper_;
  double margin_top_ = 0, margin_bottom_ = 0, margin_left_ = 0, margin_right_ = 0;
  double x_ = 0, y_ = 0;
  double pen_x_ = 0, pen_y_ = 0;
  double font_size_ = kDefaultFontSize;
  double line_height_ = kDefaultFontSize / 60.0;
  int page_number_ = 0;
};

// Runs one report job: begins page 1, calls OnPrint once, synchronously,
// with the job's canvas, and writes the output when the handler returns.
// An exception from the handler stops the job and leaves Execute; the
// output is then not produced.
class TReportSystem {
 public:
  virtual ~TReportSystem() = default;
  std::function<void(TReportCanvas&)> OnPrint;
  virtual void Execute() = 0;
};

// Report text as the canvas prints it. Markup reaches the printer as 8-bit
// text: Windows-1252 bytes when a movie sent it (the wide markup is narrowed
// to the ANSI code page), UTF-8 bytes where it came from a UTF-8 file or a
// character reference (the document is read in UTF-8 mode). Every well-formed
// UTF-8 sequence of two to four bytes is kept as it is; every other byte is
// read as Windows-1252. So "é" prints right either way. Control characters
// other than tab and line ends become spaces.
std::string ReportTextToUtf8(std::string_view bytes);

}  // namespace drovane
