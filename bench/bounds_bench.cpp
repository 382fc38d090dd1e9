// Time and memory on hostile or huge inputs, each at several sizes so that
// the time per byte shows whether the cost stays linear:
//   - a report and a stored tracking document nested up to 100,000 levels;
//   - a tracking document of up to 50 MB: parsed, and loaded by the store;
//   - a manifest of up to 140,000 items (57 MB, near the 64 MB bound of the
//     documents the program reads);
//   - a folder name of millions of separators;
//   - the users-with-sessions document of a deeply nested tracking document
//     (its readable form indents every line by its depth).
// Memory is the growth of the peak resident size over one run (the peak is
// reset through /proc/self/clear_refs after the heap is trimmed), reported
// in MB and as a multiple of the input ("x_input").
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "course/disc/parcours.h"
#include "lib/file_io.h"
#include "lib/xml.h"
#include "report/recording_canvas.h"
#include "report/reportprinter.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"
#include "tracking/disc/lms.h"

namespace drovane {
namespace {

using testing_support::TempDir;

// ---- Memory ----

std::int64_t StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

// The growth of the peak resident size while body runs, in bytes.
template <typename Body>
std::int64_t PeakGrowth(Body&& body) {
  ::malloc_trim(0);
  const std::int64_t before = StatusKb("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the current size
  body();
  return (StatusKb("VmHWM") - before) * 1024;
}

// Runs body once for its memory, then in the timing loop.
template <typename Body>
void Measure(benchmark::State& state, std::size_t input_bytes, Body&& body) {
  const std::int64_t peak = PeakGrowth(body);
  for (auto _ : state) body();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input_bytes));
  state.counters["input_MB"] = static_cast<double>(input_bytes) / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["x_input"] = static_cast<double>(peak) / static_cast<double>(input_bytes);
}

std::string Repeat(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// ---- Courses and documents ----

constexpr int kScos = 50;

const TParcours& Course() {
  static const std::unique_ptr<TParcours> course = [] {
    auto parcours = std::make_unique<TParcours>();
    for (int i = 1; i <= kScos; ++i) {
      auto sco = std::make_unique<TSCO>();
      sco->Title = u"Module " + Utf8ToUtf16(std::to_string(i));
      sco->LOMList = {{u"Titre du module", u"Description du module"}};
      parcours->AddSCO(std::move(sco));
    }
    return parcours;
  }();
  return *course;
}

// A tracking document as the store writes it, of about the given size: one
// session of 50 SCOs with plausible values, repeated (ANSI bytes).
std::string TrackingDocument(std::size_t bytes) {
  TLMSAPI lms(Course());
  lms.TrackingId = u"course1";
  lms.Login = u"learner1";
  lms.Initialize();
  for (int sco = 1; sco <= kScos; ++sco) {
    lms.ScoNumber = sco;
    lms.SetValue(u"lesson_location", u"page_12");
    lms.SetValue(u"lesson_status", u"incomplete");
    lms.SetValue(u"score", u"75");
    lms.SetValue(u"suspend_data", u"q1=a;q2=b;q3=c;visited=1,2,3,4,5,6,7,8");
  }
  const std::string one = NarrowAnsi(lms.TrackingXml());
  const std::size_t from = one.find("\t\t\t<session");
  const std::size_t to = one.find("\t\t</sessions>");
  const std::string session = one.substr(from, to - from);
  return one.substr(0, from) + Repeat(session, bytes / session.size() + 1) + one.substr(to);
}

// A tracking document whose first SCO holds its values at the bottom of a nesting.
std::string DeepTrackingDocument(std::size_t depth) {
  return "<trackings><tracking id=\"course1\" login=\"learner1\"><sessions><session id=\"1\"><units><sco>" +
         Repeat("<x>", depth) + "<lesson_location><![CDATA[deep]]></lesson_location>" +
         Repeat("</x>", depth) + "</sco></units></session></sessions></tracking></trackings>";
}

const std::string& Cached(std::map<std::int64_t, std::string>& cache, std::int64_t key,
                          std::string (*make)(std::size_t)) {
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, make(static_cast<std::size_t>(key))).first;
  return it->second;
}

const std::string& Tracking(std::int64_t megabytes) {
  static std::map<std::int64_t, std::string> cache;
  return Cached(cache, megabytes << 20, TrackingDocument);
}

// ---- Deep nesting ----

void BM_DeepReport(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  const std::string markup =
      "<r>" + Repeat("<div><p>a</p>", depth) + "<p>deepest</p>" + Repeat("</div>", depth) + "</r>";
  Measure(state, markup.size(), [&] {
    TRecordingReportSystem system;
    TReportPrinter printer;
    printer.SetDocumentText(markup);
    printer.SetReportSystem(&system);
    printer.SetMargins(0.5, 0.5, 0.5, 0.5);
    printer.Execute();
    benchmark::DoNotOptimize(system.Canvas()->OpCount());
  });
}
BENCHMARK(BM_DeepReport)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeepTrackingLoad(benchmark::State& state) {
  const std::u16string text = WidenAnsi(DeepTrackingDocument(static_cast<std::size_t>(state.range(0))));
  Measure(state, text.size(), [&] {
    TLMSAPI lms(Course());
    lms.ParseTracking(text);
    benchmark::DoNotOptimize(lms.Sessions.size());
  });
}
BENCHMARK(BM_DeepTrackingLoad)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Grows with the square of the depth: every line of the readable form is indented by its level.
void BM_DeepUsersSessions(benchmark::State& state) {
  TempDir dir;
  const std::string document = DeepTrackingDocument(static_cast<std::size_t>(state.range(0)));
  std::filesystem::create_directories(dir / "learner1");
  std::ofstream(dir / "learner1/tracking.xml", std::ios::binary) << document;
  TLMSAPI lms(Course());
  lms.TrackMode = u"file";
  lms.TrackPath = Utf8ToUtf16(dir.path());
  lms.Users.Add(u"learner1", u"pw", u"01/01/2024");
  std::size_t written = 0;
  Measure(state, document.size(), [&] { written = lms.UsersSessionsXml().size(); });
  state.counters["output_x_input"] = static_cast<double>(written) / static_cast<double>(document.size());
}
BENCHMARK(BM_DeepUsersSessions)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// ---- A large tracking document ----

void BM_ParseTracking(benchmark::State& state) {
  const std::string& document = Tracking(state.range(0));
  Measure(state, document.size(), [&] {
    TNativeXml xml;
    xml.LoadFromText(document);
    benchmark::DoNotOptimize(xml.Root().ChildCount());
  });
}
BENCHMARK(BM_ParseTracking)->Arg(12)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_LoadTracking(benchmark::State& state) {
  const std::string& document = Tracking(state.range(0));
  TempDir dir;
  std::filesystem::create_directories(dir / "course1/learner1");
  std::ofstream(dir / "course1/learner1/tracking.xml", std::ios::binary) << document;
  TLMSAPI lms(Course());
  lms.TrackMode = u"file";
  lms.TrackPath = Utf8ToUtf16(dir.path());
  lms.TrackingId = u"course1";
  lms.Login = u"learner1";
  Measure(state, document.size(), [&] {
    lms.LoadTracking();
    benchmark::DoNotOptimize(lms.Sessions.size());
  });
  state.counters["sessions"] = static_cast<double>(lms.Sessions.size());
}
BENCHMARK(BM_LoadTracking)->Arg(12)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// ---- A large manifest ----

void BM_ReadManifest(benchmark::State& state) {
  std::string items;
  for (std::int64_t i = 1; i <= state.range(0); ++i) {
    const std::string n = std::to_string(i);
    items += "<item identifier=\"i" + n + "\" identifierref=\"r" + n + "\"><title>Module " + n +
             "</title><adlcp:masteryscore>80</adlcp:masteryscore><metadata><lom:lom><lom:general>"
             "<lom:title><lom:langstring xml:lang=\"fr\">Module " +
             n + "</lom:langstring><lom:langstring xml:lang=\"en\">Unit " + n +
             "</lom:langstring></lom:title><lom:description><lom:langstring xml:lang=\"fr\">Description"
             "</lom:langstring></lom:description></lom:general></lom:lom></metadata></item>\n";
  }
  const std::string manifest =
      "<?xml version=\"1.0\"?>\n<manifest identifier=\"m\"><organizations><organization>"
      "<title>Course</title>\n" +
      items + "</organization></organizations></manifest>\n";
  TempDir dir;
  std::ofstream(dir / "imsmanifest.xml", std::ios::binary) << manifest;
  const std::u16string path = Utf8ToUtf16(dir / "imsmanifest.xml");
  std::size_t scos = 0;
  Measure(state, manifest.size(), [&] {
    TParcours parcours;
    parcours.ReadManifest(path);
    scos = parcours.SCOCount();
  });
  state.counters["scos"] = static_cast<double>(scos);
}
BENCHMARK(BM_ReadManifest)->Arg(2500)->Arg(10000)->Arg(40000)->Arg(140000)->Unit(benchmark::kMillisecond);

// ---- A long name ----

void BM_ForceFoldersSeparators(benchmark::State& state) {
  TempDir dir;
  const std::string name = dir / "a" + std::string(static_cast<std::size_t>(state.range(0)), '\\') + "b";
  Measure(state, name.size(), [&] { benchmark::DoNotOptimize(ForceFolders(name)); });
}
BENCHMARK(BM_ForceFoldersSeparators)->Arg(1 << 20)->Arg(2 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drovane

BENCHMARK_MAIN();
