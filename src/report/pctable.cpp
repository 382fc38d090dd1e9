/*
 * Lays out and prints a table in three passes over the same rows. Build creates rows and cells
 * from the markup, Measure settles widths, edges and heights, and Print places the cells and
 * breaks pages between rows. The order matters: shared widths need the sum of the fixed ones, and
 * the page tests need the finished heights.
 */
#include "report/pctable.h"

#include <algorithm>

#include "report/reportprinter.h"

namespace drovane {

void TPCTable::AddRow(std::unique_ptr<TTableRow> row) {
  if (row) rows_.push_back(std::move(row));
}

TTableRow* TPCTable::Row(int index) const {
  return index >= 0 && index < RowCount() ? rows_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TPCTable::Build() {
  rows_.clear();
  total_height_ = 0;
  has_row_span_ = false;
  const TXmlNode& table = *Node();
  for (int r = 0; const TXmlNode* row_node = table.Child(r); ++r) {
    auto row = std::make_unique<TTableRow>(Canvas(), row_node);
    for (int c = 0; const TXmlNode* cell_node = row_node->Child(c); ++c) {
      auto cell = std::make_unique<TTableDivision>(Canvas(), cell_node, Printer()->MediaRenderer());
      if (cell_node->HasAttribute("width")) {
        cell->Width = AttributeFloat(*cell_node, "width") / 72.0;
        cell->HasWidth = true;
      }
      cell->Border = cell_node->Attribute("border") == "1";
      if (cell_node->HasAttribute("rowspan")) cell->RowSpan = AttributeInteger(*cell_node, "rowspan");
      // The row lives on the heap, so this pointer stays good when its owner is moved into rows_
      // below.
      cell->Row = row.get();
      row->Width += cell->Width;
      row->AddCell(std::move(cell));
    }
    AddRow(std::move(row));
  }
}

// A span reaching past the last row ends on the last row; a row below it
// without a cell at that index is passed over.
void TPCTable::SpanRows(int row_index, int cell_index, const TTableDivision& cell) {
  // A span of 3 starting in row 1 reaches row 3, but ends at row 2 in a table of three rows
  // (counted from 0).
  const int last = std::min(RowCount() - 1, row_index + (cell.RowSpan - 1));
  for (int r = row_index + 1; r <= last; ++r) {
    TTableDivision* below = Row(r)->Cell(cell_index);
    if (!below) continue;
    below->Border = cell.Border;
    below->SetEdges(true, false, true, r == last);
  }
}

void TPCTable::Measure() {
  const double printable = Printer()->PrintableWidth();
  for (int r = 0; r < RowCount(); ++r) {
    TTableRow& row = *Row(r);
    const int shared = row.CellCount() - row.FixedWidthCellCount();
    for (int c = 0; c < row.CellCount(); ++c) {
      TTableDivision& cell = *row.Cell(c);
      // row.Width is not changed in this loop, so the cells without a width share equally: with
      // 7.5 printable inches, one cell of 144 points (2 inches) and two without a width, those two
      // get 2.75 inches each.
      if (!cell.HasWidth) cell.Width = (printable - row.Width) / shared;
      cell.MeasureCell();
      if (cell.RowSpan > 1 && r + 1 < RowCount()) {
        has_row_span_ = true;
        cell.SetEdges(true, true, true, false);
        SpanRows(r, c, cell);
      }
    }
  }
  // Heights are summed only after every cell has been measured, since a row is as high as its
  // highest cell.
  for (auto& row : rows_) {
    row->Height = row->MaxCellHeight();
    total_height_ += row->Height;
  }
}

void TPCTable::Print() {
  TReportCanvas& canvas = *Canvas();
  TReportPrinter& printer = *Printer();
  Build();
  Measure();
  const double left = canvas.MarginLeft();
  double x = left;
  double y = canvas.YPos();
  // Only a table with row spans is moved as a whole; if it is still too high for the new page, the
  // test in the loop breaks it between rows.
  if (has_row_span_ && !printer.FitsOnPage(total_height_)) {
    printer.NewPage();
    y = canvas.MarginTop();
    canvas.SetXPos(x);
  }
  for (auto& row : rows_) {
    if (!printer.FitsOnPage(row->Height)) {
      printer.NewPage();
      y = canvas.MarginTop();
      canvas.SetXPos(x);
    }
    for (int c = 0; c < row->CellCount(); ++c) {
      TTableDivision& cell = *row->Cell(c);
      cell.PrintCell(x, y);
      x += cell.Width;
    }
    y += row->Height;
    // FitsOnPage is given a height but not y, so the canvas position has to follow y for the next
    // row's test.
    canvas.SetYPos(y);
    x = left;
  }
  canvas.GotoXY(left, y);
}

}  // namespace drovane
