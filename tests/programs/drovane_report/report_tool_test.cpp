// The drovane_report command: the same job as the player, from a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/pdf_words.h"

namespace drovane {
namespace {

using namespace testing_support;

// Runs the report command as a child process and checks its exit status, its messages and the PDF
// it writes. Tool hands over one string of shell arguments and gathers status and output in a
// TRun; the tests then read the PDF back as words, as page pixels or through pdfinfo. Wrong usage
// is expected to give 2, and input that cannot be turned into a report 1 with no file written.
struct TRun {
  int status = -1;
  std::string output;  // standard output and error
};

// The arguments are shell text, so one string can hold several options; callers must quote paths
// themselves.
TRun Tool(const std::string& arguments) {
  TRun run;
  run.output = CommandOutput(Quoted(DROVANE_REPORT_TOOL) + " " + arguments + " 2>&1", &run.status);
  return run;
}

TEST(ReportTool, HelpVersionAndUsageErrors) {
  const TRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("blank"), std::string::npos);  // movie frames and formulas
  EXPECT_NE(help.output.find("--paper"), std::string::npos);
  EXPECT_EQ(Tool("--version").status, 0);
  // The status must be 2, not the 1 given for unreadable input, so the command line is judged
  // before in.xml is read. The margins are in inches: 5 on both sides take 10, more than the width
  // of an A4 or Letter page.
  for (const char* arguments :
       {"", "in.xml", "-o out.pdf", "in.xml -o", "in.xml -o x.pdf --paper b7", "in.xml -o x.pdf --margins -1",
        "in.xml -o x.pdf --frobnicate", "in.xml -o x.pdf --margins 5"}) {
    const TRun run = Tool(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("drovane_report: "), std::string::npos) << arguments;
  }
}

TEST(ReportTool, WritesThePdfWithPaperAndMargins) {
  TempDir dir;
  WriteFile(
      dir / "report.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>\n  <p>\xC3\xA9t\xC3\xA9 ok</p>\n</report>\n");
  const TRun run =
      Tool(Quoted(dir / "report.xml") + " -o " + Quoted(dir / "out.pdf") + " --paper a4 --margins 1");
  ASSERT_EQ(run.status, 0) << run.output;
  const TPdfText text = ReadPdfText(dir / "out.pdf");
  ASSERT_EQ(text.Pages, 1);
  ASSERT_FALSE(text.Words.empty());
  EXPECT_EQ(text.Words[0].Text, "\xC3\xA9t\xC3\xA9");
  // A margin of 1 inch is 72 points, the unit of the word boxes.
  EXPECT_NEAR(text.Words[0].XMin, 72, 0.01);
  // The first baseline lies on the top margin itself, not a line below it. Baseline is in inches,
  // so the tolerance of 0.01 point is divided by 72.
  EXPECT_NEAR(Baseline(text.Words[0]), 1.0, 0.01 / 72);
  const std::string info = CommandOutput("pdfinfo " + Quoted(dir / "out.pdf"));
  // A4 is 210 by 297 mm; 210 / 25.4 * 72 gives 595.276 points and 297 gives 841.89.
  EXPECT_NE(info.find("595.276 x 841.89"), std::string::npos) << info;
}

TEST(ReportTool, PicturePathsAreReadBesideTheMarkup) {
  TempDir dir;
  const std::string fixture = std::string(DROVANE_FIXTURES) + "/images/testorig.jpg";
  WriteFile(dir / "pics/photo.jpg", ReadFile(fixture));
  // The path is relative to the folder of report.xml, which is not the folder the command is
  // started in.
  WriteFile(dir / "report.xml", "<r><img src=\"pics/photo.jpg\"/></r>");
  ASSERT_EQ(Tool(Quoted(dir / "report.xml") + " -o " + Quoted(dir / "out.pdf")).status, 0);
  const TRaster page = RenderPage(dir / "out.pdf", 1);
  ASSERT_GT(page.Width, 0);
  // 227 by 149 pixels at the top-left margin: the photo is not white inside.
  EXPECT_NE(page.At(1.5, 1.0), 0xFFFFFFu);
  // This point lies to the right of the picture and must stay white, so a picture stretched across
  // the page would fail here.
  EXPECT_EQ(page.At(3.0, 1.0), 0xFFFFFFu);
}

TEST(ReportTool, BadInputFailsWithoutWritingAFile) {
  TempDir dir;
  WriteFile(dir / "malformed.xml", "<r><p>open</r>");
  WriteFile(dir / "number.xml", "<r><hr width=\"wide\"/></r>");
  WriteFile(dir / "empty.xml", "");
  struct TCase {
    std::string input;
    std::string message;
  };
  for (const TCase& c : std::vector<TCase>{{dir / "malformed.xml", "malformed markup"},
                                           {dir / "number.xml", "\"width\""},
                                           {dir / "empty.xml", "empty"},
                                           {dir / "missing.xml", "cannot read"},
                                           {dir.path(), "cannot read"}}) {
    // The cases share one output path. That works because each must leave it absent, so a file
    // found there comes from the case that failed.
    const TRun run = Tool(Quoted(c.input) + " -o " + Quoted(dir / "out.pdf"));
    EXPECT_EQ(run.status, 1) << c.input;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf")) << c.input;
  }
}

}  // namespace
}  // namespace drovane
