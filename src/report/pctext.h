// A "p" paragraph in the reports of both players and drovane_report:
// word-wrapped text that flows across pages.
//   "fontsize" in points, for this paragraph only (10 again afterwards);
//   "indent" in points, moving the start of the lines (negative: left of the margin);
//   "align" "center" or "right" (exact letter case), left otherwise.
#pragma once

#include "report/printcomponent.h"

namespace drovane {

// TPCText: the print component (PC) of "p", a paragraph of text.
class TPCText : public TPrintComponent {
 public:
  // A paragraph is not started on a page with this little room left.
  static constexpr double kMinStartRoom = 0.5;

  using TPrintComponent::TPrintComponent;
  // Prints at the canvas's current position; leaves it one line below the last line.
  void Print();
};

}  // namespace drovane
