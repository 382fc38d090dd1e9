// The off-screen renderer on a real movie host for tests: a course folder of
// the test's own, report jobs written to PDF with the renderer, and the
// colours of rendered pages and bitmaps.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/bitmap.h"
#include "platform/canvas/PdfReport.h"
#include "platform/canvas/pdf_words.h"
#include "platform/media/offscreen_media.h"
#include "platform/movie/ruffle/ruffle_fixture.h"
#include "report/ReportPrinter.h"

namespace drovane::testing_support {

inline constexpr unsigned kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Colours equal within a few steps per channel (scaling smooths edges).
inline bool Near(unsigned a, unsigned b, int tolerance = 24) {
  for (int shift : {16, 8, 0}) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Dark pixels (formula ink) in a box of a bitmap, in pixels.
inline int InkIn(const TBitmap& b, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, b.Height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, b.Width); ++x) {
      const unsigned p = b.At(x, y);
      ink += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 160;
    }
  return ink;
}

// The same on a page rendered at 72 dots per inch, the box in inches.
inline int InkIn(const TRaster& page, double x0, double y0, double x1, double y1) {
  int ink = 0;
  for (int y = static_cast<int>(y0 * 72); y < static_cast<int>(y1 * 72) && y < page.Height; ++y)
    for (int x = static_cast<int>(x0 * 72); x < static_cast<int>(x1 * 72) && x < page.Width; ++x) {
      const unsigned p = page.At((x + 0.5) / 72, (y + 0.5) / 72);
      ink += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 160;
    }
  return ink;
}

// Keeps a bitmap as PNG in the build folder, for a look.
inline void SaveBitmap(const TBitmap& b, const std::string& name) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, b.Width, b.Height);
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < b.Width; ++x) {
      guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4;
      const std::uint32_t c = b.At(x, y);
      p[0] = static_cast<guchar>(c >> 16), p[1] = static_cast<guchar>(c >> 8), p[2] = static_cast<guchar>(c),
      p[3] = static_cast<guchar>(c >> 24);
    }
  const std::string path = std::string(DROVANE_BINARY_DIR) + "/tests/platform/media/" + name;
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

class MediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a"; }

  void SetUp() override {
    TRuffleHostOptions host;
    host.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    host.CourseFolder = course_.path();
    host.Log = [this](const std::string& line) { log_.push_back("host: " + line); };
    host.ConsoleToStdout = std::getenv("DROVANE_DEBUG") != nullptr;
    host_ = std::make_unique<TRuffleMovieHost>(host);
    TOffscreenMediaOptions media;
    media.MovieFolder = course_.path();
    media.Log = [this](const std::string& line) { log_.push_back(line); };
    renderer_ = std::make_unique<TOffscreenMediaRenderer>(*host_, media);
  }

  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : log_) std::fprintf(stderr, "log: %s\n", line.c_str());
    renderer_.reset();
    host_.reset();
    PumpFor(50);
  }

  // Writes a movie into the course folder and returns its path.
  std::string AddMovie(const std::string& relative, const std::string& bytes) {
    WriteFile(course_ / relative, bytes);
    return course_ / relative;
  }

  // The markup printed to a letter-sized PDF with half-inch margins; its path.
  std::string Print(const std::string& markup, const std::string& name = "report.pdf") {
    const std::string pdf = out_ / name;
    TPdfReportSystem system(pdf, TPaperSize{});
    TReportPrinter printer;
    printer.SetDocumentText(markup);
    printer.SetReportSystem(&system);
    printer.SetMargins(0.5, 0.5, 0.5, 0.5);
    printer.SetMediaRenderer(renderer_.get());
    printer.Execute();
    return pdf;
  }

  // The first page, rendered; kept as PNG in the build folder for a look.
  static TRaster Page(const std::string& pdf, const std::string& look_name) {
    const std::string png = std::string(DROVANE_BINARY_DIR) + "/tests/platform/media/" + look_name;
    std::system(("pdftoppm -r 100 -png -singlefile -f 1 -l 1 " + Quoted(pdf) + " " + Quoted(png)).c_str());
    return RenderPage(pdf, 1);
  }

  TempDir course_, out_;
  std::vector<std::string> log_;
  std::unique_ptr<TRuffleMovieHost> host_;
  std::unique_ptr<TOffscreenMediaRenderer> renderer_;
};

}  // namespace drovane::testing_support
