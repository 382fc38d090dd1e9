// The tracking store with a long history: Commit and LoadTracking of a
// learner with up to 1,000 sessions of 50 SCOs (file form); Commit set
// against writing and flushing the same bytes with plain stdio, and
// LoadTracking against parsing the same document, each beside its goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/temp_dir.h"
#include "course/Parcours.h"
#include "lib/file_io.h"
#include "lib/xml.h"
#include "platform/codepage/codepage.h"
#include "tracking/lms.h"

namespace drovane {
namespace {

using testing_support::TempDir;

constexpr int kScos = 50;

std::unique_ptr<TParcours> Course() {
  auto course = std::make_unique<TParcours>();
  for (int i = 1; i <= kScos; ++i) {
    auto sco = std::make_unique<TSCO>();
    sco->Title = u"Module " + Utf8ToUtf16(std::to_string(i));
    sco->MasteryScore = 80;
    sco->LOMList = {{u"Titre du module", u"Description du module"}};
    course->AddSCO(std::move(sco));
  }
  return course;
}

// A learner in the file store with the given number of sessions of plausible values.
std::unique_ptr<TLMSAPI> Learner(const TParcours& course, const std::string& folder, int sessions) {
  auto lms = std::make_unique<TLMSAPI>(course);
  lms->TrackMode = u"file";
  lms->TrackPath = Utf8ToUtf16(folder);
  lms->TrackingId = u"course1";
  lms->Login = u"learner1";
  lms->Users.Add(u"learner1", u"secret", u"");
  for (int s = 0; s < sessions; ++s) {
    lms->Initialize();
    for (int sco = 1; sco <= kScos; ++sco) {
      lms->ScoNumber = sco;
      lms->SetValue(u"lesson_location", u"page_12");
      lms->SetValue(u"lesson_status", u"incomplete");
      lms->SetValue(u"score", u"75");
      lms->SetValue(u"session_time", u"00:12:34");
      lms->SetValue(u"suspend_data", u"q1=a;q2=b;q3=c;visited=1,2,3,4,5,6,7,8");
    }
  }
  return lms;
}

// A stored learner in a folder of its own.
struct BenchLearner {
  explicit BenchLearner(int sessions) : lms(Learner(*course, folder.path(), sessions)) { lms->Commit(); }
  std::int64_t StoredBytes() const {
    return static_cast<std::int64_t>(
        std::filesystem::file_size(folder.path() + "/course1/learner1/tracking.xml"));
  }
  TempDir folder;
  std::unique_ptr<TParcours> course = Course();
  std::unique_ptr<TLMSAPI> lms;
};

// Write, flush to the system and to disk, close: what an atomic save costs at the least.
void StdioWrite(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
  ::fsync(::fileno(f));
  std::fclose(f);
}

void BM_Commit(benchmark::State& state) {
  BenchLearner learner(static_cast<int>(state.range(0)));
  for (auto _ : state) learner.lms->Commit();
  state.SetBytesProcessed(state.iterations() * learner.StoredBytes());
  state.SetComplexityN(state.range(0));
}

void BM_LoadTracking(benchmark::State& state) {
  BenchLearner learner(static_cast<int>(state.range(0)));
  TLMSAPI& lms = *learner.lms;
  for (auto _ : state) {
    lms.LoadTracking();
    benchmark::DoNotOptimize(lms.Sessions.data());
  }
  if (lms.Sessions.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("sessions lost");
  state.SetBytesProcessed(state.iterations() * learner.StoredBytes());
  state.SetComplexityN(state.range(0));
}

// The goals, judged on medians of paired runs in one process: Commit
// against a plain write and flush of the same bytes, LoadTracking against
// the parse alone of the same document.
constexpr double kCommitGoal = 1.2;
constexpr double kLoadGoal = 2.0;
constexpr int kPairs = 15;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct GoalFigure {
  std::string what;
  double measured_ms, reference_ms, goal;
  double floor_ms = 0;  // what the atomic replacement alone costs, where it applies
};
std::vector<GoalFigure>& GoalFigures() {
  static std::vector<GoalFigure> figures;
  return figures;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Commit and a plain stdio write of the same bytes, alternated. Before each
// commit the current session changes, as it does while a learner works.
void BM_CommitToStdioRatio(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  BenchLearner learner(sessions);
  TLMSAPI& lms = *learner.lms;
  const std::string plain = learner.folder.path() + "/plain.xml";
  const std::string atomic = learner.folder.path() + "/atomic.xml";
  std::vector<double> commit, stdio, replace;
  int step = 0;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      lms.ScoNumber = 1 + step % kScos;
      lms.SetValue(u"lesson_location", u"page_" + Utf8ToUtf16(std::to_string(++step)));
      auto t0 = Clock::now();
      lms.Commit();
      auto t1 = Clock::now();
      const std::string bytes = ReadFileBytes(learner.folder.path() + "/course1/learner1/tracking.xml");
      auto t2 = Clock::now();
      StdioWrite(plain, bytes);
      auto t3 = Clock::now();
      WriteStringToFile(bytes, atomic);
      auto t4 = Clock::now();
      commit.push_back(Ms(t1 - t0));
      stdio.push_back(Ms(t3 - t2));
      replace.push_back(Ms(t4 - t3));
    }
  }
  const double c = Median(commit), s = Median(stdio);
  state.counters["commit_ms"] = c;
  state.counters["stdio_ms"] = s;
  state.counters["ratio"] = c / s;
  state.counters["MB"] = static_cast<double>(learner.StoredBytes()) / 1e6;
  state.counters["atomic_ms"] = Median(replace);
  GoalFigures().push_back({"Commit / write+fsync, " + std::to_string(sessions) + " sessions", c, s,
                           kCommitGoal, Median(replace)});
}

// LoadTracking and the parse alone of the stored document, alternated.
void BM_LoadToParseRatio(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  BenchLearner learner(sessions);
  TLMSAPI& lms = *learner.lms;
  const std::string bytes = ReadFileBytes(learner.folder.path() + "/course1/learner1/tracking.xml");
  std::vector<double> load, parse;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      auto t0 = Clock::now();
      lms.LoadTracking();
      auto t1 = Clock::now();
      {
        TNativeXml document;
        document.LoadFromText(bytes);
        benchmark::DoNotOptimize(document.Root().ChildCount());
      }
      auto t2 = Clock::now();
      load.push_back(Ms(t1 - t0));
      parse.push_back(Ms(t2 - t1));
    }
  }
  if (lms.Sessions.size() != static_cast<std::size_t>(sessions)) state.SkipWithError("sessions lost");
  const double l = Median(load), p = Median(parse);
  state.counters["load_ms"] = l;
  state.counters["parse_ms"] = p;
  state.counters["ratio"] = l / p;
  GoalFigures().push_back(
      {"LoadTracking / parse, " + std::to_string(sessions) + " sessions", l, p, kLoadGoal});
}

BENCHMARK(BM_Commit)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadTracking)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CommitToStdioRatio)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LoadToParseRatio)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace drovane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!drovane::GoalFigures().empty()) {
    // "atomic" is the same bytes replaced as Commit replaces a file (temporary
    // file, flush, rename, folder flush), without the users document.
    std::printf("\n%-44s %12s %12s %8s %8s %10s\n", "goal (medians of paired runs)", "measured ms",
                "reference ms", "ratio", "goal", "atomic ms");
    for (const auto& f : drovane::GoalFigures())
      std::printf("%-44s %12.2f %12.2f %8.2f %8s %10s\n", f.what.c_str(), f.measured_ms, f.reference_ms,
                  f.measured_ms / f.reference_ms, ("<= " + std::to_string(f.goal).substr(0, 3)).c_str(),
                  f.floor_ms > 0 ? std::to_string(f.floor_ms).substr(0, 6).c_str() : "");
  }
  benchmark::Shutdown();
  return 0;
}
