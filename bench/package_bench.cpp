// Standard packages: reading a manifest of many items, unpacking a zipped
// package into the cache (the first start after a new zip), opening it again
// from the cache (every later start), and evaluating prerequisites.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "course/package/prerequisites.h"
#include "course/package/scorm_package.h"
#include "course/package_source.h"
#include "support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// A folder for the whole run, its own cache below it.
const std::string& Scratch() {
  static const std::string scratch = [] {
    std::string templ = (fs::temp_directory_path() / "drovane_package_bench_XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    ::setenv("XDG_CACHE_HOME", (templ + "/cache").c_str(), 1);
    static std::string removed_at_exit;
    removed_at_exit = templ;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed_at_exit, ec);
    });
    return templ;
  }();
  return scratch;
}

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A manifest of `topics` topics of ten SCOs each, every SCO its own resource
// on one of ten pages, the quizzes with parameters.
std::string Manifest(int topics) {
  std::string items, resources;
  for (int t = 0; t < topics; ++t) {
    items += "<item identifier=\"t" + std::to_string(t) + "\"><title>Topic " + std::to_string(t) + "</title>";
    for (int s = 0; s < 10; ++s) {
      const std::string id = std::to_string(t) + "_" + std::to_string(s);
      items += "<item identifier=\"i" + id + "\" identifierref=\"r" + id +
               "\" parameters=\"?questions=" + id + "\"><title>Page " + id +
               "</title><adlcp:masteryscore>80</adlcp:masteryscore>" +
               "<adlcp:prerequisites type=\"aicc_script\">i" + std::to_string(t) +
               "_0</adlcp:prerequisites></item>";
      resources += "<resource identifier=\"r" + id +
                   "\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"pages/p" + std::to_string(s) +
                   ".html\"><file href=\"pages/p" + std::to_string(s) + ".html\"/></resource>";
    }
    items += "</item>";
  }
  return "<?xml version=\"1.0\"?><manifest identifier=\"bench\" "
         "xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\""
         " xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\"><organizations "
         "default=\"o\"><organization "
         "identifier=\"o\"><title>Bench</title>" +
         items + "</organization></organizations><resources>" + resources + "</resources></manifest>";
}

void BM_ReadScormPackage(benchmark::State& state) {
  const std::string folder = Scratch() + "/manifest" + std::to_string(state.range(0)) + "/";
  Write(folder + "imsmanifest.xml", Manifest(static_cast<int>(state.range(0))));
  for (int s = 0; s < 10; ++s) Write(folder + "pages/p" + std::to_string(s) + ".html", "<html/>");
  for (auto _ : state) benchmark::DoNotOptimize(drovane::ReadScormPackage(folder));
  state.counters["items"] = static_cast<double>(state.range(0) * 11);
}

// A package of `files` pages of 20 KB of HTML, deflated.
std::string PackageZip(int files) {
  drovane::testing_support::TZipBuilder zip;
  zip.Add({.Name = "imsmanifest.xml", .Data = Manifest(1)});
  std::string page = "<html><body>";
  while (page.size() < 20000)
    page += "<p>Golf is played on a course of eighteen holes, " + std::to_string(page.size()) + ".</p>";
  for (int i = 0; i < files; ++i) zip.Add({.Name = "pages/p" + std::to_string(i) + ".html", .Data = page});
  return zip.Finish();
}

void BM_UnpackZip(benchmark::State& state) {
  const std::string zip = Scratch() + "/unpack.zip";
  Write(zip, PackageZip(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(Scratch() + "/cache", ec);
    state.ResumeTiming();
    benchmark::DoNotOptimize(drovane::OpenCoursePath(zip));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0) * 20000));
}

void BM_OpenCachedZip(benchmark::State& state) {
  const std::string zip = Scratch() + "/cached.zip";
  Write(zip, PackageZip(200));
  (void)drovane::OpenCoursePath(zip);
  for (auto _ : state) benchmark::DoNotOptimize(drovane::OpenCoursePath(zip));
}

void BM_Prerequisites(benchmark::State& state) {
  const drovane::TItemStatus status = [](std::u16string_view id) -> std::u16string {
    return id.size() % 2 ? u"completed" : u"incomplete";
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(
        drovane::PrerequisitesMet(u"intro & (quiz1=passed | 2*{a1, a22, a3}) & ~extra", status));
}

}  // namespace

BENCHMARK(BM_ReadScormPackage)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackZip)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCachedZip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prerequisites);
BENCHMARK_MAIN();
