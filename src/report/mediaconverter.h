// Turns a report's media into bitmaps of a given pixel size, for the reports
// of both players and drovane_report: pictures (".jpg", ".jpeg", ".bmp") are
// decoded and stretched here; movie frames (".swf") and MathML formulas need
// a movie player, which a media renderer set on the job provides. Without
// one, and whenever it gives nothing, the bitmap is blank (white) and of the
// asked size, so the layout stays the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bitmap.h"

namespace drovane {

// The backend for media that need a movie player.
class TMediaRenderer {
 public:
  virtual ~TMediaRenderer() = default;
  // The first frame of the movie at path (8-bit, the query string kept)
  // drawn at width by height pixels; the zoom rectangle, in twips from the
  // stage origin, is 0 by 0 for none.
  virtual std::optional<TBitmap> RenderMovie(const std::string& path, int width, int height, int zoom_width,
                                             int zoom_height) = 0;
  // A MathML formula drawn at width by height pixels.
  virtual std::optional<TBitmap> RenderFormula(const std::string& mathml, int width, int height) = 0;
};

// The media of one picture element: the file (or formula) loaded and the size
// asked for, turned into a bitmap on request.
class TMediaConverter {
 public:
  // Bitmaps are held to this size: beyond it the bitmap is made smaller, in
  // proportion, and the canvas stretches it onto the same rectangle.
  static constexpr int kMaxSide = 4096;
  static constexpr long long kMaxPixels = 2LL * 1024 * 1024;

  explicit TMediaConverter(TMediaRenderer* renderer = nullptr) : renderer_(renderer) {}

  // Pixels; negative sizes count as 0.
  void SetSize(int width, int height);
  // Pixels, kept in twips (pixels x 20).
  void SetZoomSize(int width, int height);
  void SetBasePath(std::string folder) { base_path_ = std::move(folder); }
  // A file name below the base path; a movie's may carry a query string.
  void LoadMedia(std::string file_name);
  // A formula given as MathML, for a renderer that draws formulas itself.
  void LoadFormula(std::string mathml);

  // The loaded medium at the size set, in pixels (held to the limits above).
  TBitmap GetBitmap() const;

 private:
  TMediaRenderer* renderer_;
  std::string base_path_, media_file_, formula_;
  int media_width_ = 0, media_height_ = 0;
  int zoom_width_ = 0, zoom_height_ = 0;
  bool formula_loaded_ = false;
};

enum class TMediaKind { Other, Picture, Movie };

// The kind of medium a file name names, by its extension (letter case
// ignored, a query string left out): ".jpg", ".jpeg", ".bmp" pictures, ".swf" movies.
TMediaKind MediaKindOf(std::string_view file_name);

// The bitmap stretched to width by height pixels (box average when
// shrinking, bilinear when growing).
TBitmap StretchBitmap(const TBitmap& source, int width, int height);

}  // namespace drovane
