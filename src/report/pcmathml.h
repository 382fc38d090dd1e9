// A "mathml" formula in the reports of both players and drovane_report, drawn
// as a picture of 200 by 100 pixels at the left margin. The formula is the
// element's first child node as compact XML text. With "MathMLPlayer.swf" in
// the printer's MathmlImageFolder the movie draws it
// ("MathMLPlayer.swf?sMML=" + formula + "&sWidth=200&sHeight=100", the
// formula unescaped); otherwise the media renderer draws the MathML itself.
// Without a renderer the picture is blank. An element without a child prints
// nothing and does not move the position.
#pragma once

#include <string>

#include "report/printcomponent.h"

namespace drovane {

// TPCMathml: the print component (PC) of "mathml", a formula.
class TPCMathml : public TPrintComponent {
 public:
  static constexpr int kPixelWidth = 200;
  static constexpr int kPixelHeight = 100;
  static constexpr const char* kFormulaMovie = "MathMLPlayer.swf";

  using TPrintComponent::TPrintComponent;
  // Prints at the current position, or at the top of a new page when the
  // formula does not fit; leaves the position one line below it.
  void Print();

  // The movie's file name with the query that hands it the formula.
  static std::string FormulaQuery(const std::string& formula);
  const std::string& Formula() const { return formula_; }

 private:
  std::string formula_;
};

}  // namespace drovane
