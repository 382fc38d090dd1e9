/*
 * Draws one horizontal stroke between the printable edges, or over an aligned part of that width,
 * then starts a new line; the pen it moves is separate from the text position.
 */
#include "report/pchr.h"

#include <algorithm>
#include <cmath>

namespace drovane {

void TPCHr::Print() {
  TReportCanvas& canvas = *Canvas();
  const TXmlNode& node = *Node();
  const double left = canvas.MarginLeft();
  const double right = canvas.PageWidth() - canvas.MarginRight();
  const double available = right - left;
  double start = left, end = right;
  if (node.HasAttribute("width")) {
    // With 6 inches available, 50 and -50 both give a 3 inch rule, which starts 1.5 inches in from
    // the left margin when centred.
    const double percent = std::min(std::fabs(AttributeFloat(node, "width")), 100.0);
    const double length = available * percent / 100.0;
    const std::string align = node.Attribute("align");
    start = align == "left" ? left : align == "right" ? right - length : left + (available - length) / 2;
    end = start + length;
  }
  canvas.MoveTo(start, canvas.YPos());
  canvas.LineTo(end, canvas.YPos());
  canvas.NewLine();
}

}  // namespace drovane
