// A process killed while it commits leaves a stored document that is one of
// the committed states, never a torn one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "lib/reglib.h"
#include "support/temp_dir.h"
#include "support/tracking_support.h"
#include "tracking/disc/lms.h"

namespace drovane {
namespace {

using testing_support::FixedClock;
using testing_support::MakeCourse;
using testing_support::TempDir;
using testing_support::U16;
using testing_support::U8;

constexpr int kKills = 200;

// State k: 30 sessions whose records all carry k, padded to a size that
// changes with k, so that a torn or mixed document cannot pass as a state.
void SetState(TLMSAPI& lms, long long k) {
  lms.Sessions.clear();
  const std::u16string tag = U16(std::to_string(k)) + u"|";
  const std::u16string value = tag + std::u16string(static_cast<std::size_t>(k % 5) * 150, u'x');
  for (int s = 0; s < 30; ++s) {
    lms.Initialize();
    for (int sco = 1; sco <= 4; ++sco) {
      lms.ScoNumber = sco;
      lms.SetValue(u"suspend_data", value);
      lms.SetValue(u"lesson_location", tag);
    }
  }
  lms.Users.Items.clear();
  lms.Users.Add(u"learner", U16(std::to_string(k)), u"01/01/2024");
}

long long StateOf(const std::u16string& tag) { return std::stoll(U8(tag.substr(0, tag.find(u'|')))); }

class CrashTest : public ::testing::Test {
 protected:
  testing_support::TempStores stores_;
  const TempDir& temp_ = stores_.temp;
  FixedClock clock_;
  std::unique_ptr<TParcours> course_ = MakeCourse(4);

  std::unique_ptr<TLMSAPI> Api(const std::u16string& mode) const {
    auto lms = std::make_unique<TLMSAPI>(*course_);
    lms->TrackMode = mode;
    lms->TrackPath = U16(temp_ / "track");
    lms->TrackingId = u"course";
    lms->Login = u"learner";
    return lms;
  }

  // Kills a committing child kKills times; after each kill the stored
  // tracking and users documents must each be exactly one committed state.
  void Run(const std::u16string& mode) {
    auto writer = Api(mode);
    SetState(*writer, 0);
    writer->Commit();  // a document exists before the first kill

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int round = 1; round <= kKills; ++round) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        try {
          for (long long k = round * 1000000LL;; ++k) {
            SetState(*writer, k);
            writer->Commit();
          }
        } catch (...) {
        }
        ::_exit(3);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the committing child stopped by itself in round " << round;

      auto reader = Api(mode);
      ASSERT_NO_THROW(reader->LoadTracking()) << "round " << round;
      ASSERT_EQ(reader->Sessions.size(), 30u) << "round " << round;
      auto expected = Api(mode);
      SetState(*expected, StateOf(reader->Sessions[0]->ScoTrackings[0]->LessonLocation));
      ASSERT_EQ(U8(reader->UserTrackingXml(u"", false)), U8(expected->TrackingXml())) << "round " << round;

      const std::u16string stored_users =
          mode == u"reg" ? ReadRegString(reader->UsersRegistryKey(), u"users", u"")
                         : WidenAnsi(testing_support::ReadFile(temp_ / "track/course/users.xml"));
      TUsers users;
      ASSERT_NO_THROW(users.LoadFromXml(stored_users)) << "round " << round;
      ASSERT_EQ(users.Items.size(), 1u);
      SetState(*expected, std::stoll(U8(users.Items[0]->Password)));
      ASSERT_EQ(U8(stored_users), U8(expected->Users.ToXml(u"\t"))) << "round " << round;
    }
  }
};

TEST_F(CrashTest, FileStoreSurvivesKills) {
  Run(u"file");
  // Temporary files a killed write left behind are never taken for the document.
  for (const auto& e : std::filesystem::directory_iterator(temp_ / "track/course/learner"))
    EXPECT_TRUE(e.path().filename() == "tracking.xml" || e.path().filename().string().starts_with("."));
}

TEST_F(CrashTest, RegistryStoreSurvivesKills) { Run(u"reg"); }

}  // namespace
}  // namespace drovane
