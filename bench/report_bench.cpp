// A long report to PDF: 2,000 paragraphs, 50 tables and 100 pictures,
// against drawing the same text runs (and then every same operation)
// straight with pango and cairo. The ratio counters compare the two in the
// same run; the goal is a report at most 1.5 times the straight drawing.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desktop/canvas/cairo_canvas.h"
#include "desktop/canvas/pdf_report.h"
#include "lib/graphic.h"
#include "report/reportprinter.h"
#include "support/temp_dir.h"

namespace drovane {
namespace {

using testing_support::TempDir;

constexpr int kParagraphs = 2000, kTables = 50, kPictures = 100;

// Deterministic words, some with Windows-1252 accents as a movie sends them.
std::string Words(unsigned& seed, int count) {
  static const char* const kVocabulary[] = {"le",
                                            "stagiaire",
                                            "a",
                                            "termin\xE9",
                                            "module",
                                            "s\xE9"
                                            "curit\xE9",
                                            "score",
                                            "progress",
                                            "the",
                                            "learner",
                                            "completed",
                                            "lesson",
                                            "\xE9t\xE9",
                                            "r\xE9sultat",
                                            "of",
                                            "and",
                                            "question",
                                            "r\xE9ponse",
                                            "course",
                                            "passed",
                                            "temps",
                                            "session",
                                            "\xE0",
                                            "with"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += (i ? " " : "") + std::string(kVocabulary[(seed >> 16) % std::size(kVocabulary)]);
  }
  return out;
}

std::string Markup(const std::string& pictures) {
  std::string m = "<report>";
  unsigned seed = 7;
  for (int i = 0; i < kParagraphs; ++i) {
    m += i % 100 == 0 ? "<p fontsize=\"16\">" : i % 7 == 0 ? "<p indent=\"36\">" : "<p>";
    m += Words(seed, 20 + static_cast<int>(seed % 60)) + "</p>";
    if (i % (kParagraphs / kTables) == kParagraphs / kTables - 1) {
      m += "<table>";
      for (int r = 0; r < 6; ++r) {
        m += "<tr>";
        m += r == 0 ? "<td border=\"1\" width=\"144\" rowspan=\"2\">" : "<td border=\"1\" width=\"144\">";
        m += "<![CDATA[" + Words(seed, 3) + "]]></td>";
        m += "<td border=\"1\"><![CDATA[" + Words(seed, 12) + "]]></td>";
        m += "<td border=\"1\" align=\"right\"><![CDATA[" + std::to_string(seed % 100) + "]]></td></tr>";
      }
      m += "</table>";
    }
    if (i % (kParagraphs / kPictures) == kParagraphs / kPictures - 1)
      m += "<img src=\"" + pictures + "pic" + std::to_string(i % 4) + (i % 8 < 4 ? ".bmp" : ".jpg") +
           "\" align=\"center\"/>";
  }
  return m + "</report>";
}

// Pictures of 240 by 160 pixels, as BMP and JPEG files.
void WritePictures(const std::string& folder) {
  for (int k = 0; k < 4; ++k) {
    TBitmap b(240, 160);
    for (int y = 0; y < b.Height; ++y)
      for (int x = 0; x < b.Width; ++x)
        b.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>((x + 60 * k) % 256) << 16 |
                     static_cast<std::uint32_t>(y % 256) << 8 | static_cast<std::uint32_t>((x * y) % 256);
    SaveBitmapAsJPEG(b, folder + "pic" + std::to_string(k) + ".jpg", 90);
    // A 24-bit Windows bitmap, bottom-up.
    const int row = b.Width * 3;
    std::string bmp(54 + static_cast<std::size_t>(row) * b.Height, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(bmp.size()), 4), put(10, 54, 4), put(14, 40, 4);
    put(18, 240, 4), put(22, 160, 4), put(26, 1, 2), put(28, 24, 2);
    for (int y = 0; y < b.Height; ++y)
      for (int x = 0; x < b.Width; ++x)
        put(54 + static_cast<std::size_t>((b.Height - 1 - y) * row + x * 3), b.At(x, y), 3);
    testing_support::WriteFile(folder + "pic" + std::to_string(k) + ".bmp", bmp);
  }
}

// What a report job drew, to be drawn again straight.
struct TDrawn {
  struct TText {
    int page;
    double x, y, size;
    std::string text;
  };
  struct TLine {
    int page;
    double x1, y1, x2, y2;
  };
  struct TPicture {
    int page;
    double x1, y1, x2, y2;
    TBitmap bitmap;
  };
  std::vector<TText> texts;
  std::vector<TLine> lines;
  std::vector<TPicture> pictures;
  int pages = 0;
};

class TCapturingCanvas : public TCairoCanvas {
 public:
  TCapturingCanvas(TPaperSize paper, TCairoPageSink& sink, TDrawn& drawn)
      : TCairoCanvas(paper, sink), drawn_(drawn) {}

 protected:
  void DrawText(double x, double y, std::string_view utf8) override {
    drawn_.texts.push_back({PageNumber(), x, y, FontSize(), std::string(utf8)});
    TCairoCanvas::DrawText(x, y, utf8);
  }
  void DrawLine(double x1, double y1, double x2, double y2) override {
    drawn_.lines.push_back({PageNumber(), x1, y1, x2, y2});
    TCairoCanvas::DrawLine(x1, y1, x2, y2);
  }
  void DrawBitmap(double x1, double y1, double x2, double y2, const TBitmap& bitmap) override {
    drawn_.pictures.push_back({PageNumber(), x1, y1, x2, y2, bitmap});
    TCairoCanvas::DrawBitmap(x1, y1, x2, y2, bitmap);
  }

 private:
  TDrawn& drawn_;
};

class TPdfSink : public TCairoPageSink {
 public:
  explicit TPdfSink(const std::string& path, TPaperSize paper) {
    surface_ = cairo_pdf_surface_create(path.c_str(), paper.Width * 72, paper.Height * 72);
    cr_ = cairo_create(surface_);
  }
  ~TPdfSink() override {
    cairo_destroy(cr_);
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
  cairo_t* BeginPage() override { return cr_; }
  void EndPage() override { cairo_show_page(cr_); }
  cairo_t* Context() const { return cr_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The job on a canvas that also writes down what it draws.
class TCapturingSystem : public TReportSystem {
 public:
  TCapturingSystem(std::string path, TDrawn& drawn) : path_(std::move(path)), drawn_(drawn) {}
  void Execute() override {
    TPdfSink sink(path_, TPaperSize{});
    TCapturingCanvas canvas(TPaperSize{}, sink, drawn_);
    canvas.BeginJob();
    OnPrint(canvas);
    canvas.EndJob();
    drawn_.pages = canvas.PageNumber();
  }

 private:
  std::string path_;
  TDrawn& drawn_;
};

void RunReport(TReportSystem& system, const std::string& markup) {
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.Execute();
}

// Draws the captured operations straight: a pango layout per text run.
void DrawStraight(const TDrawn& drawn, const std::string& path, bool everything) {
  TPdfSink sink(path, TPaperSize{});
  cairo_t* cr = sink.Context();
  // The same text settings as the report canvas: 72 units to the inch, no hinting.
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Arial");
  double size = 0;
  std::size_t t = 0, l = 0, p = 0;
  for (int page = 1; page <= drawn.pages; ++page) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (; t < drawn.texts.size() && drawn.texts[t].page == page; ++t) {
      const TDrawn::TText& run = drawn.texts[t];
      if (run.size != size) {
        size = run.size;
        pango_font_description_set_size(font, static_cast<gint>(std::lround(size * PANGO_SCALE)));
        pango_layout_set_font_description(layout, font);
      }
      pango_layout_set_text(layout, run.text.data(), static_cast<int>(run.text.size()));
      cairo_move_to(cr, run.x * 72, run.y * 72 - pango_layout_get_baseline(layout) / double(PANGO_SCALE));
      pango_cairo_show_layout(cr, layout);
    }
    for (; l < drawn.lines.size() && drawn.lines[l].page == page; ++l) {
      if (!everything) continue;
      cairo_move_to(cr, drawn.lines[l].x1 * 72, drawn.lines[l].y1 * 72);
      cairo_line_to(cr, drawn.lines[l].x2 * 72, drawn.lines[l].y2 * 72);
      cairo_stroke(cr);
    }
    for (; p < drawn.pictures.size() && drawn.pictures[p].page == page; ++p) {
      if (!everything) continue;
      const TDrawn::TPicture& pic = drawn.pictures[p];
      PaintBitmap(cr, pic.x1 * 72, pic.y1 * 72, (pic.x2 - pic.x1) * 72, (pic.y2 - pic.y1) * 72, pic.bitmap);
    }
    cairo_show_page(cr);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
}

struct TFixture {
  TempDir dir;
  std::string markup;
  TDrawn drawn;
  TFixture() {
    WritePictures(dir.path() + "/");
    markup = Markup(dir.path() + "/");
    TCapturingSystem capture(dir / "captured.pdf", drawn);
    RunReport(capture, markup);
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_ReportToPdf(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    TPdfReportSystem pdf(f.dir / "report.pdf", TPaperSize{});
    RunReport(pdf, f.markup);
  }
  state.counters["pages"] = f.drawn.pages;
  state.counters["text_runs"] = static_cast<double>(f.drawn.texts.size());
}
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond);

void BM_StraightTextRuns(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) DrawStraight(f.drawn, f.dir / "straight.pdf", false);
}
BENCHMARK(BM_StraightTextRuns)->Unit(benchmark::kMillisecond);

void BM_StraightEverything(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) DrawStraight(f.drawn, f.dir / "straight.pdf", true);
}
BENCHMARK(BM_StraightEverything)->Unit(benchmark::kMillisecond);

// The three side by side in each iteration, for the ratios.
void BM_Ratio(benchmark::State& state) {
  TFixture& f = Fixture();
  using TClock = std::chrono::steady_clock;
  double report = 0, text = 0, everything = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    TPdfReportSystem pdf(f.dir / "report.pdf", TPaperSize{});
    RunReport(pdf, f.markup);
    auto t1 = TClock::now();
    DrawStraight(f.drawn, f.dir / "straight.pdf", false);
    auto t2 = TClock::now();
    DrawStraight(f.drawn, f.dir / "straight.pdf", true);
    auto t3 = TClock::now();
    report += std::chrono::duration<double>(t1 - t0).count();
    text += std::chrono::duration<double>(t2 - t1).count();
    everything += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["report_vs_text_runs"] = report / text;
  state.counters["report_vs_same_operations"] = report / everything;
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace drovane

BENCHMARK_MAIN();
