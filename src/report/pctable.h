// A "table" in the reports of both players and drovane_report: every child
// node is a row and every child node of a row is a cell, whatever their
// names. Cell attributes: "width" (points), "border" ("1" draws its edges),
// "rowspan" (rows covered, its own included), "align" ("center", "right"). A
// row never splits across pages; a table with row spans that does not fit in
// the room left starts on a new page.
#pragma once

#include <memory>
#include <vector>

#include "report/printcomponent.h"
#include "report/tableelement.h"

namespace drovane {

// TPCTable: the print component (PC) of "table", with its rows and cells.
class TPCTable : public TPrintComponent {
 public:
  using TPrintComponent::TPrintComponent;

  // Prints at the canvas's current position; leaves it at the left margin on
  // the bottom edge of the last row.
  void Print();

  void AddRow(std::unique_ptr<TTableRow> row);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  TTableRow* Row(int index) const;

 private:
  void Build();
  void Measure();
  void SpanRows(int row_index, int cell_index, const TTableDivision& cell);

  std::vector<std::unique_ptr<TTableRow>> rows_;
  double total_height_ = 0;
  bool has_row_span_ = false;
};

}  // namespace drovane
