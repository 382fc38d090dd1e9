/*
 * Produces the bitmap for one report picture, falling back to a blank one of the same size when
 * nothing can be drawn. The setters and loaders just store what is asked; the work happens in
 * GetBitmap, which holds the size to the limits, then decodes a picture file or asks the renderer
 * for a movie frame or formula. Whatever comes back passes through StretchBitmap, which averages
 * when shrinking and interpolates otherwise. The size must therefore be set before GetBitmap is
 * called, and the last load decides which medium is drawn.
 */
#include "report/mediaconverter.h"

#include <algorithm>
#include <cmath>

#include "base/text/ascii.h"
#include "lib/graphic.h"

namespace drovane {
namespace {

std::uint32_t Channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// c[0] goes into the top byte and c[3] into the lowest: {255, 128.4, 0, 0} gives 0xFF800000. The
// clamp keeps a value from spilling into its neighbour.
std::uint32_t Pack(const double c[4]) {
  std::uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const double v = std::clamp(std::round(c[k]), 0.0, 255.0);
    out |= static_cast<std::uint32_t>(v) << (24 - 8 * k);
  }
  return out;
}

TBitmap Shrink(const TBitmap& src, int width, int height) {
  TBitmap out(width, height);
  for (int y = 0; y < height; ++y) {
    // Each output row averages source rows y0 up to, not including, y1. With 5 rows shrunk to 2
    // these are 0-1 and 2-4, with no gap or overlap. The product is taken in long long so it
    // cannot overflow int, and max keeps the box from being empty, which would divide by zero.
    const int y0 = static_cast<int>(static_cast<long long>(y) * src.Height / height);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * src.Height / height));
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * src.Width / width);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * src.Width / width));
      double sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint32_t p = src.At(sx, sy);
          for (int k = 0; k < 4; ++k) sum[k] += Channel(p, 24 - 8 * k);
        }
      const double n = static_cast<double>((y1 - y0) * (x1 - x0));
      for (double& v : sum) v /= n;
      out.At(x, y) = Pack(sum);
    }
  }
  return out;
}

TBitmap Bilinear(const TBitmap& src, int width, int height) {
  TBitmap out(width, height);
  const double sx = static_cast<double>(src.Width) / width, sy = static_cast<double>(src.Height) / height;
  for (int y = 0; y < height; ++y) {
    // Maps pixel centres, not corners. Growing 2 rows to 4 gives -0.25, 0.25, 0.75 and 1.25,
    // clamped to 0 and 1 at the ends so that no row outside the source is read.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, src.Height - 1.0);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, src.Height - 1);
    const double ty = fy - y0;
    for (int x = 0; x < width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, src.Width - 1.0);
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, src.Width - 1);
      const double tx = fx - x0;
      double c[4];
      for (int k = 0; k < 4; ++k) {
        const int shift = 24 - 8 * k;
        const double top = Channel(src.At(x0, y0), shift) * (1 - tx) + Channel(src.At(x1, y0), shift) * tx;
        const double bottom = Channel(src.At(x0, y1), shift) * (1 - tx) + Channel(src.At(x1, y1), shift) * tx;
        c[k] = top * (1 - ty) + bottom * ty;
      }
      out.At(x, y) = Pack(c);
    }
  }
  return out;
}

// The asked size held to the converter's limits, in proportion.
void HoldToLimits(int& width, int& height) {
  // The smallest factor wins, so all limits hold at once: 4096 x 4096 passes the side limit, but
  // the pixel limit scales it by about 0.354 to 1448 x 1448. Rounding down stays within the
  // limits, and max keeps a thin side at 1.
  double scale = 1;
  scale = std::min(scale, static_cast<double>(TMediaConverter::kMaxSide) / std::max(width, 1));
  scale = std::min(scale, static_cast<double>(TMediaConverter::kMaxSide) / std::max(height, 1));
  const double pixels = static_cast<double>(width) * height;
  if (pixels > TMediaConverter::kMaxPixels)
    scale = std::min(scale, std::sqrt(static_cast<double>(TMediaConverter::kMaxPixels) / pixels));
  if (scale < 1) {
    width = std::max(1, static_cast<int>(width * scale));
    height = std::max(1, static_cast<int>(height * scale));
  }
}

}  // namespace

TMediaKind MediaKindOf(std::string_view file_name) {
  // The query goes first, as it may hold dots itself: "a.swf?p=b.jpg" is a movie.
  file_name = file_name.substr(0, file_name.find('?'));
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return TMediaKind::Other;
  const std::string ext = AsciiLowered(file_name.substr(dot));
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") return TMediaKind::Picture;
  if (ext == ".swf") return TMediaKind::Movie;
  return TMediaKind::Other;
}

TBitmap StretchBitmap(const TBitmap& source, int width, int height) {
  if (width <= 0 || height <= 0) return TBitmap();
  if (source.Empty()) return TBitmap(width, height);
  if (source.Width == width && source.Height == height) return source;
  // Averaging needs both sides to shrink or stay; if either grows, Bilinear does both.
  if (width <= source.Width && height <= source.Height) return Shrink(source, width, height);
  return Bilinear(source, width, height);
}

void TMediaConverter::SetSize(int width, int height) {
  media_width_ = std::max(width, 0);
  media_height_ = std::max(height, 0);
}

void TMediaConverter::SetZoomSize(int width, int height) {
  // Multiplied in long long and clamped, since 20 times a large int would overflow.
  zoom_width_ = static_cast<int>(std::clamp(20LL * width, 0LL, 2147483647LL));
  zoom_height_ = static_cast<int>(std::clamp(20LL * height, 0LL, 2147483647LL));
}

void TMediaConverter::LoadMedia(std::string file_name) {
  media_file_ = std::move(file_name);
  formula_loaded_ = false;
}

void TMediaConverter::LoadFormula(std::string mathml) {
  formula_ = std::move(mathml);
  formula_loaded_ = true;
}

TBitmap TMediaConverter::GetBitmap() const {
  int width = media_width_, height = media_height_;
  if (width == 0 || height == 0) return TBitmap();
  HoldToLimits(width, height);
  std::optional<TBitmap> drawn;
  if (formula_loaded_) {
    if (renderer_) drawn = renderer_->RenderFormula(formula_, width, height);
  } else {
    switch (MediaKindOf(media_file_)) {
      case TMediaKind::Picture:
        // Folder and name are joined as they stand; no separator is put between them.
        drawn = LoadPicture(base_path_ + media_file_);
        break;
      case TMediaKind::Movie:
        if (renderer_)
          drawn = renderer_->RenderMovie(base_path_ + media_file_, width, height, zoom_width_, zoom_height_);
        break;
      case TMediaKind::Other:
        break;
    }
  }
  if (!drawn || drawn->Empty()) return TBitmap(width, height);
  return StretchBitmap(*drawn, width, height);
}

}  // namespace drovane
