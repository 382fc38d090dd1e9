// Paragraphs flowing across pages, and rules.
#include <gtest/gtest.h>

#include "support/report_job.h"

namespace drovane {
namespace {

using namespace testing_support;

TEST(PCText, HundredLinesWithFourInchesLeftContinueOnTheNextPage) {
  // 24 quarter inches bring the position to 6.5: 4 inches above the bottom margin.
  const TJob job = RunReport("<r>" + QuarterInches(24) + "<p>" + Cdata(NumberedLines(100)) + "</p></r>");
  std::vector<TCanvasOp> lines;
  for (const TCanvasOp& op : job.Texts())
    if (op.FontSize == 10) lines.push_back(op);
  ASSERT_EQ(lines.size(), 100u);
  // 4 / (1/6) = 24 lines on page 1, from 6.5 down.
  EXPECT_DOUBLE_EQ(lines[0].Y1, 6.5);
  EXPECT_EQ(lines[23].Page, 1);
  EXPECT_NEAR(lines[23].Y1, 6.5 + 23 * kLine, 1e-9);
  // Then 59 lines on page 2 from its first line, and the rest on page 3.
  EXPECT_EQ(lines[24].Page, 2);
  EXPECT_EQ(lines[24].Text, "line 25");
  EXPECT_NEAR(lines[24].Y1, kTopOfLaterPage, 1e-9);
  EXPECT_EQ(lines[82].Page, 2);
  EXPECT_EQ(lines[83].Page, 3);
  EXPECT_NEAR(lines[83].Y1, kTopOfLaterPage, 1e-9);
  EXPECT_EQ(job.Pages(), 3);
}

TEST(PCText, HalfAnInchOrLessLeftDoesNotStartAParagraph) {
  struct TCase {
    double bottom_margin;  // the position is at 10.0 on 11-inch paper
    int lines_on_page_one;
  };
  for (const TCase& c : std::vector<TCase>{{0.5, 0}, {0.49, 3}}) {
    TJobOptions options;
    options.Bottom = c.bottom_margin;
    const TJob job =
        RunReport("<r>" + QuarterInches(38) + "<p>" + Cdata(NumberedLines(5)) + "</p></r>", options);
    int page_one = 0;
    for (const TCanvasOp& op : job.Texts())
      if (op.FontSize == 10) {
        page_one += op.Page == 1;
        if (op.Text == "line 1") {
          EXPECT_DOUBLE_EQ(op.Y1, c.lines_on_page_one ? 10.0 : kTopOfLaterPage);
        }
      }
    EXPECT_EQ(page_one, c.lines_on_page_one) << c.bottom_margin;
    EXPECT_EQ(job.Pages(), 2);
  }
}

TEST(PCText, FontSizeHoldsForItsParagraphOnly) {
  const TJob job = RunReport("<r><p fontsize=\"24\">big</p><p>small</p><p fontsize=\"8\">tiny</p></r>");
  const auto texts = job.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_DOUBLE_EQ(texts[0].FontSize, 24);
  EXPECT_DOUBLE_EQ(texts[1].FontSize, 10);
  EXPECT_NEAR(texts[1].Y1, 0.5 + 24.0 / 60, kEps);  // one 24-point line below
  EXPECT_DOUBLE_EQ(texts[2].FontSize, 8);
  EXPECT_NEAR(texts[2].Y1, 0.5 + 24.0 / 60 + kLine, kEps);
}

TEST(PCText, IndentAndAlignment) {
  const std::string words =
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp "
      "qqqq rrrr";  // 18 words of 4: 89 characters, one line of 7.5 inches
  struct TCase {
    const char* name;
    std::string attributes;
    std::vector<double> line_x;  // each wrapped line's left end
  };
  const double first = 89.0 / 12;  // the whole text on one line at full width
  for (const TCase& c : std::vector<TCase>{
           {"no indent", "", {0.5}},
           // 7 inches hold 84 characters: 17 words (84), then one.
           {"indent 36", " indent=\"36\"", {1.0, 1.0}},
           {"indent -36", " indent=\"-36\"", {0.0}},
           {"center", " align=\"center\"", {0.5 + (7.5 - first) / 2}},
           {"right", " align=\"right\"", {8.0 - first}},
           {"CENTER is left", " align=\"CENTER\"", {0.5}},
           {"other value is left", " align=\"justify\"", {0.5}},
           {"right with indent", " indent=\"36\" align=\"right\"", {8.0 - 84.0 / 12, 8.0 - 4.0 / 12}},
       }) {
    const TJob job = RunReport("<r><p" + c.attributes + ">" + words + "</p></r>");
    std::vector<double> xs;
    for (const TCanvasOp& op : job.Texts()) xs.push_back(op.X1);
    ASSERT_EQ(xs.size(), c.line_x.size()) << c.name;
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.line_x[i], 1e-9) << c.name;
  }
}

TEST(PCText, EmptyParagraphMovesNothingButResetsTheFont) {
  const TJob job = RunReport("<r><p fontsize=\"30\"></p><p>a</p></r>");
  EXPECT_DOUBLE_EQ(job.Texts().at(0).Y1, 0.5);
  EXPECT_DOUBLE_EQ(job.Texts().at(0).FontSize, 10);
}

TEST(PCText, HugeFontSizePrintsAllLinesAtOnce) {
  // 1000 points at most: a line is taller than the page, so the memo prints
  // everything where it stands and the paragraph runs past the bottom.
  const TJob job = RunReport("<r><p fontsize=\"1e9\">" + Cdata("a\nb\nc") + "</p><p>after</p></r>");
  const auto texts = job.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2].Page, 1);
  EXPECT_NEAR(texts[2].Y1, 0.5 + 2 * 1000.0 / 60, 1e-9);
  EXPECT_GT(texts[3].Page, 1);
}

TEST(PCText, PagesWithoutRoomDoNotMultiply) {
  // Margins that leave under half an inch on every page: the paragraph goes
  // to one new page and prints there, past the bottom margin.
  TJobOptions options;
  options.Top = 5, options.Bottom = 5.7;
  const TJob job = RunReport("<r><p>" + Cdata(NumberedLines(20)) + "</p></r>", options);
  EXPECT_EQ(job.Pages(), 2);
  EXPECT_EQ(job.Texts().size(), 20u);
}

TEST(PCText, IndentPastTheRightMarginStopsTheJob) {
  EXPECT_THROW(RunReport("<r><p indent=\"1000\">a</p></r>"), EDrovaneError);
}

TEST(PCHr, WidthAndAlignment) {
  struct TCase {
    const char* name;
    std::string attributes;
    double x1, x2;
  };
  for (const TCase& c : std::vector<TCase>{
           {"full width", "", 0.5, 8.0},
           {"align without width is full width", " align=\"right\"", 0.5, 8.0},
           {"width 50 centred", " width=\"50\"", 2.375, 6.125},
           {"width -50 is the same", " width=\"-50\"", 2.375, 6.125},
           {"width 250 is full width", " width=\"250\"", 0.5, 8.0},
           {"width 50 right", " width=\"50\" align=\"right\"", 4.25, 8.0},
           {"width 50 left", " width=\"50\" align=\"left\"", 0.5, 4.25},
           {"width 50 RIGHT is centred", " width=\"50\" align=\"RIGHT\"", 2.375, 6.125},
           {"width 0", " width=\"0\"", 4.25, 4.25},
       }) {
    const TJob job = RunReport("<r><hr" + c.attributes + "/></r>");
    ASSERT_EQ(job.Lines().size(), 1u) << c.name;
    const TCanvasOp rule = job.Lines()[0];
    EXPECT_NEAR(rule.X1, c.x1, kEps) << c.name;
    EXPECT_NEAR(rule.X2, c.x2, kEps) << c.name;
    EXPECT_DOUBLE_EQ(rule.Y1, 0.5) << c.name;  // on the baseline of the current line
    EXPECT_DOUBLE_EQ(rule.Y2, 0.5) << c.name;
  }
}

TEST(PCHr, TwoRulesAreOneLineApartAndTextFollowsOnTheNextLine) {
  const TJob job = RunReport("<r><hr/><hr/><p>a</p></r>");
  ASSERT_EQ(job.Lines().size(), 2u);
  EXPECT_NEAR(job.Lines()[1].Y1 - job.Lines()[0].Y1, kLine, kEps);
  EXPECT_NEAR(job.Texts().at(0).Y1, 0.5 + 2 * kLine, kEps);
}

}  // namespace
}  // namespace drovane
