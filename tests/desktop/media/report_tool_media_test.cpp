// drovane_report draws movie frames and formulas when it has a display, and
// prints them blank, in the same layout, when it has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_pixels.h"
#include "support/temp_dir.h"
#include "support/test_movies.h"

namespace drovane::testing_support {
namespace {

constexpr double kMargin = 0.5;

struct TRun {
  int Status = -1;
  std::string Errors;
};

TRun RunTool(const std::string& arguments, const std::string& environment = "") {
  TempDir scratch;
  TRun run;
  CommandOutput(environment + " " + Quoted(DROVANE_REPORT_TOOL) + " " + arguments + " 2> " +
                    Quoted(scratch / "err.txt"),
                &run.Status);
  run.Errors = ReadFile(scratch / "err.txt");
  return run;
}

class ReportToolMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(course_ / "movies/picture.swf", StandardPictureMovie());
    WriteFile(other_ / "elsewhere.swf", StandardPictureMovie());
    WriteFile(course_ / "report.xml",
              "<r><img src=\"movies/picture.swf\" width=\"192\" height=\"144\"/>"
              "<img src=\"" +
                  other_ / "elsewhere.swf" +
                  "\" width=\"192\" height=\"144\"/>"
                  "<mathml><math><mfrac><mi>a</mi><mi>b</mi></mfrac></math></mathml><p>after</p></r>");
  }

  // The pictures' boxes, one under the other: the movie, the other movie, the formula.
  static constexpr double kMovieTop = kMargin, kOtherTop = kMovieTop + 1.5 + 1.0 / 6,
                          kFormulaTop = kOtherTop + 1.5 + 1.0 / 6;

  TempDir course_, other_, out_;
};

TEST_F(ReportToolMedia, WithADisplayMoviesOfTheCourseAndFormulasAreDrawn) {
  const std::string pdf = out_ / "report.pdf";
  const TRun run = RunTool(Quoted(course_ / "report.xml") + " -o " + Quoted(pdf));
  ASSERT_EQ(run.Status, 3) << run.Errors;  // written, with the movie outside the course blank
  const TRaster page = FirstPage(pdf, "tool_report.png");
  EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kMovieTop + 0.375), kRed));
  EXPECT_TRUE(ColourNear(page.At(kMargin + 1.5, kMovieTop + 1.125), kBlue));
  // Outside the markup file's folder: not shown, and said so.
  EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kOtherTop + 0.375), kWhite));
  EXPECT_NE(run.Errors.find("elsewhere.swf"), std::string::npos) << run.Errors;
  EXPECT_GT(InkIn(page, kMargin, kFormulaTop, kMargin + 2.08, kFormulaTop + 1.04), 5);

  // --course names a folder that holds both.
  const std::string both = out_ / "both.pdf";
  const std::string parent = course_.path().substr(0, course_.path().rfind('/'));
  ASSERT_EQ(
      RunTool(Quoted(course_ / "report.xml") + " -o " + Quoted(both) + " --course " + Quoted(parent)).Status,
      0);
  const TRaster wide = FirstPage(both, "tool_report_course.png");
  EXPECT_TRUE(ColourNear(wide.At(kMargin + 0.5, kOtherTop + 0.375), kRed));
}

TEST_F(ReportToolMedia, AMovieTheRuntimeFailsOnPrintsBlankAndTheOthersAreDrawn) {
  // The panic may come only after the movie's wait is over on a loaded
  // machine: the movie is then named as not drawn; either way it is blank.
  struct TCase {
    std::string name, movie;
    bool fails;
  };
  for (const TCase& c :
       std::vector<TCase>{{"panic", PanicMovie(), true}, {"browse", FileBrowseMovie(), false}}) {
    WriteFile(course_ / ("movies/" + c.name + ".swf"), c.movie);
    // The movie with the file prompt comes first: the prompt of the job's
    // first movie lay over every later picture.
    const std::string good = "<img src=\"movies/picture.swf\" width=\"192\" height=\"144\"/>";
    const std::string failing = "<img src=\"movies/" + c.name + ".swf\" width=\"192\" height=\"144\"/>";
    WriteFile(course_ / (c.name + ".xml"),
              "<r>" + (c.fails ? good + failing : failing + good) + good + "</r>");
    const std::string pdf = out_ / (c.name + ".pdf");
    const TRun run = RunTool(Quoted(course_ / (c.name + ".xml")) + " -o " + Quoted(pdf));
    const TRaster page = FirstPage(pdf, "tool_report_" + c.name + ".png");
    // The good movie drawn around the failing one, which is blank (the file
    // prompt's movie shows its own picture, without the prompt).
    EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kMovieTop + 0.375), kRed)) << c.name;
    EXPECT_TRUE(ColourNear(page.At(kMargin + 1.5, kMovieTop + 1.125), kBlue)) << c.name;
    EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kFormulaTop + 0.375), kRed)) << c.name;
    EXPECT_TRUE(ColourNear(page.At(kMargin + 1.5, kFormulaTop + 1.125), kBlue)) << c.name;
    if (c.fails) {
      EXPECT_EQ(run.Status, 3) << run.Errors;
      EXPECT_NE(run.Errors.find(c.name + ".swf"), std::string::npos) << run.Errors;
      EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kOtherTop + 0.375), kWhite)) << c.name;
      EXPECT_TRUE(ColourNear(page.At(kMargin + 1.5, kOtherTop + 1.125), kWhite)) << c.name;
    } else {
      EXPECT_EQ(run.Status, 0) << run.Errors;
      EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kOtherTop + 0.375), kRed)) << c.name;
      EXPECT_TRUE(ColourNear(page.At(kMargin + 1.5, kOtherTop + 1.125), kBlue)) << c.name;
    }
  }
}

TEST_F(ReportToolMedia, WithoutADisplayTheyPrintBlankInTheSameLayout) {
  const std::string shown = out_ / "shown.pdf", blank = out_ / "blank.pdf";
  ASSERT_EQ(RunTool(Quoted(course_ / "report.xml") + " -o " + Quoted(shown)).Status,
            3);  // elsewhere.swf blank
  const TRun run =
      RunTool(Quoted(course_ / "report.xml") + " -o " + Quoted(blank), "env -u DISPLAY -u WAYLAND_DISPLAY");
  ASSERT_EQ(run.Status, 0) << run.Errors;
  EXPECT_NE(run.Errors.find("no display"), std::string::npos) << run.Errors;
  const TRaster page = FirstPage(blank, "tool_report_no_display.png");
  EXPECT_TRUE(ColourNear(page.At(kMargin + 0.5, kMovieTop + 0.375), kWhite));
  EXPECT_EQ(InkIn(page, kMargin, kFormulaTop, kMargin + 2.08, kFormulaTop + 1.04), 0);
  EXPECT_GT(AfterTop(shown), kFormulaTop + 1.04);
  EXPECT_DOUBLE_EQ(AfterTop(shown), AfterTop(blank));
}

TEST(ReportTool, HelpSaysWhatADisplayChanges) {
  int status = -1;
  const std::string help = CommandOutput(Quoted(DROVANE_REPORT_TOOL) + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("when a display is available"), std::string::npos) << help;
  EXPECT_NE(help.find("Without a display they\nprint as blank areas of their size"), std::string::npos)
      << help;
  EXPECT_NE(help.find("--course FOLDER"), std::string::npos) << help;
}

}  // namespace
}  // namespace drovane::testing_support
