// The canvas rules shared by every backend, the memo, and decimal numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "base/errors.h"
#include "lib/textlib.h"
#include "report/memo_buf.h"
#include "report/recording_canvas.h"
#include "support/report_job.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::kDescent;
using testing_support::kEps;
using testing_support::kLine;
using Kind = TCanvasOp::TKind;

TEST(ReportCanvas, JobStartMarginsPositionsAndPages) {
  TRecordingCanvas canvas;
  canvas.BeginJob();
  EXPECT_DOUBLE_EQ(canvas.FontSize(), 10);
  EXPECT_NEAR(canvas.YPos(), kLine - kDescent, kEps);  // top margin 0 when the job starts
  // A position above the new top margin (left of the left margin) moves onto it.
  canvas.SetMarginTop(0.5);
  canvas.SetMarginLeft(0.75);
  EXPECT_DOUBLE_EQ(canvas.YPos(), 0.5);
  EXPECT_DOUBLE_EQ(canvas.XPos(), 0.75);
  canvas.GotoXY(3, 4);
  canvas.SetMarginTop(1);
  canvas.SetMarginLeft(1);
  EXPECT_DOUBLE_EQ(canvas.YPos(), 4);
  EXPECT_DOUBLE_EQ(canvas.XPos(), 3);

  canvas.NewLine();
  EXPECT_DOUBLE_EQ(canvas.XPos(), 1);
  EXPECT_NEAR(canvas.YPos(), 4 + kLine, kEps);

  // The line height follows a font change only on request.
  canvas.SetFontSize(24);
  EXPECT_NEAR(canvas.LineHeight(), kLine, kEps);
  canvas.NewPage();
  EXPECT_NEAR(canvas.YPos(), 1 + kLine - 24.0 / 360, kEps);
  canvas.AdjustLine();
  EXPECT_NEAR(canvas.LineHeight(), 0.4, kEps);
  canvas.SetFontSize(10);
  canvas.SetYPos(2);  // setting the position lets the line height follow the font
  EXPECT_NEAR(canvas.LineHeight(), kLine, kEps);
  canvas.EndJob();
  EXPECT_EQ(canvas.PageCount(), 2);
}

TEST(ReportCanvas, FontSizesAreHeldToARange) {
  TRecordingCanvas canvas;
  for (auto [asked, used] :
       std::vector<std::pair<double, double>>{{0, 1},
                                              {-5, 1},
                                              {1e9, 1000},
                                              {0.5, 1},
                                              {std::numeric_limits<double>::quiet_NaN(), 1},
                                              {12.5, 12.5}}) {
    canvas.SetFontSize(asked);
    EXPECT_DOUBLE_EQ(canvas.FontSize(), used) << asked;
  }
}

TEST(ReportCanvas, LinesUseThePenPosition) {
  TRecordingCanvas canvas;
  canvas.BeginJob();
  canvas.MoveTo(1, 2);
  canvas.LineTo(3, 2);
  canvas.LineTo(3, 5);
  const auto lines = canvas.OpsOf(Kind::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::vector<double>({lines[1].X1, lines[1].Y1, lines[1].X2, lines[1].Y2}),
            std::vector<double>({3, 2, 3, 5}));
}

// The text runs the memo prints: (x, y, text).
std::vector<std::tuple<double, double, std::string>> Printed(const TRecordingCanvas& canvas) {
  std::vector<std::tuple<double, double, std::string>> out;
  for (const TCanvasOp& op : canvas.OpsOf(Kind::Text)) out.emplace_back(op.X1, op.Y1, op.Text);
  return out;
}

TEST(MemoBuf, WrapsAtWordBoundaries) {
  struct TCase {
    const char* name;
    std::string text;
    double width;  // inches: 12 characters per inch
    std::vector<std::string> lines;
  };
  const std::vector<TCase> cases = {
      {"fits", "one two", 1, {"one two"}},
      {"exact fit", "aaaaa bbbbbb", 1, {"aaaaa bbbbbb"}},
      {"one char over", "aaaaa bbbbbbb", 1, {"aaaaa", "bbbbbbb"}},
      {"blanks at the break vanish", "aaaa    bbbbbbbbbbb", 1, {"aaaa", "bbbbbbbbbbb"}},
      {"inner blanks stay", "a  b", 1, {"a  b"}},
      {"long word cut", "abcdefghijklmnopqrstuvwxyz", 1, {"abcdefghijkl", "mnopqrstuvwx", "yz"}},
      {"long word after a word", "ab abcdefghijklmn", 1, {"ab", "abcdefghijkl", "mn"}},
      {"line ends", "a\r\nb\nc\rd", 5, {"a", "b", "c", "d"}},
      {"blank line kept, last line end dropped", "a\n\nb\n", 5, {"a", "", "b"}},
      {"tab is a space in a paragraph", "a\tb", 5, {"a b"}},
      {"utf-8 counts characters",
       "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9",
       0.34,
       {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"narrower than a character", "abc", 0.01, {"a", "b", "c"}},
  };
  for (const TCase& c : cases) {
    TRecordingCanvas canvas;
    canvas.BeginJob();
    canvas.SetYPos(1);
    TMemoBuf memo(canvas, 2, 2 + c.width);
    memo.Append(c.text);
    EXPECT_EQ(memo.LinesLeft(), c.lines.size()) << c.name;
    EXPECT_NEAR(memo.HeightLeft(), static_cast<double>(c.lines.size()) * kLine, kEps) << c.name;
    memo.PrintHeight(memo.HeightLeft());
    // Each line at the start x, one line height apart; an empty line prints nothing.
    std::vector<std::string> printed(c.lines.size());
    for (const auto& [x, y, text] : Printed(canvas)) {
      EXPECT_DOUBLE_EQ(x, 2) << c.name;
      const double line = (y - 1) / kLine;
      ASSERT_NEAR(line, std::round(line), 1e-9) << c.name;
      ASSERT_LT(std::lround(line), static_cast<long>(c.lines.size())) << c.name;
      printed[static_cast<std::size_t>(std::lround(line))] = text;
    }
    EXPECT_EQ(printed, c.lines) << c.name;
    EXPECT_NEAR(canvas.YPos(), 1 + static_cast<double>(c.lines.size()) * kLine, 1e-9) << c.name;
  }
}

TEST(MemoBuf, JustificationPlacesEachLine) {
  for (auto [justify, x] : std::vector<std::pair<TJustify, double>>{
           {TJustify::Left, 1}, {TJustify::Center, 1 + (2 - 0.25) / 2}, {TJustify::Right, 3 - 0.25}}) {
    TRecordingCanvas canvas;
    canvas.BeginJob();
    TMemoBuf memo(canvas, 1, 3, justify);
    memo.Append("abc");
    memo.PrintHeight(1);
    ASSERT_EQ(Printed(canvas).size(), 1u);
    EXPECT_NEAR(std::get<0>(Printed(canvas)[0]), x, kEps);
  }
}

TEST(MemoBuf, TabsExpandToHalfInchStops) {
  TRecordingCanvas canvas;
  canvas.BeginJob();
  TMemoBuf memo(canvas, 1, 4, TJustify::Left, true);
  memo.Append("ab\tc\t\td\tefghijklmnopqrstuvwxyz");
  memo.PrintHeight(10);
  const auto runs = Printed(canvas);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(std::get<2>(runs[0]), "ab");
  EXPECT_NEAR(std::get<0>(runs[1]), 1.5, kEps);  // "c" on the first stop
  EXPECT_NEAR(std::get<0>(runs[2]), 2.5, kEps);  // two tabs: past 2.0 to 2.5
  EXPECT_NEAR(std::get<0>(runs[3]), 1, kEps);    // the long word does not fit after 3.0: next line
  EXPECT_EQ(std::get<2>(runs[3]), "efghijklmnopqrstuvwxyz");
  EXPECT_NEAR(std::get<1>(runs[3]), std::get<1>(runs[0]) + kLine, kEps);
}

TEST(MemoBuf, PrintHeightPrintsTheLinesThatFit) {
  struct TCase {
    double height;
    std::size_t printed;
  };
  // 10 lines of 1/6 inch.
  for (const TCase& c : std::vector<TCase>{{3 * kLine, 3},
                                           {3 * kLine - 1e-6, 3},  // the 0.00001 rule
                                           {3 * kLine - 1e-3, 2},
                                           {kLine * 0.99, 10},  // not even one line: all of them
                                           {0, 10},
                                           {-1, 10},
                                           {100, 10}}) {
    TRecordingCanvas canvas;
    canvas.BeginJob();
    canvas.SetYPos(1);
    TMemoBuf memo(canvas, 0.5, 8);
    memo.Append(testing_support::NumberedLines(10));
    memo.PrintHeight(c.height);
    EXPECT_EQ(Printed(canvas).size(), c.printed) << c.height;
    EXPECT_EQ(memo.LinesLeft(), 10 - c.printed) << c.height;
    EXPECT_NEAR(canvas.YPos(), 1 + static_cast<double>(c.printed) * kLine, 1e-9) << c.height;
  }
}

TEST(MemoBuf, EndNotBeyondStartStopsTheJob) {
  TRecordingCanvas canvas;
  canvas.BeginJob();
  TMemoBuf memo(canvas, 5, 5);
  EXPECT_DOUBLE_EQ(memo.HeightLeft(), 0);  // no text: nothing to wrap
  memo.Append("x");
  EXPECT_THROW(memo.HeightLeft(), EDrovaneError);
  TMemoBuf backwards(canvas, 5, 4);
  backwards.Append("x");
  EXPECT_THROW(backwards.PrintHeight(1), EDrovaneError);
}

TEST(ReportText, BytesBecomeUtf8) {
  struct TCase {
    std::string bytes, utf8;
  };
  for (const TCase& c : std::vector<TCase>{
           {"caf\xE9", "caf\xC3\xA9"},      // Windows-1252, as a movie's markup arrives
           {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 stays
           {"\x80 \xE9\xC3\xA9", "\xE2\x82\xAC \xC3\xA9\xC3\xA9"},  // both in one text
           {"\xC3", "\xC3\x83"},                                    // a cut sequence is Windows-1252
           {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},        // no surrogates through UTF-8
           {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                // four bytes
           {std::string("a\0b\x01\tc", 6), "a b \tc"},              // control characters become spaces
       })
    EXPECT_EQ(ReportTextToUtf8(c.bytes), c.utf8) << c.bytes;
}

TEST(ReportText, DoubleByteCharactersOfTheCodePageStayWhole) {
  // A Japanese learner's markup arrives in 932: "日本" is 0x93 0xFA 0x96 0x7B.
  CodePageOverride japanese(932);
  EXPECT_EQ(ReportTextToUtf8("\x93\xFA\x96\x7B!"), "日本!");
  EXPECT_EQ(ReportTextToUtf8("\x93\"<"), "\xEF\xBF\xBD\"<");  // a lead byte without its trail byte
  EXPECT_EQ(ReportTextToUtf8("\xE6\x97\xA5"), "日");          // UTF-8 still reads as UTF-8
}

TEST(DecimalNumbers, ReadWithTheUsersSeparator) {
  struct TCase {
    const char* text;
    char separator;
    std::optional<double> value;
  };
  for (const TCase& c : std::vector<TCase>{{"12", '.', 12},
                                           {" 12.5 ", '.', 12.5},
                                           {"-36", '.', -36},
                                           {"+.5", '.', 0.5},
                                           {"5.", '.', 5},
                                           {"1E3", '.', 1000},
                                           {"2.5e-1", '.', 0.25},
                                           {"12,5", ',', 12.5},
                                           {"12.5", ',', std::nullopt},
                                           {"12,5", '.', std::nullopt},
                                           {"", '.', std::nullopt},
                                           {".", '.', std::nullopt},
                                           {"1e", '.', std::nullopt},
                                           {"abc", '.', std::nullopt},
                                           {"0x10", '.', std::nullopt},
                                           {"1e400", '.', std::nullopt},
                                           {"nan", '.', std::nullopt},
                                           {"12pt", '.', std::nullopt}})
    EXPECT_EQ(TryStrToFloat(c.text, c.separator), c.value) << c.text;
  EXPECT_THROW(StrToFloat("abc", '.'), EConvertError);
}

}  // namespace
}  // namespace drovane
