// An "hr" rule at the baseline of the current line, in the reports of both
// players and drovane_report.
//   "width" in percent of the printable width (its absolute value, at most
//   100; full width without it); "align" "left" or "right", centred
//   otherwise, read only together with "width".
#pragma once

#include "report/printcomponent.h"

namespace drovane {

// TPCHr: the print component (PC) of "hr", a horizontal rule.
class TPCHr : public TPrintComponent {
 public:
  using TPrintComponent::TPrintComponent;
  // Draws the rule and moves to a new line.
  void Print();
};

}  // namespace drovane
