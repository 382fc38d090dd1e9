// TRecordingMediaRenderer: a media renderer for tests. It records each call
// in order with what it was asked, and answers with Answer (none: nothing
// drawn, the converter's blank bitmap stands in).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/mediaconverter.h"

namespace drovane {

struct TMediaRequest {
  bool Formula = false;
  std::string Source;  // the movie's path, or the formula's MathML
  int Width = 0, Height = 0;
  int ZoomWidth = 0, ZoomHeight = 0;  // movies only: the zoom rectangle in twips
};

class TRecordingMediaRenderer final : public TMediaRenderer {
 public:
  std::optional<TBitmap> RenderMovie(const std::string& path, int width, int height, int zoom_width,
                                     int zoom_height) override;
  std::optional<TBitmap> RenderFormula(const std::string& mathml, int width, int height) override;

  // The sources asked for, of one kind, in order.
  std::vector<std::string> Movies() const;
  std::vector<std::string> Formulas() const;

  std::vector<TMediaRequest> Requests;
  std::function<std::optional<TBitmap>(const TMediaRequest&)> Answer;

 private:
  std::optional<TBitmap> Answered(TMediaRequest request);
  std::vector<std::string> SourcesOf(bool formula) const;
};

}  // namespace drovane
