// The package player's API call, the part of a page's round trip that the
// core does: TPackagePlayer::Call routing an LMSSetValue (and the
// LMSGetLastError a SCO asks after it) to the running attempt, and an
// LMSCommit that writes the learner's whole progress to the file store.
// Each call is timed alone; the closing table gives the medians, the first
// beside the core's part of the page's 1 ms goal.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/package/null_package_view.h"
#include "app/package/package_player.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

constexpr double kGoalUs = 50;

// A package of 40 SCOs in a fresh folder, its store beside it; removed at the end.
class TBenchPackage {
 public:
  TBenchPackage() {
    std::string templ = (std::filesystem::temp_directory_path() / "drovane_bench_XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root_ = templ;
    std::string items, resources;
    for (int i = 0; i < 40; ++i) {
      const std::string id = "sco" + std::to_string(i);
      items +=
          "<item identifier=\"" + id + "\" identifierref=\"r" + id + "\"><title>" + id + "</title></item>";
      resources += "<resource identifier=\"r" + id +
                   "\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"" + id + ".html\"/>";
      std::ofstream(root_ + "/" + id + ".html") << "<html></html>";
    }
    std::ofstream(root_ + "/imsmanifest.xml")
        << "<manifest identifier=\"bench\" xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\">"
           "<organizations default=\"o\"><organization identifier=\"o\"><title>Bench</title>"
        << items << "</organization></organizations><resources>" << resources << "</resources></manifest>";
  }
  ~TBenchPackage() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Folder() const { return root_ + "/"; }
  TPackageStoreSettings Settings() const {
    TPackageStoreSettings settings;
    settings.TrackPath = Utf8ToUtf16(root_ + "/store");
    settings.PackageId = u"bench";
    return settings;
  }

 private:
  std::string root_;
};

struct TCase {
  const char* name;
  std::u16string element;  // empty: LMSCommit
  std::u16string value;
};

std::vector<TCase> Cases() {
  return {
      {"LMSSetValue lesson_location", u"cmi.core.lesson_location", u"page_12"},
      {"LMSSetValue lesson_status, as shown", u"cmi.core.lesson_status", u"incomplete"},
      {"LMSSetValue lesson_status, changed (outline rebuilt)", u"cmi.core.lesson_status", u"passed"},
      {"LMSSetValue suspend_data (4 KB)", u"cmi.suspend_data", std::u16string(4096, u'a')},
      {"LMSSetValue interactions.0.student_response", u"cmi.interactions.0.student_response", u"a,b,c"},
      {"LMSCommit (whole progress, file store)", u"", u""},
  };
}

std::map<std::int64_t, std::pair<std::string, double>>& Figures() {
  static std::map<std::int64_t, std::pair<std::string, double>> figures;
  return figures;
}

void BM_PlayerCall(benchmark::State& state) {
  const TCase c = Cases()[static_cast<std::size_t>(state.range(0))];
  TBenchPackage package;
  // A view that records would copy the outline into every measured call that changes it.
  TNullPackagePlayerView view(u"Ann");
  TPackagePlayer player(package.Folder(), ReadScormPackage(package.Folder()), package.Settings(), view);
  player.Start();
  // Every SCO but the last has a long attempt behind it.
  for (int i = 0; i < 39; ++i) {
    player.Call(u"LMSInitialize", u"");
    player.Call(u"LMSSetValue", u"cmi.suspend_data", std::u16string(2000, u's'));
    for (int k = 0; k < 20; ++k)
      player.Call(u"LMSSetValue", Utf8ToUtf16("cmi.interactions." + std::to_string(k) + ".id"), u"q");
    player.Call(u"LMSSetValue", u"cmi.core.lesson_status", u"completed");
    player.Next();
    player.Call(u"LMSFinish", u"");
  }
  player.Call(u"LMSInitialize", u"");
  player.Call(u"LMSSetValue", u"cmi.interactions.0.id", u"q0");
  std::vector<double> samples;
  samples.reserve(1 << 16);
  // "passed" alternates with "failed", so that every set changes the status.
  const bool alternate = c.value == u"passed";
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    const std::u16string_view value = alternate && odd ? u"failed" : std::u16string_view(c.value);
    const auto start = std::chrono::steady_clock::now();
    std::u16string answer =
        c.element.empty() ? player.Call(u"LMSCommit", u"") : player.Call(u"LMSSetValue", c.element, value);
    std::u16string error = player.Call(u"LMSGetLastError");
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(answer);
    benchmark::DoNotOptimize(error);
    if (answer != u"true" || error != u"0") state.SkipWithError("the call was refused");
    if (samples.size() < samples.capacity())
      samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const double median = samples.empty() ? 0 : samples[samples.size() / 2];
  state.counters["median_us"] = median;
  state.SetLabel(c.name);
  Figures()[state.range(0)] = {c.name, median};
}
BENCHMARK(BM_PlayerCall)->DenseRange(0, 4)->MinTime(0.2);
BENCHMARK(BM_PlayerCall)->Arg(5)->Iterations(200);

}  // namespace
}  // namespace drovane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!drovane::Figures().empty()) {
    std::printf("\n%-56s %12s %8s\n", "TPackagePlayer::Call (median of single calls)", "median (us)", "goal");
    for (const auto& [index, f] : drovane::Figures())
      std::printf("%-56s %12.3f %8s\n", f.first.c_str(), f.second,
                  index < 5 ? ("<=" + std::to_string(static_cast<int>(drovane::kGoalUs))).c_str() : "-");
  }
  benchmark::Shutdown();
  return 0;
}
