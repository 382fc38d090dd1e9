// The tracking store with a long history: Commit and LoadTracking of a
// learner with up to 1,000 sessions of 50 SCOs (file form), and Commit set
// against writing and flushing the same bytes with plain stdio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/support/temp_dir.h"
#include "course/Parcours.h"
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

// Commit and a plain stdio write of the same bytes, alternated in one run;
// "ratio" is the Commit time over the stdio time.
void BM_CommitToStdioRatio(benchmark::State& state) {
  BenchLearner learner(1000);
  TLMSAPI& lms = *learner.lms;
  const std::string bytes = NarrowAnsi(lms.TrackingXml());
  const std::string plain = learner.folder.path() + "/plain.xml";
  using Clock = std::chrono::steady_clock;
  Clock::duration commit{}, stdio{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    lms.Commit();
    auto t1 = Clock::now();
    StdioWrite(plain, bytes);
    auto t2 = Clock::now();
    commit += t1 - t0;
    stdio += t2 - t1;
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["commit_ms"] = ms(commit);
  state.counters["stdio_ms"] = ms(stdio);
  state.counters["ratio"] = ms(commit) / ms(stdio);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

BENCHMARK(BM_Commit)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadTracking)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CommitToStdioRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace drovane

BENCHMARK_MAIN();
