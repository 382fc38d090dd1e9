// TNullMediaRenderer: a media renderer that draws nothing, so that every
// movie frame and formula of a report is the converter's blank bitmap, as on
// a machine without a movie player.
#pragma once

#include <optional>
#include <string>

#include "report/mediaconverter.h"

namespace drovane {

class TNullMediaRenderer final : public TMediaRenderer {
 public:
  std::optional<TBitmap> RenderMovie(const std::string&, int, int, int, int) override { return std::nullopt; }
  std::optional<TBitmap> RenderFormula(const std::string&, int, int) override { return std::nullopt; }
};

}  // namespace drovane
