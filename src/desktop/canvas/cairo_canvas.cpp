#include "desktop/canvas/cairo_canvas.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "lib/graphic.h"

namespace drovane {
namespace {

constexpr double kPointsPerInch = 72.0;
// Widths of this many texts are remembered per font size (words repeat).
constexpr std::size_t kMaxCachedWidths = 1 << 16;

double PangoToInches(int units) { return units / static_cast<double>(PANGO_SCALE) / kPointsPerInch; }

// Points kept within what cairo's fixed-point coordinates hold; everything
// beyond lies far off the paper anyway. Lines are horizontal or vertical, so
// clamping their ends keeps what shows on the page.
constexpr double kFarOff = 100000.0;
double Points(double inches) { return std::clamp(inches * kPointsPerInch, -kFarOff, kFarOff); }
bool Finite(double a, double b, double c = 0, double d = 0) { return std::isfinite(a + b + c + d); }

// Whether a picture is better kept as JPEG than losslessly: opaque, with
// more colours than a palette holds (a photo, a movie frame, a captured page;
// drawings and bitmaps of few colours stay exact).
bool Photographic(const TBitmap& bitmap) {
  constexpr std::size_t kPaletteColours = 256;
  std::unordered_set<std::uint32_t> colours;
  for (const std::uint32_t p : bitmap.Pixels) {
    if ((p >> 24) != 0xFF) return false;
    if (colours.insert(p).second && colours.size() > kPaletteColours) return true;
  }
  return false;
}

// Lets a PDF hold the image as JPEG: the picture's own file where its pixels
// are the file's, else the pixels encoded once. Other surfaces ignore it.
void AttachJpeg(cairo_surface_t* image, const TBitmap& bitmap) {
  std::shared_ptr<const std::string> jpeg = bitmap.SourceJpeg;
  if (!jpeg && Photographic(bitmap)) {
    std::string encoded = EncodeBitmapAsJPEG(bitmap, TCairoCanvas::kJpegQuality);
    if (!encoded.empty()) jpeg = std::make_shared<const std::string>(std::move(encoded));
  }
  if (!jpeg) return;
  auto* keep = new std::shared_ptr<const std::string>(jpeg);
  cairo_surface_set_mime_data(
      image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size(),
      [](void* data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
}

}  // namespace

TCairoCanvas::TCairoCanvas(TPaperSize paper, TCairoPageSink& sink) : TReportCanvas(paper), sink_(sink) {
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context_, kPointsPerInch);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
  layout_ = pango_layout_new(context_);
  font_ = pango_font_description_from_string(kFontFamily);
}

TCairoCanvas::~TCairoCanvas() {
  for (auto& [hash, image] : images_) cairo_surface_destroy(image.surface);
  pango_font_description_free(font_);
  g_object_unref(layout_);
  g_object_unref(context_);
}

PangoLayout* TCairoCanvas::Layout(std::string_view utf8) const {
  if (layout_size_ != FontSize()) {
    layout_size_ = FontSize();
    pango_font_description_set_size(font_, static_cast<gint>(std::lround(FontSize() * PANGO_SCALE)));
    pango_layout_set_font_description(layout_, font_);
    layout_text_.clear();
    pango_layout_set_text(layout_, "", 0);
  }
  if (layout_text_ != utf8) {
    layout_text_.assign(utf8);
    pango_layout_set_text(layout_, layout_text_.data(), static_cast<int>(layout_text_.size()));
  }
  return layout_;
}

double TCairoCanvas::MeasureText(std::string_view utf8) const {
  if (utf8.empty()) return 0;
  if (widths_size_ != FontSize() || widths_.size() >= kMaxCachedWidths) {
    widths_.clear();
    widths_size_ = FontSize();
  }
  if (auto it = widths_.find(utf8); it != widths_.end()) return it->second;
  PangoRectangle logical;
  pango_layout_get_extents(Layout(utf8), nullptr, &logical);
  const double width = PangoToInches(logical.width);
  widths_.emplace(std::string(utf8), width);
  return width;
}

double TCairoCanvas::MeasureDescent() const {
  if (auto it = descents_.find(FontSize()); it != descents_.end()) return it->second;
  Layout("");
  PangoFontMetrics* metrics = pango_context_get_metrics(context_, font_, nullptr);
  const double descent = PangoToInches(pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);
  descents_.emplace(FontSize(), descent);
  return descent;
}

std::size_t TCairoCanvas::HashOf(const TBitmap& bitmap) {
  const std::string_view bytes(reinterpret_cast<const char*>(bitmap.Pixels.data()),
                               bitmap.Pixels.size() * sizeof(std::uint32_t));
  return std::hash<std::string_view>{}(bytes) ^ static_cast<std::size_t>(bitmap.Width);
}

cairo_surface_t* TCairoCanvas::CachedImage(std::size_t hash, const TBitmap& bitmap) const {
  const auto [first, last] = images_.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (it->second.bitmap.Width == bitmap.Width && it->second.bitmap.Pixels == bitmap.Pixels)
      return it->second.surface;
  return nullptr;
}

void TCairoCanvas::StartPage() {
  cr_ = sink_.BeginPage();
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_line_width(cr_, kPenWidth);
}

void TCairoCanvas::FinishPage() {
  if (!cr_) return;
  sink_.EndPage();
  cr_ = nullptr;
}

void TCairoCanvas::DrawText(double x, double y, std::string_view utf8) {
  if (!Finite(x, y) || std::fabs(x) > kFarOff || std::fabs(y) > kFarOff) return;
  PangoLayout* layout = Layout(utf8);
  const double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
  cairo_move_to(cr_, x * kPointsPerInch, y * kPointsPerInch - baseline);
  pango_cairo_show_layout(cr_, layout);
}

void TCairoCanvas::DrawLine(double x1, double y1, double x2, double y2) {
  if (!Finite(x1, y1, x2, y2)) return;
  cairo_move_to(cr_, Points(x1), Points(y1));
  cairo_line_to(cr_, Points(x2), Points(y2));
  cairo_stroke(cr_);
}

void TCairoCanvas::DrawBitmap(double x1, double y1, double x2, double y2, const TBitmap& bitmap) {
  if (!Finite(x1, y1, x2, y2)) return;
  const double left = Points(x1), top = Points(y1), width = Points(x2) - left, height = Points(y2) - top;
  const std::size_t hash = HashOf(bitmap);
  if (cairo_surface_t* cached = CachedImage(hash, bitmap))
    return PaintImage(cr_, left, top, width, height, cached);
  cairo_surface_t* image = NewImageSurface(bitmap);
  if (!image) return;
  AttachJpeg(image, bitmap);
  PaintImage(cr_, left, top, width, height, image);
  const auto pixels = static_cast<long long>(bitmap.Pixels.size());
  if (cached_pixels_ + pixels > kMaxCachedPixels) {
    cairo_surface_destroy(image);  // the output keeps what it needs of it
    return;
  }
  cached_pixels_ += pixels;
  images_.emplace(hash, TCachedImage{bitmap, image});
}

cairo_surface_t* NewImageSurface(const TBitmap& bitmap) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.Width, bitmap.Height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < bitmap.Height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
    for (int col = 0; col < bitmap.Width; ++col) {
      const std::uint32_t p = bitmap.At(col, row);
      const std::uint32_t a = p >> 24;
      if (a == 255) {
        out[col] = p;
        continue;
      }
      const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out[col] = (a << 24) | (premultiply((p >> 16) & 0xFF) << 16) | (premultiply((p >> 8) & 0xFF) << 8) |
                 premultiply(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

void PaintImage(cairo_t* cr, double x, double y, double width, double height, cairo_surface_t* image) {
  if (!image || !(std::fabs(width) > 1e-9) || !(std::fabs(height) > 1e-9)) return;
  const int pixels_wide = cairo_image_surface_get_width(image);
  const int pixels_high = cairo_image_surface_get_height(image);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, width / pixels_wide, height / pixels_high);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_rectangle(cr, 0, 0, pixels_wide, pixels_high);
  cairo_fill(cr);
  cairo_restore(cr);
}

void PaintBitmap(cairo_t* cr, double x, double y, double width, double height, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  cairo_surface_t* image = NewImageSurface(bitmap);
  PaintImage(cr, x, y, width, height, image);
  if (image) cairo_surface_destroy(image);
}

}  // namespace drovane

// fontconfig keeps what it reads of the font configuration for the life of
// the process, partly where a leak checker cannot see it: builds with
// LeakSanitizer are told so (the hook is unused otherwise). So do, in the
// programs that show web views, GTK's accessibility bridge (with its D-Bus
// connection) and WebKit's JavaScript engine.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libatk-bridge-2.0.so\nleak:libatspi.so\nleak:libjavascriptcoregtk-4.1."
         "so\n";
}
