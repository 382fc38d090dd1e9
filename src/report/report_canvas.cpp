/*
 * Keeps the layout state of a page (text position, pen, margins, font size, line height and page
 * number) and leaves measuring and drawing to virtual methods. A job opens with BeginJob, which
 * resets that state and starts page 1, and closes with EndJob. The text conversion at the end
 * brings report bytes of mixed encoding to UTF-8.
 */
#include "report/report_canvas.h"

#include "base/text/utf8.h"
#include "system/codepage/codepage.h"

namespace drovane {

TReportCanvas::TReportCanvas(TPaperSize paper) : paper_(paper) {}

void TReportCanvas::SetMarginTop(double inches) {
  margin_top_ = inches;
  // A margin can push the position inward but never pulls it back when the margin shrinks.
  if (y_ < margin_top_) y_ = margin_top_;
}

void TReportCanvas::SetMarginLeft(double inches) {
  margin_left_ = inches;
  if (x_ < margin_left_) x_ = margin_left_;
}

void TReportCanvas::SetYPos(double y) {
  y_ = y;
  AdjustLine();
}

void TReportCanvas::GotoXY(double x, double y) {
  x_ = x;
  SetYPos(y);
}

void TReportCanvas::NewLine() {
  x_ = margin_left_;
  y_ += line_height_;
}

void TReportCanvas::TopOfPage() {
  x_ = margin_left_;
  // y_ is a baseline, so the first line sits one line height below the margin, less the descent.
  y_ = margin_top_ + line_height_ - FontDescent();
}

void TReportCanvas::NewPage() {
  FinishPage();
  // The number goes up between the two hooks, so FinishPage still sees the old page and StartPage
  // the new one.
  ++page_number_;
  StartPage();
  TopOfPage();
}

void TReportCanvas::SetFontSize(double points) {
  if (!(points >= kMinFontSize)) points = kMinFontSize;  // NaN included
  if (points > kMaxFontSize) points = kMaxFontSize;
  // The line height is not touched here; a caller that wants it to match the new size calls
  // AdjustLine.
  font_size_ = points;
}

void TReportCanvas::PrintText(double x, double y, std::string_view utf8) {
  if (!utf8.empty()) DrawText(x, y, utf8);
}

void TReportCanvas::MoveTo(double x, double y) {
  pen_x_ = x;
  pen_y_ = y;
}

void TReportCanvas::LineTo(double x, double y) {
  DrawLine(pen_x_, pen_y_, x, y);
  MoveTo(x, y);
}

void TReportCanvas::PrintBitmapRect(double x1, double y1, double x2, double y2, const TBitmap& bitmap) {
  if (!bitmap.Empty()) DrawBitmap(x1, y1, x2, y2, bitmap);
}

void TReportCanvas::BeginJob() {
  margin_top_ = margin_bottom_ = margin_left_ = margin_right_ = 0;
  font_size_ = kDefaultFontSize;
  // TopOfPage below uses the line height, so it has to be adjusted to the default font first.
  AdjustLine();
  page_number_ = 1;
  StartPage();
  TopOfPage();
}

void TReportCanvas::EndJob() { FinishPage(); }

std::string ReportTextToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') {
      out += ' ';  // control characters have no glyph
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = DecodeUtf8Char(bytes, i).Length) {
      out.append(bytes.substr(i, n));
      i += n;
    } else if (IsLeadByte(c) && i + 1 < bytes.size() && WidenAnsi(bytes.substr(i, 2)).size() == 1) {
      out += AnsiToUtf8(bytes.substr(i, 2));  // a double-byte character of the code page
      i += 2;
    } else {
      // What is left is a single byte of the code page; taking one byte here keeps the loop moving
      // on any input.
      AppendUtf8(out, AnsiCharToWide(c));
      ++i;
    }
  }
  return out;
}

}  // namespace drovane
