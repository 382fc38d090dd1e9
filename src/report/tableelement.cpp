/*
 * Measures table cells first and prints them later. Measuring needs the cell's width and the
 * printing font in place; it records the kind, source and size of the content, and printing relies
 * on that record. A row owns its cells, and its height sets how far down a bordered cell's frame
 * reaches.
 */
#include "report/tableelement.h"

#include <algorithm>

#include "lib/file_io.h"
#include "lib/graphic.h"
#include "report/mediaconverter.h"
#include "report/memo_buf.h"
#include "report/printcomponent.h"

namespace drovane {
namespace {

// The first baseline of a text cell lies this far below the cell's top,
// whatever the font size.
constexpr double kFirstBaseline = 1.0 / 6.0;

}  // namespace

void TTableDivision::SetEdges(bool right, bool top, bool left, bool bottom) {
  RightEdge = right;
  TopEdge = top;
  LeftEdge = left;
  BottomEdge = bottom;
}

// Only the first child counts, and whatever is not an "img" is taken as text. An empty cell
// returns Height as it stands, 0 unless set before.
double TTableDivision::MeasureCell() {
  const TXmlNode* first = Node->Child(0);
  if (!first) {
    ContentKind = "empty";
    Content.clear();
    return Height;
  }
  if (first->Name() == "img") {
    ContentKind = "img";
    Content = first->Attribute("src");
    int pixel_width = 0, pixel_height = 0;
    if (first->HasAttribute("width") && first->HasAttribute("height")) {
      pixel_width = AttributeInteger(*first, "width");
      pixel_height = AttributeInteger(*first, "height");
    } else {
      GetMediaSize(Content, pixel_width, pixel_height);
    }
    // At 96 pixels an inch, 480 pixels make 5 inches and are shrunk in a 4-inch cell, while 192
    // pixels stay 2 inches wide. A width of 0 takes the other branch, which keeps it out of the
    // division.
    if (pixel_width > 0 && pixel_width / static_cast<double>(ScreenDPI) > Width) {
      ContentWidth = Width - 2 * Inset;
      ContentHeight = pixel_height * Width / pixel_width;
    } else {
      ContentWidth = pixel_width / static_cast<double>(ScreenDPI);
      ContentHeight = pixel_height / static_cast<double>(ScreenDPI);
    }
  } else {
    ContentKind = "text";
    Content = first->RawText();
    ContentWidth = std::max(Width - 2 * Inset, kMinTextWidth);
    // Only the height is wanted, so the column may start at 0; PrintCell uses the same width so
    // that the lines break alike.
    TMemoBuf memo(*Canvas(), 0, ContentWidth, TJustify::Left, true);
    memo.Append(ReportTextToUtf8(Content));
    ContentHeight = memo.HeightLeft();
  }
  Height = 2 * Inset + ContentHeight;
  return Height;
}

void TTableDivision::PrintCell(double x, double y) {
  TReportCanvas& canvas = *Canvas();
  if (ContentKind == "text") {
    canvas.AdjustLine();
    canvas.GotoXY(x, y + kFirstBaseline);
    TMemoBuf memo(canvas, x + Inset, x + Inset + ContentWidth, TextJustify(*Node), true);
    memo.Append(ReportTextToUtf8(Content));
    memo.PrintHeight(ContentHeight);
  } else if (ContentKind == "img") {
    TMediaConverter converter(renderer_);
    converter.SetSize(InchesToPixels(ContentWidth), InchesToPixels(ContentHeight));
    converter.SetBasePath(ExtractFilePath(Content));
    converter.LoadMedia(ExtractFileName(Content));
    const TBitmap bitmap = converter.GetBitmap();
    canvas.PrintBitmapRect(x + Inset, y + Inset, x + Inset + ContentWidth, y + Inset + ContentHeight, bitmap);
  }
  // A cell 0.3 inch high in a row of 0.8 is framed to 0.8, so the row's Height must be set before
  // printing.
  if (Border) DrawEdges(x, y, Width, Row ? Row->Height : Height, true, true, true, true);
}

// Border is not consulted here, so the caller decides whether to frame at all.
void TTableDivision::DrawEdges(double x, double y, double width, double height, bool right, bool top,
                               bool left, bool bottom) {
  TReportCanvas& canvas = *Canvas();
  const auto line = [&](double x1, double y1, double x2, double y2) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
  };
  if (right && RightEdge) line(x + width, y, x + width, y + height);
  if (top && TopEdge) line(x, y, x + width, y);
  if (left && LeftEdge) line(x, y, x, y + height);
  if (bottom && BottomEdge) line(x, y + height, x + width, y + height);
}

// A null cell is dropped, so the loops below can dereference without a check. Setting the cell's
// Row pointer is left to the caller.
void TTableRow::AddCell(std::unique_ptr<TTableDivision> cell) {
  if (cell) cells_.push_back(std::move(cell));
}

TTableDivision* TTableRow::Cell(int index) const {
  return index >= 0 && index < CellCount() ? cells_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TTableRow::FixedWidthCellCount() const {
  return static_cast<int>(
      std::count_if(cells_.begin(), cells_.end(), [](const auto& c) { return c->HasWidth; }));
}

// Meaningful only once the cells have been measured; a row without cells gives 0.
double TTableRow::MaxCellHeight() const {
  double height = 0;
  for (const auto& cell : cells_) height = std::max(height, cell->Height);
  return height;
}

}  // namespace drovane
