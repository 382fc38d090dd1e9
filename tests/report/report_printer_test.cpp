// The walk of the markup, pages, and how a job ends.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/report_job.h"
#include "system/codepage/codepage.h"
#include "system/locale/locale_clock.h"

namespace drovane {
namespace {

using namespace testing_support;

std::vector<std::string> TextsOf(const TJob& job) {
  std::vector<std::string> out;
  for (const TCanvasOp& op : job.Texts()) out.push_back(op.Text);
  return out;
}

TEST(ReportPrinter, WalkDispatchesLeavesAndBlocksAndDescendsIntoWrappers) {
  struct TCase {
    const char* name;
    std::string body;  // inside the root
    std::vector<std::string> printed;
  };
  const std::vector<TCase> cases = {
      {"paragraphs", "<p>a</p><p>b</p>", {"a", "b"}},
      {"wrapper with one child is a leaf and prints nothing", "<div><p>a</p></div><p>b</p>", {"b"}},
      {"wrapper with two children is walked", "<div><p>a</p><p>b</p></div>", {"a", "b"}},
      {"nested wrappers", "<x><y><p>a</p><p>b</p></y><p>c</p></x>", {"a", "b", "c"}},
      {"p with two CDATA sections is a container", "<p><![CDATA[a]]><![CDATA[b]]></p><p>c</p>", {"c"}},
      {"p with its text in CDATA", "<p><![CDATA[a & b]]></p>", {"a & b"}},
      {"names compare exactly", "<P>a</P><Br/><p>b</p>", {"b"}},
      {"TABLE is a block: neither printed nor descended into",
       "<TABLE><tr><td><![CDATA[x]]></td></tr><tr><td><![CDATA[y]]></td></tr></TABLE><p>b</p>",
       {"b"}},
      {"Table with paragraphs inside prints nothing", "<Table><p>a</p><p>b</p></Table>", {}},
      {"unknown leaf prints nothing", "<note>a</note>", {}},
      {"comments and text runs print nothing", "<!-- c --><p>a</p>", {"a"}},
  };
  for (const TCase& c : cases) {
    const TJob job = RunReport("<report>" + c.body + "</report>");
    EXPECT_EQ(TextsOf(job), c.printed) << c.name;
  }
}

TEST(ReportPrinter, FirstBaselineOnTheTopMarginThenLineByLine) {
  const TJob job = RunReport("<r><p>a</p><br/><p>b</p><pg/><p>c</p></r>");
  const auto texts = job.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_DOUBLE_EQ(texts[0].X1, 0.5);
  EXPECT_DOUBLE_EQ(texts[0].Y1, 0.5);
  EXPECT_NEAR(texts[1].Y1, 0.5 + 2 * kLine, kEps);  // "br" adds one line
  EXPECT_EQ(texts[2].Page, 2);
  EXPECT_NEAR(texts[2].Y1, kTopOfLaterPage, kEps);
}

TEST(ReportPrinter, PagesOfBlankRootsAndBreaks) {
  struct TCase {
    const char* name;
    std::string markup;
    int pages;
    std::vector<int> text_pages;
  };
  for (const TCase& c : std::vector<TCase>{
           {"root without children: one blank page", "<report/>", 1, {}},
           {"root of text only", "<report>hello</report>", 1, {}},
           {"pg first: blank first page", "<r><pg/><p>a</p><p>b</p></r>", 2, {2, 2}},
           {"two pg: a blank page between", "<r><p>a</p><pg/><pg/><p>b</p></r>", 3, {1, 3}},
           {"br is only a line", "<r><br/><br/></r>", 1, {}},
       }) {
    const TJob job = RunReport(c.markup);
    EXPECT_EQ(job.Pages(), c.pages) << c.name;
    std::vector<int> pages;
    for (const TCanvasOp& op : job.Texts()) pages.push_back(op.Page);
    EXPECT_EQ(pages, c.text_pages) << c.name;
  }
}

TEST(ReportPrinter, EmptyTextRunsNoJob) {
  TRecordingReportSystem system;
  TReportPrinter printer;
  printer.SetReportSystem(&system);
  printer.Execute();
  EXPECT_EQ(system.JobCount(), 0);
}

TEST(ReportPrinter, MalformedMarkupFailsBeforeTheJob) {
  TRecordingReportSystem system;
  TReportPrinter printer;
  printer.SetDocumentText("<r><p>a</r>");
  printer.SetReportSystem(&system);
  EXPECT_THROW(printer.Execute(), EXmlParseError);
  EXPECT_EQ(system.JobCount(), 0);
}

TEST(ReportPrinter, AttributeThatIsNotANumberStopsTheJobNamingElementAndAttribute) {
  struct TCase {
    std::string body;
    std::string element, attribute;
  };
  for (const TCase& c : std::vector<TCase>{
           {"<p fontsize=\"big\">a</p>", "p", "fontsize"},
           {"<p indent=\"1,5\">a</p>", "p", "indent"},
           {"<hr width=\"half\"/>", "hr", "width"},
           {"<img src=\"x.jpg\" width=\"1O\" height=\"10\"/>", "img", "width"},
           {"<img src=\"x.jpg\" proportional=\"yes\"/>", "img", "proportional"},
           {"<table><tr><td width=\"wide\"/></tr></table>", "td", "width"},
           {"<table><tr><td rowspan=\"1.5\"/></tr></table>", "td", "rowspan"},
           {"<table><tr><td><img src=\"x.jpg\" width=\"9.5\" height=\"9\"/></td></tr></table>", "img",
            "width"},
       }) {
    try {
      RunReport("<r>" + c.body + "</r>");
      ADD_FAILURE() << c.body << " printed";
    } catch (const EConvertError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"" + c.element + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("\"" + c.attribute + "\""), std::string::npos) << message;
    }
  }
}

TEST(ReportPrinter, DecimalNumbersUseTheUsersSeparator) {
  const LocaleOverride comma(std::nullopt, std::nullopt, ',');
  const TJob job = RunReport("<r><p fontsize=\"12,5\">a</p></r>");
  EXPECT_DOUBLE_EQ(job.Texts().at(0).FontSize, 12.5);
  EXPECT_THROW(RunReport("<r><p fontsize=\"12.5\">a</p></r>"), EConvertError);
}

TEST(ReportPrinter, AccentedTextPrintsRightFromEitherEncoding) {
  const std::string e_acute = "\xC3\xA9";
  struct TCase {
    const char* name;
    std::string markup;
  };
  for (const TCase& c : std::vector<TCase>{
           // A movie's wide markup narrowed to the ANSI code page, as the player hands it over.
           {"movie", NarrowAnsi(u"<r><p>\u00e9t\u00e9</p><p><![CDATA[\u00e9t\u00e9]]></p></r>")},
           {"UTF-8 file", "<r><p>" + e_acute + "t" + e_acute + "</p><p><![CDATA[" + e_acute + "t" + e_acute +
                              "]]></p></r>"},
           {"character references", "<r><p>&#233;t&#xE9;</p><p>&#233;t&#233;</p></r>"},
       }) {
    const TJob job = RunReport(c.markup);
    EXPECT_EQ(TextsOf(job), std::vector<std::string>(2, e_acute + "t" + e_acute)) << c.name;
  }
}

TEST(ReportPrinter, MarginsComeInTheOrderRightTopLeftBottom) {
  TJobOptions options;
  options.Paper = {8.27, 11.69};
  options.Right = 0.25, options.Top = 1, options.Left = 0.75, options.Bottom = 2;
  const TJob job =
      RunReport("<r><p>a</p><hr/><p fontsize=\"15\">" + Cdata(NumberedLines(40)) + "</p></r>", options);
  const auto texts = job.Texts();
  EXPECT_DOUBLE_EQ(texts.at(0).X1, 0.75);
  EXPECT_DOUBLE_EQ(texts.at(0).Y1, 1);
  const auto rule = job.Lines().at(0);
  EXPECT_DOUBLE_EQ(rule.X1, 0.75);
  EXPECT_DOUBLE_EQ(rule.X2, 8.27 - 0.25);
  // 15-point lines from 1 + 2/6: the page ends 2 inches above the paper's edge.
  int on_first_page = 0;
  for (const TCanvasOp& op : texts) on_first_page += op.Page == 1 && op.FontSize == 15;
  EXPECT_EQ(on_first_page, static_cast<int>((11.69 - 2 - (1 + 2 * kLine)) / 0.25 + 0.00001));
}

}  // namespace
}  // namespace drovane
