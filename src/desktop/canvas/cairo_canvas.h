// The report canvas of both players and drovane_report on cairo, measured and
// drawn with pango: font "Arial" (fontconfig gives Liberation Sans, which has
// Arial's metrics), lines of 0.75 point in black, bitmaps stretched into
// their rectangles. A picture that came from a JPEG file, unchanged, reaches
// a PDF as that file; other photographic pictures as JPEG of quality 90; the
// rest losslessly.
//
// It draws on the cairo contexts that a page sink hands out, one per page,
// in points from the top-left corner of the paper. A PDF surface is one
// sink; a print job plugs in the context of each printed page the same way.
// Text is measured in a context of its own, at 72 units to the inch without
// hinting, so that line breaks do not depend on where the pages go.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "report/report_canvas.h"

namespace drovane {

// Where the cairo canvas draws: one cairo context per page, handed out in turn.
class TCairoPageSink {
 public:
  virtual ~TCairoPageSink() = default;
  // The drawing context of a new page (owned by the sink, valid until EndPage).
  virtual cairo_t* BeginPage() = 0;
  virtual void EndPage() = 0;
};

class TCairoCanvas : public TReportCanvas {
 public:
  static constexpr double kPenWidth = 0.75;  // points
  static constexpr const char* kFontFamily = "Arial";
  // Photographic pictures go into a PDF as JPEG of this quality.
  static constexpr int kJpegQuality = 90;

  TCairoCanvas(TPaperSize paper, TCairoPageSink& sink);
  ~TCairoCanvas() override;

 protected:
  double MeasureText(std::string_view utf8) const override;
  double MeasureDescent() const override;
  void StartPage() override;
  void FinishPage() override;
  void DrawText(double x, double y, std::string_view utf8) override;
  void DrawLine(double x1, double y1, double x2, double y2) override;
  void DrawBitmap(double x1, double y1, double x2, double y2, const TBitmap& bitmap) override;

 private:
  struct TStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using TWidthCache = std::unordered_map<std::string, double, TStringHash, std::equal_to<>>;

  // The layout holding text in the current font.
  PangoLayout* Layout(std::string_view utf8) const;

  TCairoPageSink& sink_;
  cairo_t* cr_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  mutable double layout_size_ = 0;
  mutable std::string layout_text_;
  mutable double widths_size_ = 0;
  mutable TWidthCache widths_;
  mutable std::unordered_map<double, double> descents_;
  // The image of each distinct bitmap of the job, so that a picture printed
  // again (a logo on every page) is stored once in the output.
  struct TCachedImage {
    TBitmap bitmap;
    cairo_surface_t* surface;
  };
  static constexpr long long kMaxCachedPixels = 16LL * 1024 * 1024;
  static std::size_t HashOf(const TBitmap& bitmap);
  cairo_surface_t* CachedImage(std::size_t hash, const TBitmap& bitmap) const;
  std::unordered_multimap<std::size_t, TCachedImage> images_;
  long long cached_pixels_ = 0;
};

// A cairo image of the bitmap (colours premultiplied, as cairo keeps them);
// the caller destroys it. nullptr when cairo cannot make one.
cairo_surface_t* NewImageSurface(const TBitmap& bitmap);
// Paints an image of bitmap_width by bitmap_height pixels stretched into the rectangle (points).
void PaintImage(cairo_t* cr, double x, double y, double width, double height, cairo_surface_t* image);
// NewImageSurface and PaintImage in one.
void PaintBitmap(cairo_t* cr, double x, double y, double width, double height, const TBitmap& bitmap);

}  // namespace drovane
