// The word-wrapping memo of the report canvas, for the reports of both
// players and drovane_report: text wrapped between a start x and an end x in
// the canvas's current font, then printed a number of lines at a time from
// the canvas's current position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_canvas.h"

namespace drovane {

// TMemoBuf ("memo buffer": a block of text, as in a memo field): the text
// waiting to be printed, wrapped into lines between two x positions.
class TMemoBuf {
 public:
  // Tab stops of a memo that expands tabs, from its start x.
  static constexpr double kTabStop = 0.5;

  // With expand_tabs, a tab advances to the next tab stop, in measuring as in
  // printing; without, it counts as a space.
  TMemoBuf(TReportCanvas& canvas, double start_x, double end_x, TJustify justify = TJustify::Left,
           bool expand_tabs = false);

  void SetJustify(TJustify justify) { justify_ = justify; }
  // UTF-8 text (ReportTextToUtf8). Line ends (CR LF, LF, CR) break lines; a
  // single line end at the very end adds no line.
  void Append(std::string_view utf8);

  // Wrapped lines not printed yet, and their height in the current font.
  // Raise EDrovaneError when the memo holds text and its end x is not beyond
  // its start x: such a memo cannot hold a single character.
  std::size_t LinesLeft();
  double HeightLeft();

  // Prints the whole lines that fit in height (height / line height +
  // 0.00001, truncated; all remaining lines when that is 0) from the canvas's
  // current position, one line height apart, and leaves the position one line
  // below the last.
  void PrintHeight(double height);

 private:
  struct TRun {
    double Dx = 0;  // from the start x
    std::string Text;
  };
  struct TLine {
    std::vector<TRun> Runs;
    double Width = 0;
  };

  void Wrap();
  void WrapHardLine(std::string_view line);
  double Advance(double x, std::string_view blanks) const;
  double CodePointWidth(std::string_view cp) const;
  void Place(TLine& line, std::string_view blanks, double x, std::string_view word, double width) const;

  TReportCanvas& canvas_;
  double start_x_, end_x_;
  TJustify justify_;
  bool expand_tabs_;
  std::string text_;
  std::vector<TLine> lines_;
  std::size_t next_ = 0;
  bool wrapped_ = false;
  double space_width_ = 0;
};

}  // namespace drovane
