// The rows and cells of a report table (in the reports of both players and
// drovane_report). Every row divides the printable width among its own cells;
// a cell holds wrapped text or one picture, 4 points in from its edges; a
// cell may span rows, framing the cells below it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/xml.h"
#include "report/reportelement.h"

namespace drovane {

class TMediaRenderer;
class TTableRow;

// The measures that a table's rows and cells share.
class TTableElement : public TReportElement {
 public:
  static constexpr double Inset = 4.0 / 72.0;
  static constexpr int ScreenDPI = 96;
  // The narrowest text column a cell wraps its text to, inches: a cell too
  // narrow for its insets (or of negative width) still wraps at one point.
  static constexpr double kMinTextWidth = 1.0 / 72.0;

  TTableElement(TReportCanvas* canvas, const TXmlNode* node) : TReportElement(canvas), Node(node) {}

  const TXmlNode* Node;
  double Width = 0;   // cell: its width; row: the sum of its cells' explicit widths
  double Height = 0;  // cell: 2 x Inset + ContentHeight (0 when empty); row: its tallest cell
  double ContentWidth = 0;
  double ContentHeight = 0;
};

// TTableDivision: one cell of a table (a division of its row).
class TTableDivision : public TTableElement {
 public:
  TTableDivision(TReportCanvas* canvas, const TXmlNode* node, TMediaRenderer* renderer)
      : TTableElement(canvas, node), renderer_(renderer) {}

  bool Border = false;
  bool RightEdge = true, TopEdge = true, LeftEdge = true, BottomEdge = true;
  bool HasWidth = false;
  int RowSpan = 1;
  std::string ContentKind;  // "text", "img" or "empty"
  std::string Content;      // the text, or the picture's path
  TTableRow* Row = nullptr;

  void SetEdges(bool right, bool top, bool left, bool bottom);
  // Fills the content fields from the cell's first child node; gives Height.
  double MeasureCell();
  // The content with its top-left corner at (x, y), then the edges.
  void PrintCell(double x, double y);
  // Each requested side whose edge flag is set: right, top, left, bottom.
  void DrawEdges(double x, double y, double width, double height, bool right, bool top, bool left,
                 bool bottom);

 private:
  TMediaRenderer* renderer_;
};

// One row of a table: its cells, left to right.
class TTableRow : public TTableElement {
 public:
  using TTableElement::TTableElement;

  void AddCell(std::unique_ptr<TTableDivision> cell);
  int CellCount() const { return static_cast<int>(cells_.size()); }
  // Zero-based; nullptr out of range.
  TTableDivision* Cell(int index) const;
  int FixedWidthCellCount() const;
  double MaxCellHeight() const;

 private:
  std::vector<std::unique_ptr<TTableDivision>> cells_;
};

}  // namespace drovane
