/*
 * Breaks text into lines that fit between two x positions and prints them in portions, so that a
 * memo can run on over several pages. Append only collects text; the first call that needs lines
 * makes Wrap split it at line breaks and WrapHardLine fill each piece word by word, measuring with
 * the canvas's current font. PrintHeight then prints from next_ onward and moves it, so the next
 * call goes on where the last one stopped. Appending wraps the whole text anew but leaves next_
 * alone.
 */
#include "report/memo_buf.h"

#include <cmath>
#include <cstdio>

#include "base/errors.h"

namespace drovane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Widths are sums of measured pieces: a line that fits exactly must not be
// lost to rounding.
constexpr double kFitTolerance = 1e-9;

// Byte length of the UTF-8 code point that starts at i (1 for a stray byte).
std::size_t CodePointLength(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

TMemoBuf::TMemoBuf(TReportCanvas& canvas, double start_x, double end_x, TJustify justify, bool expand_tabs)
    : canvas_(canvas), start_x_(start_x), end_x_(end_x), justify_(justify), expand_tabs_(expand_tabs) {}

void TMemoBuf::Append(std::string_view utf8) {
  text_.append(utf8);
  wrapped_ = false;
}

std::size_t TMemoBuf::LinesLeft() {
  Wrap();
  return lines_.size() > next_ ? lines_.size() - next_ : 0;
}

double TMemoBuf::HeightLeft() { return static_cast<double>(LinesLeft()) * canvas_.FontLineHeight(); }

void TMemoBuf::Wrap() {
  if (wrapped_) return;
  wrapped_ = true;
  lines_.clear();
  if (text_.empty()) return;
  if (!(end_x_ > start_x_)) {
    char message[160];
    std::snprintf(message, sizeof message, "Memo end x %.4f is not beyond its start x %.4f (inches)", end_x_,
                  start_x_);
    throw EDrovaneError(message);
  }
  space_width_ = canvas_.TextWidth(" ");
  std::string_view text = text_;
  // One final line break ends the last line and does not start another: "a\n" is one line, "a\n\n"
  // is two, the second empty.
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with('\n') || text.ends_with('\r'))
    text.remove_suffix(1);
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find_first_of("\r\n", begin);
    WrapHardLine(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) break;
    begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

double TMemoBuf::Advance(double x, std::string_view blanks) const {
  for (char c : blanks) {
    // A tab moves to the next stop, counted from the line's start; on a stop it moves a full step.
    // The small addend makes an x that rounding left just short of a stop count as on it.
    if (c == '\t' && expand_tabs_)
      x = (std::floor(x / kTabStop + 1e-9) + 1) * kTabStop;
    else
      x += space_width_;
  }
  return x;
}

double TMemoBuf::CodePointWidth(std::string_view cp) const { return canvas_.TextWidth(cp); }

// Puts a word at x on the line, after the blanks that precede it.
void TMemoBuf::Place(TLine& line, std::string_view blanks, double x, std::string_view word,
                     double width) const {
  // A new run is needed where the position is not simply the end of the text before it: at the
  // start of a line or after an expanded tab. Otherwise the word joins the last run, with each
  // blank as one space, matching Advance.
  const bool tab_stop = expand_tabs_ && blanks.find('\t') != std::string_view::npos;
  if (line.Runs.empty() || tab_stop) {
    line.Runs.push_back({x, std::string(word)});
  } else {
    std::string& text = line.Runs.back().Text;
    text.append(blanks.size(), ' ');
    text.append(word);
  }
  line.Width = x + width;
}

void TMemoBuf::WrapHardLine(std::string_view source) {
  const double room = end_x_ - start_x_ + kFitTolerance;
  TLine line;
  std::size_t i = 0;
  std::size_t blanks_begin = 0;
  while (i < source.size()) {
    if (IsBlank(source[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < source.size() && !IsBlank(source[j])) ++j;
    std::string_view blanks = source.substr(blanks_begin, i - blanks_begin);
    std::string_view word = source.substr(i, j - i);
    double x = Advance(line.Width, blanks);
    double width = canvas_.TextWidth(word);
    // With room for 10, three words of width 4 and spaces of 1, the third would end at 14 and
    // starts a new line at 0. The blanks before it are dropped.
    if (!line.Runs.empty() && x + width > room) {
      lines_.push_back(std::move(line));
      line = TLine{};
      blanks = {};
      x = 0;
    }
    // A word longer than a whole line is cut between characters, at least
    // one character on each line.
    if (x + width > room && word.size() > CodePointLength(word, 0)) {
      while (true) {
        std::size_t cut = 0;
        double piece = 0;
        while (cut < word.size()) {
          const std::size_t n = CodePointLength(word, cut);
          const double w = CodePointWidth(word.substr(cut, n));
          // The test for cut > 0 lets one character through even if it is too wide, without which
          // the loop would never end.
          if (cut > 0 && x + piece + w > room) break;
          piece += w;
          cut += n;
        }
        // The remainder is not closed off as a line, so the next word can follow it: ten
        // characters of width 1 in room for 4 give 4, 4 and 2.
        if (cut >= word.size()) {
          width = piece;
          break;
        }
        Place(line, blanks, x, word.substr(0, cut), piece);
        lines_.push_back(std::move(line));
        line = TLine{};
        blanks = {};
        x = 0;
        word.remove_prefix(cut);
      }
    }
    Place(line, blanks, x, word, width);
    i = j;
    blanks_begin = j;
  }
  // Runs for an empty source too, so blank lines keep their height.
  lines_.push_back(std::move(line));
}

void TMemoBuf::PrintHeight(double height) {
  const std::size_t left = LinesLeft();
  const double line_height = canvas_.FontLineHeight();
  // The addend saves a line lost to rounding: 0.6 / 0.2 comes out just under 3. A height below one
  // line sets no limit, and everything left is printed.
  const double fit = height / line_height + 0.00001;
  std::size_t count = left;
  if (fit >= 1 && fit < static_cast<double>(left)) count = static_cast<std::size_t>(fit);
  const double room = end_x_ - start_x_;
  for (std::size_t k = 0; k < count; ++k) {
    const TLine& line = lines_[next_++];
    double left_x = start_x_;
    if (justify_ == TJustify::Center) left_x += (room - line.Width) / 2;
    if (justify_ == TJustify::Right) left_x = end_x_ - line.Width;
    const double y = canvas_.YPos();
    for (const TRun& run : line.Runs) canvas_.PrintText(left_x + run.Dx, y, run.Text);
    canvas_.SetYPos(y + line_height);
  }
}

}  // namespace drovane
