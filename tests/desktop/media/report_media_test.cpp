// Movie frames and formulas in printed reports: the PDF rendered back
// (pdftoppm) shows the movie's colours and the formulas' ink where the layout
// puts them, and a movie that cannot be shown leaves the same layout blank.
#include <fstream>
#include <sstream>

#include "media_fixture.h"
#include "support/test_movies.h"

namespace drovane::testing_support {
namespace {

constexpr double kMargin = 0.5, kLine = 1.0 / 6, kInset = 4.0 / 72;
constexpr double kFormulaWidth = 200.0 / 96, kFormulaHeight = 100.0 / 96;

std::string MathmlFixture(const std::string& name) {
  std::ifstream in(std::string(DROVANE_FIXTURES) + "/mathml/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pixels of the box (inches) that are not white.
int NotWhite(const TRaster& page, double x0, double y0, double x1, double y1) {
  int count = 0;
  for (double y = y0; y < y1; y += 1.0 / 72)
    for (double x = x0; x < x1; x += 1.0 / 72) count += !ColourNear(page.At(x, y), kWhite, 8);
  return count;
}

// The standard picture's quarters, for a picture at (x, y) of w by h inches.
void ExpectStandardPicture(const TRaster& page, double x, double y, double w, double h,
                           const std::string& what) {
  EXPECT_TRUE(ColourNear(page.At(x + w / 4, y + h / 4), kRed))
      << what << std::hex << page.At(x + w / 4, y + h / 4);
  EXPECT_TRUE(ColourNear(page.At(x + 3 * w / 4, y + 3 * h / 4), kBlue)) << what;
  EXPECT_TRUE(ColourNear(page.At(x + 3 * w / 4, y + h / 4), kWhite)) << what;
  EXPECT_TRUE(ColourNear(page.At(x + w / 4, y + 3 * h / 4), kWhite)) << what;
}

TEST_F(MediaTest, AReportPrintsTheFirstFrameOfItsMovieAndABlankPictureForAMissingOne) {
  const std::string movie = AddFile("SCO_0001/picture.swf", StandardPictureMovie());
  const std::string markup = "<r><img src=\"" + movie + "\" width=\"384\" height=\"288\"/><p>after</p></r>";
  const std::string shown = Print(markup, "shown.pdf");
  const TRaster page = FirstPage(shown, "report_movie.png");
  ExpectStandardPicture(page, kMargin, kMargin, 4, 3, "img");
  EXPECT_EQ(NotWhite(page, 4.6, kMargin, 8, 3.5), 0);  // nothing right of the picture

  const std::string missing = Print(Replaced(markup, "picture.swf", "missing.swf"), "missing.pdf");
  const TRaster blank = FirstPage(missing, "report_missing_movie.png");
  EXPECT_EQ(NotWhite(blank, kMargin, kMargin, kMargin + 4, kMargin + 3), 0);
  EXPECT_GT(AfterTop(shown), kMargin + 3);  // below the picture
  EXPECT_DOUBLE_EQ(AfterTop(shown), AfterTop(missing));
}

TEST_F(MediaTest, TwoFormulasPrintOneUnderTheOtherWithInkInEach) {
  const std::string pdf =
      Print("<r><mathml>" + MathmlFixture("CSS_mrow_mrow-02.mml") + "</mathml><mathml>" +
            MathmlFixture("TablesAndMatrices_mtable_rowalign-1.mml") + "</mathml><p>end</p></r>");
  const TRaster page = FirstPage(pdf, "report_formulas.png");
  const double top = kMargin, second = top + kFormulaHeight + kLine;
  EXPECT_GT(InkIn(page, kMargin, top, kMargin + kFormulaWidth, top + kFormulaHeight), 5);
  EXPECT_GT(InkIn(page, kMargin, second, kMargin + kFormulaWidth, second + kFormulaHeight), 5);
  // Nothing between them, nor right of them.
  EXPECT_EQ(InkIn(page, 0, top + kFormulaHeight + 0.02, 8.5, second - 0.02), 0);
  EXPECT_EQ(InkIn(page, kMargin + kFormulaWidth + 0.02, top, 8.5, second + kFormulaHeight), 0);
}

TEST_F(MediaTest, AFormulaWithAnAmpersandAndQuotationMarksPrints) {
  const std::string pdf = Print("<r><mathml><math><mtext>a &amp; \"b\"</mtext></math></mathml></r>");
  const TRaster page = FirstPage(pdf, "report_formula_quotes.png");
  EXPECT_GT(InkIn(page, kMargin, kMargin, kMargin + kFormulaWidth, kMargin + kFormulaHeight), 5);
  ASSERT_NE(renderer_->Control(), nullptr);  // the job's control stays until the main loop idles
  EXPECT_EQ(FormulaText(*renderer_->Control()), "a & \"b\"");
}

TEST_F(MediaTest, ATableCellShowsItsMovieAndABlankPictureForAMissingOne) {
  const std::string movie = AddFile("SCO_0002/cell.swf", StandardPictureMovie());
  const std::string cell =
      "<td width=\"216\" border=\"1\"><img src=\"%\" width=\"192\" height=\"144\"/></td>";
  const std::string pdf =
      Print("<r><table><tr>" + Replaced(cell, "%", movie) +
            Replaced(cell, "%", course_ / "SCO_0002/none.swf") + "</tr></table><p>after</p></r>");
  const TRaster page = FirstPage(pdf, "report_table.png");
  ExpectStandardPicture(page, kMargin + kInset, kMargin + kInset, 2, 1.5, "cell");
  const double second = kMargin + 3 + kInset;
  EXPECT_EQ(NotWhite(page, second + 0.05, kMargin + kInset + 0.05, second + 1.95, kMargin + kInset + 1.45),
            0);
  // The row is as high as the pictures with their insets; the next line stands on its bottom edge.
  const TPdfText after_text = ReadPdfText(pdf);
  const TPdfWord* after = after_text.Find("after");
  ASSERT_TRUE(after);
  EXPECT_NEAR(Baseline(*after), kMargin + 1.5 + 2 * kInset, 0.02);
}

}  // namespace
}  // namespace drovane::testing_support
