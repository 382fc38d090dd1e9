// Tables: widths, heights, edges, spans and page breaks.
#include <gtest/gtest.h>

#include <set>

#include "support/report_job.h"
#include "support/temp_dir.h"

namespace drovane {
namespace {

using namespace testing_support;

std::string Cell(const std::string& text, const std::string& attributes = "") {
  return "<td" + attributes + ">" + Cdata(text) + "</td>";
}

// One line of the recording, rounded to 1e-6 inch for comparison.
struct TSegment {
  long x1, y1, x2, y2;
  auto operator<=>(const TSegment&) const = default;
};
long Micro(double v) { return std::lround(v * 1e6); }
TSegment Segment(double x1, double y1, double x2, double y2) {
  return {Micro(x1), Micro(y1), Micro(x2), Micro(y2)};
}
std::multiset<TSegment> SegmentsOf(const TJob& job) {
  std::multiset<TSegment> out;
  for (const TCanvasOp& op : job.Lines()) out.insert(Segment(op.X1, op.Y1, op.X2, op.Y2));
  return out;
}

TEST(PCTable, CellWidthsShareWhatFixedWidthsLeave) {
  struct TCase {
    const char* name;
    std::string row;
    std::vector<double> text_x;  // left end of each cell's text
  };
  for (const TCase& c : std::vector<TCase>{
           {"thirds", Cell("a") + Cell("b") + Cell("c"), {0.5, 3.0, 5.5}},
           {"after a fixed 144-point cell",
            Cell("a", " width=\"144\"") + Cell("b") + Cell("c"),
            {0.5, 2.5, 5.25}},
           {"fixed in the middle", Cell("a") + Cell("b", " width=\"72\"") + Cell("c"), {0.5, 3.75, 4.75}},
       }) {
    const TJob job = RunReport("<r><table><tr>" + c.row + "</tr></table></r>");
    const auto texts = job.Texts();
    ASSERT_EQ(texts.size(), c.text_x.size()) << c.name;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_NEAR(texts[i].X1, c.text_x[i] + kInset, 1e-9) << c.name;
      EXPECT_NEAR(texts[i].Y1, 0.5 + 1.0 / 6, 1e-9) << c.name;  // 12 points below the cell's top
    }
  }
}

TEST(PCTable, RowsOfDifferentCellCountsLayOutIndependently) {
  const TJob job = RunReport("<r><table><tr>" + Cell("a", " border=\"1\"") + Cell("b", " border=\"1\"") +
                             "</tr><tr>" + Cell("c", " border=\"1\"") + Cell("d", " border=\"1\"") +
                             Cell("e", " border=\"1\"") + "</tr></table></r>");
  const double h = kLine + 2 * kInset;  // a row of one line
  const double y0 = 0.5, y1 = 0.5 + h;
  std::multiset<TSegment> want;
  auto box = [&](double x, double y, double w) {  // right, top, left, bottom
    want.insert(Segment(x + w, y, x + w, y + h));
    want.insert(Segment(x, y, x + w, y));
    want.insert(Segment(x, y, x, y + h));
    want.insert(Segment(x, y + h, x + w, y + h));
  };
  box(0.5, y0, 3.75);
  box(4.25, y0, 3.75);
  box(0.5, y1, 2.5);
  box(3.0, y1, 2.5);
  box(5.5, y1, 2.5);
  EXPECT_EQ(SegmentsOf(job), want);
  // The edges of one cell come in the order right, top, left, bottom.
  const auto lines = job.Lines();
  EXPECT_EQ(Segment(lines[0].X1, lines[0].Y1, lines[0].X2, lines[0].Y2), Segment(4.25, y0, 4.25, y1));
  EXPECT_EQ(Segment(lines[3].X1, lines[3].Y1, lines[3].X2, lines[3].Y2), Segment(0.5, y1, 4.25, y1));
  // The position ends at the left margin on the bottom edge of the last row.
  const TJob after = RunReport("<r><table><tr>" + Cell("a") + "</tr></table><p>next</p></r>");
  EXPECT_NEAR(after.Texts().at(1).Y1, y1, 1e-9);
  EXPECT_DOUBLE_EQ(after.Texts().at(1).X1, 0.5);
  const TJob after_br = RunReport("<r><table><tr>" + Cell("a") + "</tr></table><br/><p>next</p></r>");
  EXPECT_NEAR(after_br.Texts().at(1).Y1, y1 + kLine, 1e-9);
}

TEST(PCTable, RowIsAsTallAsItsTallestCell) {
  const TJob job = RunReport("<r><table><tr>" + Cell("one\ntwo\nthree", " border=\"1\"") +
                             Cell("single", " border=\"1\"") + "</tr></table><p>next</p></r>");
  const double height = 3 * kLine + 8.0 / 72;
  // Both cells' left and right edges run the full row height.
  const auto segments = SegmentsOf(job);
  for (double x : {0.5, 4.25, 8.0}) EXPECT_TRUE(segments.count(Segment(x, 0.5, x, 0.5 + height))) << x;
  EXPECT_NEAR(job.Texts().back().Y1, 0.5 + height, 1e-9);
}

TEST(PCTable, EmptyCellsRowsAndPlainCellText) {
  // A row without cells adds no height; an empty cell is 0 high; text
  // written straight into a cell is its own value and prints nothing.
  const TJob job = RunReport(
      "<r><table><tr></tr><tr><td/></tr><tr><td>plain</td><td><![CDATA[cdata]]></td></tr>"
      "<tr><td><b>child element</b></td></tr></table></r>");
  const auto texts = job.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "cdata");
  EXPECT_NEAR(texts[0].Y1, 0.5 + 1.0 / 6, 1e-9);
  EXPECT_EQ(texts[1].Text, "child element");
  EXPECT_NEAR(texts[1].Y1, 0.5 + (kLine + 2 * kInset) + 1.0 / 6, 1e-9);
}

TEST(PCTable, PicturesInAFiveInchCell) {
  TempDir dir;
  WriteFile(dir / "wide.bmp", SolidBmp(960, 480, 0x336699));
  WriteFile(dir / "small.bmp", SolidBmp(96, 96, 0xFF0000));
  struct TCase {
    std::string img;
    double width, height;
    std::uint32_t pixel;
  };
  for (const TCase& c : std::vector<TCase>{
           {"<img src=\"" + dir / "wide.bmp" + "\"/>", 5 - 8.0 / 72, 2.5, 0xFF336699},
           {"<img src=\"" + dir / "small.bmp" + "\"/>", 1, 1, 0xFFFF0000},
           {"<img src=\"" + dir / "small.bmp" + "\" width=\"960\" height=\"480\"/>", 5 - 8.0 / 72, 2.5,
            0xFFFF0000},
           {"<img src=\"" + dir / "missing.jpg" + "\" width=\"96\" height=\"48\"/>", 1, 0.5, 0xFFFFFFFF},
       }) {
    const TJob job = RunReport("<r><table><tr><td width=\"360\" border=\"1\">" + c.img +
                               "</td><td/></tr></table><p>next</p></r>");
    ASSERT_EQ(job.Bitmaps().size(), 1u) << c.img;
    const TCanvasOp b = job.Bitmaps()[0];
    EXPECT_NEAR(b.X1, 0.5 + kInset, 1e-9);
    EXPECT_NEAR(b.Y1, 0.5 + kInset, 1e-9);
    EXPECT_NEAR(b.X2 - b.X1, c.width, 1e-9) << c.img;
    EXPECT_NEAR(b.Y2 - b.Y1, c.height, 1e-9) << c.img;
    EXPECT_EQ(b.BitmapWidth, std::lround(c.width * 96)) << c.img;
    EXPECT_EQ(b.BitmapHeight, std::lround(c.height * 96)) << c.img;
    EXPECT_EQ(b.BitmapPixel, c.pixel) << c.img;
    EXPECT_NEAR(job.Texts().back().Y1, 0.5 + c.height + 2 * kInset, 1e-9);  // the row's height
  }
  // A picture that cannot be measured is 0 by 0: the cell is 8 points high.
  const TJob missing =
      RunReport("<r><table><tr><td><img src=\"" + dir / "none.bmp" + "\"/></td></tr></table><p>next</p></r>");
  EXPECT_TRUE(missing.Bitmaps().empty());
  EXPECT_NEAR(missing.Texts().back().Y1, 0.5 + 2 * kInset, 1e-9);
}

TEST(PCTable, RowSpanFramesTheCellsBelow) {
  const double h = kLine + 2 * kInset;
  const auto span_table = [](const std::string& first_border, int rows, int span) {
    std::string t = "<r><table><tr>" +
                    Cell("span", " rowspan=\"" + std::to_string(span) + "\"" + first_border) + Cell("x") +
                    "</tr>";
    for (int r = 1; r < rows; ++r) t += "<tr>" + Cell("below") + Cell("y") + "</tr>";
    return t + "</table></r>";
  };
  // Cell 0 of three rows: right, top, left; then right, left; then right, left, bottom.
  std::multiset<TSegment> want;
  const double x = 0.5, w = 3.75;
  want.insert(Segment(x + w, 0.5, x + w, 0.5 + h));
  want.insert(Segment(x, 0.5, x + w, 0.5));
  want.insert(Segment(x, 0.5, x, 0.5 + h));
  want.insert(Segment(x + w, 0.5 + h, x + w, 0.5 + 2 * h));
  want.insert(Segment(x, 0.5 + h, x, 0.5 + 2 * h));
  want.insert(Segment(x + w, 0.5 + 2 * h, x + w, 0.5 + 3 * h));
  want.insert(Segment(x, 0.5 + 2 * h, x, 0.5 + 3 * h));
  want.insert(Segment(x, 0.5 + 3 * h, x + w, 0.5 + 3 * h));
  EXPECT_EQ(SegmentsOf(RunReport(span_table(" border=\"1\"", 3, 3))), want);
  // The cells below follow the first cell's border: none here.
  EXPECT_TRUE(SegmentsOf(RunReport(span_table("", 3, 3))).empty());
  // A span past the last row ends on the last row.
  EXPECT_EQ(SegmentsOf(RunReport(span_table(" border=\"1\"", 3, 50))), want);
  // A row below without a cell at that index is passed over.
  const TJob gap = RunReport("<r><table><tr>" + Cell("a", " rowspan=\"3\" border=\"1\"") + Cell("b") +
                             "</tr><tr></tr><tr>" + Cell("c") + "</tr></table></r>");
  EXPECT_EQ(gap.Texts().size(), 3u);
}

TEST(PCTable, ASpannedTableMovesToANewPageAPlainOneBreaksBetweenRows) {
  // 36 quarter inches: the table starts at 9.5, one inch above the bottom margin.
  std::string rows;
  for (int r = 0; r < 8; ++r) rows += "<tr>" + Cell("r" + std::to_string(r)) + Cell("x") + "</tr>";
  const std::string spanned =
      "<tr>" + Cell("r0", " rowspan=\"2\"") + Cell("x") + "</tr>" + rows.substr(rows.find("</tr>") + 5);
  const double h = kLine + 2 * kInset;  // 0.2778: three rows fit in one inch
  const TJob plain = RunReport("<r>" + QuarterInches(36) + "<table>" + rows + "</table></r>");
  const TJob moved = RunReport("<r>" + QuarterInches(36) + "<table>" + spanned + "</table></r>");
  auto row_pages = [](const TJob& job) {
    std::vector<std::pair<int, long>> out;  // page and micro-inches of each "rN" text
    for (const TCanvasOp& op : job.Texts())
      if (op.FontSize == 10 && op.Text[0] == 'r') out.emplace_back(op.Page, Micro(op.Y1));
    return out;
  };
  const auto p = row_pages(plain);
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0], std::make_pair(1, Micro(9.5 + 1.0 / 6)));
  EXPECT_EQ(p[2], std::make_pair(1, Micro(9.5 + 2 * h + 1.0 / 6)));
  EXPECT_EQ(p[3], std::make_pair(2, Micro(0.5 + 1.0 / 6)));  // the next row at the top margin
  const auto m = row_pages(moved);
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0], std::make_pair(2, Micro(0.5 + 1.0 / 6)));
  EXPECT_EQ(m[7], std::make_pair(2, Micro(0.5 + 7 * h + 1.0 / 6)));
}

TEST(PCTable, ARowTallerThanAPageGoesToANewPageAndRunsPastTheBottom) {
  const TJob job = RunReport("<r><table><tr>" + Cell(NumberedLines(80)) + "</tr></table></r>");
  const auto texts = job.Texts();
  ASSERT_EQ(texts.size(), 80u);
  EXPECT_EQ(texts.front().Page, 2);
  EXPECT_NEAR(texts.front().Y1, 0.5 + 1.0 / 6, 1e-9);
  EXPECT_GT(texts.back().Y1, 10.5);
  EXPECT_EQ(job.Pages(), 2);
}

TEST(PCTable, CellsTooNarrowForTheirInsetsStillWrap) {
  // Fixed widths beyond the printable width leave the third cell a negative
  // width: its text wraps one character a line instead of failing.
  const TJob job = RunReport("<r><table><tr>" + Cell("a", " width=\"400\"") + Cell("b", " width=\"400\"") +
                             Cell("xyz") + "</tr></table></r>");
  int xyz_lines = 0;
  for (const TCanvasOp& op : job.Texts())
    xyz_lines += op.Text.size() == 1 && op.Text != "a" && op.Text != "b";
  EXPECT_EQ(xyz_lines, 3);
}

TEST(PCTable, CellAlignment) {
  for (auto [align, x] : std::vector<std::pair<std::string, double>>{
           {"", 0.5 + kInset},
           {"center", 0.5 + kInset + (7.5 - 2 * kInset - 2.0 / 12) / 2},
           {"right", 8.0 - kInset - 2.0 / 12},
           {"Right", 0.5 + kInset}}) {
    const TJob job =
        RunReport("<r><table><tr>" + Cell("ab", " align=\"" + align + "\"") + "</tr></table></r>");
    EXPECT_NEAR(job.Texts().at(0).X1, x, 1e-9) << align;
  }
}

}  // namespace
}  // namespace drovane
