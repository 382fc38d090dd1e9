// The run-time API of a standard package in the core: an LMSSetValue round
// trip (the set, then LMSGetLastError as a SCO asks it) on the elements SCOs
// set most, in a record that already holds a long attempt. Each round trip
// is timed alone; the closing table gives the median beside its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "system/codepage/codepage.h"
#include "tracking/package/scorm_runtime.h"

namespace drovane {
namespace {

constexpr double kGoalUs = 50;

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// A record after a long course: 50 objectives and 200 interactions.
TScoRecord LongRecord() {
  TScoRecord record;
  record.Sessions = 3;
  for (int i = 0; i < 50; ++i) {
    record.Values[W("cmi.objectives." + std::to_string(i) + ".id")] = W("objective_" + std::to_string(i));
    record.Values[W("cmi.objectives." + std::to_string(i) + ".status")] = u"passed";
  }
  for (int i = 0; i < 200; ++i) {
    const std::string head = "cmi.interactions." + std::to_string(i) + ".";
    record.Values[W(head + "id")] = W("q" + std::to_string(i));
    record.Values[W(head + "result")] = u"correct";
  }
  record.Values[u"cmi.suspend_data"] = std::u16string(4000, u'x');
  return record;
}

struct TCase {
  const char* name;
  std::u16string element;
  std::u16string value;
};

std::vector<TCase> Cases() {
  return {
      {"lesson_location", u"cmi.core.lesson_location", u"page_12"},
      {"lesson_status", u"cmi.core.lesson_status", u"incomplete"},
      {"score.raw", u"cmi.core.score.raw", u"85.5"},
      {"session_time", u"cmi.core.session_time", u"0000:12:34.56"},
      {"suspend_data (4 KB)", u"cmi.suspend_data", std::u16string(4096, u'a')},
      {"objectives.49.score.raw", u"cmi.objectives.49.score.raw", u"75"},
      {"interactions.0.student_response", u"cmi.interactions.0.student_response", u"a,b,c"},
  };
}

struct TFigure {
  std::string what;
  double median_us;
};

// By case; a benchmark runs more than once while it finds its iteration
// count, and the last, longest run stands.
std::map<std::int64_t, TFigure>& Figures() {
  static std::map<std::int64_t, TFigure> figures;
  return figures;
}

void BM_SetValueRoundTrip(benchmark::State& state) {
  const TCase c = Cases()[static_cast<std::size_t>(state.range(0))];
  TScormRuntime api(TScoLaunch{}, LongRecord());
  api.LMSInitialize(u"");
  api.LMSSetValue(u"cmi.interactions.0.id", u"q0");  // the attempt's own interaction 0
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::u16string answer = api.LMSSetValue(c.element, c.value);
    std::u16string error = api.LMSGetLastError();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(answer);
    benchmark::DoNotOptimize(error);
    if (answer != u"true" || error != u"0") state.SkipWithError("the set was refused");
    if (samples.size() < samples.capacity())
      samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  const double median = samples.empty() ? 0 : samples[samples.size() / 2];
  state.counters["median_us"] = median;
  state.SetLabel(c.name);
  Figures()[state.range(0)] = {std::string("LMSSetValue round trip, ") + c.name, median};
}
BENCHMARK(BM_SetValueRoundTrip)->DenseRange(0, 6)->MinTime(0.2);

}  // namespace
}  // namespace drovane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!drovane::Figures().empty()) {
    std::printf("\n%-56s %12s %8s\n", "goal (median of single round trips)", "median (us)", "goal");
    for (const auto& [index, f] : drovane::Figures())
      std::printf("%-56s %12.3f %8s\n", f.what.c_str(), f.median_us,
                  ("<=" + std::to_string(static_cast<int>(drovane::kGoalUs))).c_str());
  }
  benchmark::Shutdown();
  return 0;
}
