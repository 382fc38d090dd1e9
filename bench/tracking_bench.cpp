// The tracking store with a long history: Commit and LoadTracking of a
// learner with up to 5,000 sessions of 50 SCOs (file form); Commit set
// against the atomic replacement of the same bytes and against writing and
// flushing them with plain stdio, LoadTracking against parsing the same
// document, its growth from 1,000 to 5,000 sessions and the memory it takes
// beside the document's size, each beside its goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <malloc.h>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "course/disc/parcours.h"
#include "lib/file_io.h"
#include "lib/xml.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"
#include "tracking/disc/lms.h"
#include "tracking/memory_tracking_store.h"

namespace drovane {
namespace {

// The bytes allocated and not yet freed, and their peak since the last reset,
// counted only while g_counting is set: the count costs time of its own.
std::atomic<std::int64_t> g_live{0}, g_peak{0};
std::atomic<bool> g_counting{false};

void Count(std::int64_t bytes) {
  const std::int64_t live = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

}  // namespace
}  // namespace drovane

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (drovane::g_counting.load(std::memory_order_relaxed))
    drovane::Count(static_cast<std::int64_t>(::malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p && drovane::g_counting.load(std::memory_order_relaxed))
    drovane::Count(-static_cast<std::int64_t>(::malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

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

// Commit with the documents kept in memory: what building them costs, beside
// BM_Commit, which also writes them to the disk. The current session changes
// before each commit, as it does while a learner works.
void BM_CommitInMemory(benchmark::State& state) {
  const std::unique_ptr<TParcours> course = Course();
  TMemoryTrackingStore store;
  const std::unique_ptr<TLMSAPI> lms = Learner(*course, "/track", static_cast<int>(state.range(0)));
  lms->DocumentStore = &store;
  lms->Commit();
  int step = 0;
  for (auto _ : state) {
    lms->ScoNumber = 1 + step % kScos;
    lms->SetValue(u"lesson_location", u"page_" + Utf8ToUtf16(std::to_string(++step)));
    lms->Commit();
  }
  const TStorePlace place{false, true, lms->TrackingFolder(), lms->TrackingFileName, lms->Login};
  const std::size_t bytes = store.Read(place).Bytes.size();
  if (bytes == 0) state.SkipWithError("nothing was committed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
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
constexpr double kCommitToAtomicGoal = 1.15;  // at every size
constexpr double kCommitToStdioGoal = 1.2;    // from 500 sessions up
constexpr int kCommitToStdioFrom = 500;
constexpr double kLoadGoal = 2.0;  // from 10 sessions up
constexpr int kLoadFrom = 10;
constexpr double kLoadGrowthGoal = 6.0;  // 5,000 sessions against 1,000
constexpr double kLoadMemoryGoal =
    4.0;  // peak bytes while loading against the document's, from 10 sessions up
constexpr double kNoGoal = 0;

// Many pairs for the short histories, whose runs are short and vary most
// with the system's flushes; fewer for the largest documents. A multiple of
// three: the commits' three orders come as often.
int Pairs(int sessions) { return sessions <= 100 ? 42 : sessions <= 1000 ? 21 : 12; }
constexpr int kWarmUpPairs = 3;  // commits only: one turn of each order

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct GoalFigure {
  std::string what;
  double measured_ms, reference_ms, goal;  // kNoGoal: shown, not judged
  std::string parts;                       // the medians of the parts that make up the time
};
std::vector<GoalFigure>& GoalFigures() {
  static std::vector<GoalFigure> figures;
  return figures;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Parts(std::initializer_list<std::pair<const char*, double>> parts) {
  std::string text;
  char buffer[64];
  for (const auto& [name, ms] : parts) {
    std::snprintf(buffer, sizeof buffer, "%s%s %.2f", text.empty() ? "" : ", ", name, ms);
    text += buffer;
  }
  return text;
}

// Commit against plain writes of the same bytes: each document Commit writes
// (tracking and users) written and flushed with stdio over the previous
// copy, alternated with the commits, each beside the document it stands for
// (same folder, same file system). Before each commit the current session
// changes, as it does while a learner works. "atomic" is the same two
// documents replaced as Commit replaces them (temporary file, flush, rename,
// folder flush), without building them. Each write leaves the file system
// something to finish (freed blocks, a journal to commit) that the next one
// meets, so the three take turns in coming first, second and third; a
// reference that comes before the commit writes the bytes the commit is
// then checked to have written.
void BM_CommitToStdioRatio(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  BenchLearner learner(sessions);
  TLMSAPI& lms = *learner.lms;
  const std::string folder = learner.folder.path() + "/course1";
  const std::string learner_folder = folder + "/learner1";
  std::vector<double> commit, stdio, replace;
  std::string tracking, users;
  const auto plain = [&] {
    const auto t0 = Clock::now();
    StdioWrite(learner_folder + "/plain_tracking.xml", tracking);
    StdioWrite(folder + "/plain_users.xml", users);
    stdio.push_back(Ms(Clock::now() - t0));
  };
  const auto atomic = [&] {
    const auto t0 = Clock::now();
    WriteStringToFile(tracking, learner_folder + "/atomic_tracking.xml");
    WriteStringToFile(users, folder + "/atomic_users.xml");
    replace.push_back(Ms(Clock::now() - t0));
  };
  int step = 0;
  for (auto _ : state) {
    // The first turns, while the new files and what the learner's making
    // left settle on the disk, are not counted.
    for (int pair = -kWarmUpPairs; pair < Pairs(sessions); ++pair) {
      if (pair == 0) commit.clear(), stdio.clear(), replace.clear();
      lms.ScoNumber = 1 + step % kScos;
      lms.SetValue(u"lesson_location", u"page_" + Utf8ToUtf16(std::to_string(++step)));
      const int turn = (pair + kWarmUpPairs) % 3;  // 0: commit first, 1: last, 2: second
      if (turn != 0) {
        tracking = NarrowAnsi(lms.TrackingXml());
        users = NarrowAnsi(lms.Users.ToXml(u"\t"));
        if (turn == 1) plain();
        atomic();
      }
      const auto t0 = Clock::now();
      lms.Commit();
      commit.push_back(Ms(Clock::now() - t0));
      const std::string written = ReadFileBytes(learner_folder + "/tracking.xml");
      const std::string written_users = ReadFileBytes(folder + "/users.xml");
      if (turn == 0) {
        tracking = written;
        users = written_users;
        plain();
        atomic();
      } else if (written != tracking || written_users != users) {
        state.SkipWithError("the references wrote other bytes than the commit");
        return;
      } else if (turn == 2) {
        plain();
      }
    }
  }
  const double c = Median(commit), s = Median(stdio), r = Median(replace);
  state.counters["commit_ms"] = c;
  state.counters["stdio_ms"] = s;
  state.counters["atomic_ms"] = r;
  state.counters["ratio"] = c / s;
  state.counters["MB"] = static_cast<double>(learner.StoredBytes()) / 1e6;
  const std::string mb = Parts({{"MB", static_cast<double>(learner.StoredBytes()) / 1e6}});
  GoalFigures().push_back({"Commit / atomic replacement, " + std::to_string(sessions) + " sessions", c, r,
                           kCommitToAtomicGoal, mb});
  GoalFigures().push_back({"Commit / write+fsync, " + std::to_string(sessions) + " sessions", c, s,
                           sessions >= kCommitToStdioFrom ? kCommitToStdioGoal : kNoGoal, mb});
}

// The median LoadTracking of each size measured, for its growth.
std::vector<std::pair<int, double>>& LoadTimes() {
  static std::vector<std::pair<int, double>> times;
  return times;
}

// LoadTracking and the parse alone of the stored document, alternated.
// LoadTracking starts from an emptied session list, as LMSLoad gives it;
// emptying the list of the sessions loaded before is timed apart ("empty"),
// and so is reading the file's bytes ("read"), which LoadTracking includes.
void BM_LoadToParseRatio(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  BenchLearner learner(sessions);
  TLMSAPI& lms = *learner.lms;
  const std::string path = learner.folder.path() + "/course1/learner1/tracking.xml";
  const std::string bytes = ReadFileBytes(path);
  std::vector<double> load, parse, read, empty;
  std::int64_t peak = 0;
  for (auto _ : state) {
    for (int pair = 0; pair < Pairs(sessions); ++pair) {
      TSessionList loaded = std::move(lms.Sessions);
      lms.Sessions.clear();
      auto t0 = Clock::now();
      loaded.clear();
      auto t1 = Clock::now();
      const auto parse_once = [&] {
        const auto from = Clock::now();
        {
          TNativeXml document;
          document.LoadFromText(bytes);
          benchmark::DoNotOptimize(document.Root().ChildCount());
        }
        parse.push_back(Ms(Clock::now() - from));
      };
      // Whichever comes second finds the memory the first has just freed,
      // which makes it faster by up to three times at some sizes: the two
      // take turns in coming first.
      if (pair % 2 == 1) parse_once();
      auto t2 = Clock::now();
      lms.LoadTracking();
      auto t3 = Clock::now();
      if (pair % 2 == 0) parse_once();
      auto t4 = Clock::now();
      benchmark::DoNotOptimize(ReadFileBytes(path).size());
      auto t5 = Clock::now();
      empty.push_back(Ms(t1 - t0));
      load.push_back(Ms(t3 - t2));
      read.push_back(Ms(t5 - t4));
    }
  }
  // The memory, in one more load counted apart: the sessions loaded before
  // go first, and every byte allocated while loading counts, freed or not.
  lms.Sessions.clear();
  g_live.store(0);
  g_peak.store(0);
  g_counting.store(true);
  lms.LoadTracking();
  g_counting.store(false);
  peak = g_peak.load();
  if (lms.Sessions.size() != static_cast<std::size_t>(sessions)) state.SkipWithError("sessions lost");
  const double l = Median(load), p = Median(parse);
  state.counters["load_ms"] = l;
  state.counters["parse_ms"] = p;
  state.counters["ratio"] = l / p;
  GoalFigures().push_back({"LoadTracking / parse, " + std::to_string(sessions) + " sessions", l, p,
                           sessions >= kLoadFrom ? kLoadGoal : kNoGoal,
                           Parts({{"read", Median(read)}, {"empty", Median(empty)}})});
  const double document_mb = static_cast<double>(bytes.size()) / 1e6;
  GoalFigures().push_back({"LoadTracking memory / document (MB), " + std::to_string(sessions) + " sessions",
                           static_cast<double>(peak) / 1e6, document_mb,
                           sessions >= kLoadFrom ? kLoadMemoryGoal : kNoGoal, ""});
  LoadTimes().push_back({sessions, l});
}

BENCHMARK(BM_Commit)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_CommitInMemory)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LoadTracking)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
void Sizes(benchmark::internal::Benchmark* b) {
  for (const int sessions : {1, 10, 100, 500, 1000, 2000, 5000}) b->Arg(sessions);
}
BENCHMARK(BM_CommitToStdioRatio)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadToParseRatio)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// A flood of learners added one after another, each durable before the next,
// in a store of its own: the total time for n learners, file or registry form.
std::vector<std::pair<std::string, double>>& FloodTimes() {
  static std::vector<std::pair<std::string, double>> times;
  return times;
}

void BM_AddUserFlood(benchmark::State& state) {
  const int learners = static_cast<int>(state.range(0));
  const bool registry = state.range(1) != 0;
  double seconds = 0;
  for (auto _ : state) {
    TempDir folder;
    const std::string store = folder.path() + "/user.sqlite";
    ::setenv("DROVANE_REGISTRY_USER", store.c_str(), 1);
    ::setenv("DROVANE_REGISTRY_MACHINE", (folder.path() + "/machine.sqlite").c_str(), 1);
    auto course = Course();
    TLMSAPI lms(*course);
    lms.TrackMode = registry ? u"reg" : u"file";
    lms.TrackPath = Utf8ToUtf16(folder.path());
    lms.TrackingId = u"course1";
    const auto t0 = Clock::now();
    for (int i = 0; i < learners; ++i) lms.AddUser(u"learner" + Utf8ToUtf16(std::to_string(i)), u"secret");
    seconds = Ms(Clock::now() - t0) / 1000;
    TLMSAPI reader(*course);
    reader.TrackMode = lms.TrackMode;
    reader.TrackPath = lms.TrackPath;
    reader.TrackingId = lms.TrackingId;
    reader.LoadUsers();
    if (reader.Users.Items.size() != static_cast<std::size_t>(learners)) state.SkipWithError("learners lost");
  }
  state.counters["seconds"] = seconds;
  FloodTimes().push_back({std::string(registry ? "reg" : "file") + " " + std::to_string(learners), seconds});
}
BENCHMARK(BM_AddUserFlood)
    ->ArgsProduct({{2000, 4000, 8000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The flood's total against its goal, and its growth from 2,000 to 16,000.
constexpr double kFloodGoalSeconds = 10.0;  // 16,000 learners
constexpr double kFloodGrowthGoal = 10.0;   // about linear: 8 times the learners

void AddFloodFigures() {
  for (const char* form : {"file", "reg"}) {
    double at_2000 = 0, at_16000 = 0;
    for (const auto& [what, seconds] : FloodTimes()) {
      if (what == std::string(form) + " 2000") at_2000 = seconds;
      if (what == std::string(form) + " 16000") at_16000 = seconds;
    }
    if (at_16000 <= 0) continue;
    GoalFigures().push_back(
        {std::string("AddUser 16,000 learners (s) / 10 s, ") + form, at_16000, kFloodGoalSeconds, 1.0, ""});
    if (at_2000 > 0)
      GoalFigures().push_back(
          {std::string("AddUser 16,000 / 2,000 learners, ") + form, at_16000, at_2000, kFloodGrowthGoal, ""});
  }
}

// LoadTracking's growth from 1,000 to 5,000 sessions, from the figures above.
void AddLoadGrowth() {
  double at_1000 = 0, at_5000 = 0;
  for (const auto& [sessions, ms] : LoadTimes()) {
    if (sessions == 1000) at_1000 = ms;
    if (sessions == 5000) at_5000 = ms;
  }
  if (at_1000 > 0 && at_5000 > 0)
    GoalFigures().push_back({"LoadTracking 5,000 / 1,000 sessions", at_5000, at_1000, kLoadGrowthGoal, ""});
}

}  // namespace
}  // namespace drovane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  drovane::AddLoadGrowth();
  drovane::AddFloodFigures();
  if (!drovane::GoalFigures().empty()) {
    std::printf("\n%-52s %9s %9s %6s %6s %4s  %s\n", "goal (medians of paired runs, ms)", "measured",
                "reference", "ratio", "goal", "met", "parts (ms)");
    for (const auto& f : drovane::GoalFigures()) {
      const double ratio = f.measured_ms / f.reference_ms;
      const bool judged = f.goal != drovane::kNoGoal;
      std::printf("%-52s %9.2f %9.2f %6.2f %6s %4s  %s\n", f.what.c_str(), f.measured_ms, f.reference_ms,
                  ratio, judged ? ("<=" + std::to_string(f.goal).substr(0, 4)).c_str() : "-",
                  judged ? (ratio <= f.goal ? "yes" : "NO") : "", f.parts.c_str());
    }
  }
  benchmark::Shutdown();
  return 0;
}
