// An "img" in the reports of both players and drovane_report: a picture or a
// movie's first frame, 96 pixels to the inch.
//   "src" the file (".jpg", ".jpeg", ".bmp", ".swf"); "width" and "height"
//   in pixels (both, else the file's own size); "proportional" (an integer,
//   read only); "align" "left", "center" (on the paper) or "right".
// A picture wider than tall is scaled down to the printable width; a taller
// one never is.
#pragma once

#include <string>

#include "report/printcomponent.h"

namespace drovane {

// TPCImage: the print component (PC) of "img", a picture.
class TPCImage : public TPrintComponent {
 public:
  using TPrintComponent::TPrintComponent;
  // Prints at the current position, or at the top of a new page when the
  // picture does not fit; leaves the position one line below it.
  void Print();

  double X() const { return x_; }
  double Y() const { return y_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  bool Proportional() const { return proportional_; }

 private:
  std::string path_, alignment_;
  double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  bool proportional_ = false;
};

}  // namespace drovane
