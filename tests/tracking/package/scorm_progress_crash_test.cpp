// A process killed while it saves a learner's progress leaves a stored
// document that is one of the saved states, never a torn one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/tracking_support.h"
#include "tracking/package/scorm_progress.h"

namespace drovane {
namespace {

using testing_support::U16;
using testing_support::U8;

constexpr int kKills = 150;

// State k: four SCOs whose records all carry k, with suspend data of some
// KB whose length changes with k and a dozen interactions each, so that a
// torn or mixed document cannot pass for a state.
TPackageProgress State(long long k) {
  const std::u16string tag = U16(std::to_string(k));
  TPackageProgress progress;
  progress.LastItem = tag;
  for (int sco = 1; sco <= 4; ++sco) {
    TScoRecord& record = progress.Items[u"SCO_" + U16(std::to_string(sco))];
    record.Sessions = static_cast<int>(k % 9) + 1;
    auto& v = record.Values;
    v[u"cmi.core.lesson_status"] = k % 2 ? u"incomplete" : u"passed";
    v[u"cmi.core.lesson_location"] = tag;
    v[u"cmi.core.total_time"] = u"0001:00:00.10";
    v[u"cmi.suspend_data"] =
        tag + u"|" + std::u16string(2000 + static_cast<std::size_t>(k % 5) * 500, u'\u00e9');
    for (int i = 0; i < 12; ++i) {
      const std::u16string head = u"cmi.interactions." + U16(std::to_string(i)) + u".";
      v[head + u"id"] = u"q" + U16(std::to_string(i)) + u"_" + tag;
      v[head + u"result"] = i % 3 ? u"correct" : u"wrong";
      v[head + u"student_response"] = u"a,b<&>";
    }
  }
  return progress;
}

class ProgressCrashTest : public ::testing::TestWithParam<const char*> {
 protected:
  testing_support::TempStores stores_;

  TPackageStoreSettings Settings() const { return {U16(GetParam()), U16(stores_.temp / "track"), u"pkg"}; }

  void Run() {
    std::string failure;
    ASSERT_TRUE(TScormProgressStore(Settings()).Save(u"learner", State(0), failure)) << failure;
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int round = 1; round <= kKills; ++round) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(ready[0]);
        try {
          TScormProgressStore store(Settings());
          std::string unused;
          for (long long k = round * 1000000LL;; ++k) {
            store.Save(u"learner", State(k), unused);
            // The first save is done: from here on every kill lands in the loop.
            if (k == round * 1000000LL && ::write(ready[1], "s", 1) != 1) break;
          }
        } catch (...) {
        }
        ::_exit(3);
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving child did not save in round " << round;
      ::close(ready[0]);
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself in round " << round;

      TPackageProgress stored;
      ASSERT_NO_THROW(stored = TScormProgressStore(Settings()).Load(u"learner")) << "round " << round;
      ASSERT_FALSE(stored.LastItem.empty()) << "round " << round;
      const long long k = std::stoll(U8(stored.LastItem));
      ASSERT_GE(k, round * 1000000LL) << "round " << round << " left an older state";
      ASSERT_EQ(stored, State(k)) << "round " << round;
    }
  }
};

TEST_P(ProgressCrashTest, SurvivesKills) {
  Run();
  if (std::string(GetParam()) != "file") return;
  // Temporary files a killed write left behind are never taken for the document.
  for (const auto& e : std::filesystem::directory_iterator(stores_.temp / "track/pkg/learner"))
    EXPECT_TRUE(e.path().filename() == "progress.xml" || e.path().filename().string().starts_with("."))
        << e.path();
}

INSTANTIATE_TEST_SUITE_P(BothStores, ProgressCrashTest, ::testing::Values("file", "reg"));

}  // namespace
}  // namespace drovane
