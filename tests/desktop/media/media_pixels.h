// Colours and ink of report pictures: bitmaps the renderer gives and pages
// rendered from the PDF (pdftoppm), with copies kept as PNG in the build
// folder for a look.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bitmap.h"
#include "support/pdf_words.h"

namespace drovane::testing_support {

inline constexpr unsigned kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Colours equal within a few steps per channel (scaling smooths edges).
inline bool ColourNear(unsigned a, unsigned b, int tolerance = 24) {
  for (int shift : {16, 8, 0}) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Anything clearly darker than white: formulas scaled down are drawn in grey.
inline bool IsInk(unsigned rgb) {
  return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 224;
}

// Ink pixels in a box of a bitmap, in pixels.
inline int InkIn(const TBitmap& b, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, b.Height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, b.Width); ++x) ink += IsInk(b.At(x, y) & 0xFFFFFF);
  return ink;
}

// The same on a page rendered at 72 dots per inch, the box in inches.
inline int InkIn(const TRaster& page, double x0, double y0, double x1, double y1) {
  int ink = 0;
  for (int y = static_cast<int>(y0 * 72); y < static_cast<int>(y1 * 72) && y < page.Height; ++y)
    for (int x = static_cast<int>(x0 * 72); x < static_cast<int>(x1 * 72) && x < page.Width; ++x)
      ink += IsInk(page.At((x + 0.5) / 72, (y + 0.5) / 72));
  return ink;
}

// The top of the first word "after" on the PDF's pages, in inches; -1 when there is none.
inline double AfterTop(const std::string& pdf) {
  const TPdfText text = ReadPdfText(pdf);
  const TPdfWord* after = text.Find("after");
  return after ? after->YMin / 72 : -1;
}

inline std::string LookPath(const std::string& name) {
  return std::string(DROVANE_BINARY_DIR) + "/tests/desktop/media/" + name;
}

inline void SaveBitmap(const TBitmap& b, const std::string& name) {
  if (b.Empty()) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, b.Width, b.Height);
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < b.Width; ++x) {
      guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4;
      const std::uint32_t c = b.At(x, y);
      p[0] = static_cast<guchar>(c >> 16);
      p[1] = static_cast<guchar>(c >> 8);
      p[2] = static_cast<guchar>(c);
      p[3] = static_cast<guchar>(c >> 24);
    }
  gdk_pixbuf_save(pixbuf, LookPath(name).c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

// The first page at 72 dots per inch; a copy at 100 kept as PNG.
inline TRaster FirstPage(const std::string& pdf, const std::string& look_name) {
  const std::string png = LookPath(look_name.substr(0, look_name.rfind(".png")));  // pdftoppm adds it
  std::system(("pdftoppm -r 100 -png -singlefile -f 1 -l 1 " + Quoted(pdf) + " " + Quoted(png)).c_str());
  return RenderPage(pdf, 1);
}

}  // namespace drovane::testing_support
