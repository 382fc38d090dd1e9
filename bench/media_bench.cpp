// Movie frames and formulas of report jobs, drawn off screen (under Xvfb):
// - job: a report with 20 movie pictures and 20 formulas printed to PDF, one
//   job (one hidden control) per iteration; the counters give the first
//   picture of the job (the view and the runtime starting) and the mean time
//   of a movie picture and of a formula after it;
// - movie, formula: one picture on a control already running; their medians
//   are printed beside their goals (50 ms a movie picture, 10 ms a formula).
//   xvfb-run -a build/bench/media_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/canvas/pdf_report.h"
#include "desktop/media/offscreen_media.h"
#include "desktop/ruffle/ruffle_host.h"
#include "formats/swf/swf_builder.h"
#include "report/reportprinter.h"
#include "support/test_movies.h"

namespace {

using namespace drovane;
using Clock = std::chrono::steady_clock;
constexpr int kPictures = 20;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each picture's time, for the medians printed beside the goals: in a
// report job after its first picture, and alone on a running control.
std::vector<double> g_job_movie_ms, g_job_formula_ms, g_movie_ms, g_formula_ms;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Times every picture the report asks for.
class TTimedRenderer final : public TMediaRenderer {
 public:
  explicit TTimedRenderer(TMediaRenderer& inner) : inner_(inner) {}
  std::optional<TBitmap> RenderMovie(const std::string& path, int width, int height, int zoom_width,
                                     int zoom_height) override {
    const auto start = Clock::now();
    auto out = inner_.RenderMovie(path, width, height, zoom_width, zoom_height);
    Record(MillisecondsSince(start), true, out.has_value());
    return out;
  }
  std::optional<TBitmap> RenderFormula(const std::string& mathml, int width, int height) override {
    const auto start = Clock::now();
    auto out = inner_.RenderFormula(mathml, width, height);
    Record(MillisecondsSince(start), false, out.has_value());
    return out;
  }

  double First = 0, Movies = 0, Formulas = 0;
  int MovieCount = 0, FormulaCount = 0, Drawn = 0, Calls = 0;

 private:
  void Record(double ms, bool movie, bool drawn) {
    Drawn += drawn;
    if (Calls++ == 0) {
      First += ms;
    } else if (movie) {
      Movies += ms;
      ++MovieCount;
      g_job_movie_ms.push_back(ms);
    } else {
      Formulas += ms;
      ++FormulaCount;
      g_job_formula_ms.push_back(ms);
    }
  }
  TMediaRenderer& inner_;
};

struct TBench {
  std::filesystem::path Folder;
  std::unique_ptr<TRuffleMovieHost> Host;
  std::unique_ptr<TOffscreenMediaRenderer> Renderer;
  std::vector<std::string> Movies, Formulas;
  std::string Markup;

  TBench() {
    Folder = std::filesystem::temp_directory_path() / ("drovane_media_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    for (int i = 0; i < kPictures; ++i) {
      const std::string path = (Folder / ("movie" + std::to_string(i) + ".swf")).string();
      const auto shade = static_cast<std::uint32_t>(i * 12);
      std::ofstream(path, std::ios::binary)
          << PictureMovie(200, 150, TSwfColor::Rgb(0xFFFFFF - shade),
                          {{10, 10, 80 + i, 60, TSwfColor::Rgb(0xFF0000 | shade)},
                           {100, 75, 90, 70, TSwfColor::Rgb(0x0000FF)}});
      Movies.push_back(path);
    }
    const std::filesystem::path mathml = std::filesystem::path(DROVANE_FIXTURES) / "mathml";
    for (const auto& entry : std::filesystem::directory_iterator(mathml)) {
      if (entry.path().extension() != ".mml") continue;                                 // the folder's README
      if (entry.path().filename() == "GeneralLayout_mpadded_mpadded-2a.mml") continue;  // nothing to draw
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      Formulas.push_back(text.str());
    }
    Markup = "<report>";
    for (int i = 0; i < kPictures; ++i) {
      Markup += "<p>Picture " + std::to_string(i + 1) + "</p><img src=\"" + Movies[i] +
                "\" width=\"300\" height=\"225\"/>";
      Markup += "<mathml>" + Formulas[i % Formulas.size()] + "</mathml>";
    }
    Markup += "</report>";

    TRuffleHostOptions host;
    host.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    host.CourseFolder = Folder.string();
    Host = std::make_unique<TRuffleMovieHost>(host);
    TOffscreenMediaOptions media;
    media.MovieFolder = Folder.string();
    media.Log = [](const std::string& line) { std::fprintf(stderr, "media: %s\n", line.c_str()); };
    Renderer = std::make_unique<TOffscreenMediaRenderer>(*Host, media);
  }

  ~TBench() {
    Renderer.reset();
    Host.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void BM_ReportWith20MoviesAnd20Formulas(benchmark::State& state) {
  TBench& b = Bench();
  TTimedRenderer timed(*b.Renderer);
  const std::string pdf = (b.Folder / "report.pdf").string();
  for (auto _ : state) {
    TPdfReportSystem system(pdf, TPaperSize{});
    TReportPrinter printer;
    printer.SetDocumentText(b.Markup);
    printer.SetReportSystem(&system);
    printer.SetMargins(0.5, 0.5, 0.5, 0.5);
    printer.SetMediaRenderer(&timed);
    printer.Execute();
    b.Renderer->EndJob();  // the next job starts a view of its own
    timed.Calls = 0;
  }
  const double jobs = static_cast<double>(state.iterations());
  state.counters["first_ms"] = timed.First / jobs;
  state.counters["movie_ms"] = timed.MovieCount ? timed.Movies / timed.MovieCount : 0;
  state.counters["formula_ms"] = timed.FormulaCount ? timed.Formulas / timed.FormulaCount : 0;
  state.counters["drawn"] = timed.Drawn / jobs;  // of 40 pictures a job
}
BENCHMARK(BM_ReportWith20MoviesAnd20Formulas)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MoviePicture(benchmark::State& state) {
  TBench& b = Bench();
  b.Renderer->RenderMovie(b.Movies[0], 300, 225, 0, 0);  // the control and the runtime are running
  int i = 0, drawn = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    drawn += b.Renderer->RenderMovie(b.Movies[++i % kPictures], 300, 225, 0, 0).has_value();
    g_movie_ms.push_back(MillisecondsSince(start));
  }
  state.counters["drawn"] = drawn / static_cast<double>(state.iterations());
  state.counters["median_ms"] = Median(g_movie_ms);
}
BENCHMARK(BM_MoviePicture)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FormulaPicture(benchmark::State& state) {
  TBench& b = Bench();
  b.Renderer->RenderFormula(b.Formulas[0], 200, 100);
  std::size_t i = 0;
  int drawn = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    drawn += b.Renderer->RenderFormula(b.Formulas[++i % b.Formulas.size()], 200, 100).has_value();
    g_formula_ms.push_back(MillisecondsSince(start));
  }
  state.counters["drawn"] = drawn / static_cast<double>(state.iterations());
  state.counters["median_ms"] = Median(g_formula_ms);
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintSummary() {
  if (!g_job_movie_ms.empty()) {
    const double movie = Median(g_job_movie_ms), formula = Median(g_job_formula_ms);
    std::printf(
        "\nIn a report job, a movie picture after the first: median %.1f ms of %zu   goal 50 ms: %s\n", movie,
        g_job_movie_ms.size(), Verdict(movie <= 50));
    std::printf(
        "In a report job, a formula after the first picture: median %.1f ms of %zu   goal 10 ms: %s\n",
        formula, g_job_formula_ms.size(), Verdict(formula <= 10));
  }
  if (!g_movie_ms.empty()) {
    const double median = Median(g_movie_ms);
    std::printf("Alone, a movie picture after the first: median %.1f ms of %zu   goal 50 ms: %s\n", median,
                g_movie_ms.size(), Verdict(median <= 50));
  }
  if (!g_formula_ms.empty()) {
    const double median = Median(g_formula_ms);
    std::printf("Alone, a formula: median %.1f ms of %zu   goal 10 ms: %s\n", median, g_formula_ms.size(),
                Verdict(median <= 10));
  }
}
BENCHMARK(BM_FormulaPicture)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "media_bench: no display: run under xvfb-run -a\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
