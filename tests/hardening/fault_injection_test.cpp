// Whole-program faults around the tracking store: a disk that fills up
// during a save, a stored document that cannot be read, and two players
// sharing one store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "lib/reglib.h"
#include "programs/drovane_headless/disc_driver.h"
#include "support/form_fixture.h"
#include "tracking/disc/lms.h"
#include "tracking/disc/users.h"

namespace drovane::testing_support {
namespace {

// Runs body in a forked child, which ends with body's result as its exit
// status. The test's checks do not reach back from a child, so a child
// answers with a number: 0 when everything held, else the check that failed.
template <typename Body>
int InChild(Body&& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 90;
    try {
      code = body();
    } catch (...) {
      code = 91;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool TrackingParses(const std::string& ansi) {
  try {
    TParcours course;
    TLMSAPI reader(course);
    reader.ParseTracking(WidenAnsi(ansi));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool UsersParse(const std::string& ansi) {
  try {
    TUsers users;
    users.LoadFromXml(WidenAnsi(ansi));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The two documents of learner1 in course1, as stored (ANSI).
struct TStored {
  std::string tracking, users;
  bool operator==(const TStored&) const = default;
};

const std::u16string kTrackingKey = u"\\Software\\tesmor\\tracking\\course1\\learner1";
const std::u16string kUsersKey = u"\\Software\\tesmor\\tracking\\course1";

TStored StoredIn(const std::string& mode, const std::string& store, const std::string& learner = "learner1") {
  if (mode == "file")
    return {ReadFile(store + "/course1/" + learner + "/tracking.xml"),
            ReadFile(store + "/course1/users.xml")};
  return {NarrowAnsi(ReadRegString(kUsersKey + u"\\" + W(learner), u"tracking", u"")),
          NarrowAnsi(ReadRegString(kUsersKey, u"users", u""))};
}

// The form with learner1 of course1 in the store of one mode.
class StoreFormTest : public FormTest {
 protected:
  void Setup(const std::string& mode) {
    mode_ = mode;
    Start();
    MenuCommand(u"SetTrackMode", W(mode));
    MenuCommand(u"SetTrackPath", W(Scratch("store")));
    MenuCommand(u"SetTrackingId", u"course1");
    MenuCommand(u"SetLogin", u"learner1");
  }
  TStored Stored() const { return StoredIn(mode_, Scratch("store")); }

  std::string mode_;
};

// ---- A full disk ----

struct TFullDiskCase {
  const char* mode;
  const char* command;
};

void PrintTo(const TFullDiskCase& c, std::ostream* out) { *out << c.mode << " " << c.command; }

// The limit on the size of any file the child writes: above the documents
// stored so far and the registry database's shared-memory file (32 KB),
// below the next save.
constexpr rlim_t kFileSizeLimit = 64 * 1024;

class FullDiskTest : public StoreFormTest, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(FullDiskTest, TheSaveFailsWholeAndTheProgramGoesOn) {
  const bool add_user = std::string(GetParam().command) == "AddUser";
  Setup(GetParam().mode);
  MenuCommand(u"AddUser", u"learner1;secret");
  MenuCommand(u"LMSInitialize");
  ShowSco(1);
  PlayerCommand(u"LMSSetValue", u"suspend_data;before");
  PlayerCommand(u"sendGoToHome");
  Tick();
  const TStored before = Stored();
  ASSERT_NE(before.tracking.find("before"), std::string::npos);
  ASSERT_NE(before.users.find("learner1"), std::string::npos);

  // A save far above the limit: a large suspend data, or a learner with a large password.
  const std::u16string big(256 * 1024, u'x');
  if (!add_user) {
    ShowSco(1);
    PlayerCommand(u"LMSSetValue", u"suspend_data;" + big);
    form_->ButtonBackDVPClick();  // home without a commit
    Tick();
  }
  if (mode_ == "reg") {
    ASSERT_LT(std::filesystem::file_size(Scratch("user.sqlite")), kFileSizeLimit);
  }
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);  // the program itself keeps a write past the limit from ending it
    rlimit rl{};
    if (::getrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
    const rlim_t hard = rl.rlim_max;
    rl.rlim_cur = kFileSizeLimit;
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
    host_.Errors.clear();
    MenuCommand(W(GetParam().command), add_user ? u"learner2;" + big : u"");
    if (!(Stored() == before)) return 2;
    // The failed save is one error, which says why.
    if (host_.Errors.size() != 1u || host_.Errors[0].find("Cannot save") == std::string::npos) return 3;
    if (mode_ == "file") {
      if (host_.Errors[0].find("File too large") == std::string::npos) return 3;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(Scratch("store"))) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && !name.ends_with(".lock")) return 4;  // a temporary file left behind
      }
    }
    // The program goes on: the movie still gets its answers.
    MenuCommand(u"GetTracking");
    const std::optional<std::u16string> queue = Menu()->Take(u"API._sCommand");
    if (!queue || !queue->starts_with(u"onLoadTrackingCompleteEvent;")) return 5;
    // Room again: the same save now succeeds.
    rl.rlim_cur = hard;
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 1;
    MenuCommand(u"LMSCommit");
    const TStored after = Stored();
    if (add_user ? after.users.find("learner2") == std::string::npos
                 : after.tracking.find(NarrowAnsi(big)) == std::string::npos)
      return 6;
    if (!TrackingParses(after.tracking) || !UsersParse(after.users)) return 7;
    return 0;
  });
  EXPECT_EQ(status, 0) << "1 no limit, 2 stored documents changed, 3 errors reported, 4 temporary file left, "
                          "5 no answer afterwards, 6 not saved once there is room, 7 does not parse";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FullDiskTest,
    ::testing::Values(TFullDiskCase{"file", "LMSCommit"}, TFullDiskCase{"file", "AddUser"},
                      TFullDiskCase{"reg", "LMSCommit"}, TFullDiskCase{"reg", "AddUser"}),
    [](const auto& test) { return std::string(test.param.mode) + "_" + test.param.command; });

// ---- A stored document that cannot be read ----

// The headless driver on a course with learner1 of course1 in the store of one mode.
class DamagedStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    driver_.Start();
    Line("menu\tSetTrackMode\t" + GetParam());
    Line("menu\tSetTrackPath\t" + Store());
    Line("menu\tSetTrackingId\tcourse1");
    Line("menu\tSetLogin\tlearner1");
  }
  void Line(const std::string& line) { driver_.HandleLine(line); }
  std::string Store() const { return course_.Temp() / "store"; }
  int Errors() const {
    const std::string out = out_.str();
    int n = 0;
    for (std::size_t pos = out.find("\"event\":\"error\""); pos != std::string::npos;
         pos = out.find("\"event\":\"error\"", pos + 1))
      ++n;
    return n;
  }
  // What the movie takes from its queue now.
  std::string Taken() {
    const std::size_t mark = out_.str().size();
    Line("take\tmenu");
    return out_.str().substr(mark);
  }
  void Put(const std::string& document, bool tracking) {
    if (GetParam() == "file")
      WriteFile(Store() + (tracking ? "/course1/learner1/tracking.xml" : "/course1/users.xml"), document);
    else
      WriteRegString(tracking ? kTrackingKey : kUsersKey, tracking ? u"tracking" : u"users",
                     WidenAnsi(document));
  }

  TCourseDir course_;
  TIsolatedEnv env_{course_.Temp()};
  std::ostringstream out_;
  THeadlessDiscDriver driver_{course_.ProgramFolder(), out_};
};

TEST_P(DamagedStoreTest, AnUnreadableTrackingDocumentIsOneErrorAndLoadsOnceMended) {
  Line("menu\tLMSInitialize");
  Line("menu\tLMSInitialize");
  Line("menu\tLMSCommit");
  const std::string whole = StoredIn(GetParam(), Store()).tracking;
  ASSERT_TRUE(TrackingParses(whole));

  Put(whole.substr(0, whole.size() / 2), true);  // cut short
  Line("menu\tLMSLoad");
  EXPECT_EQ(Errors(), 1);
  EXPECT_TRUE(driver_.Form().LMS().Sessions.empty());
  Line("menu\tGetTracking");  // the program goes on
  EXPECT_NE(Taken().find("onLoadTrackingCompleteEvent;"), std::string::npos);

  Put(whole, true);
  Line("menu\tLMSLoad");
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(driver_.Form().LMS().Sessions.size(), 2u);
}

TEST_P(DamagedStoreTest, AnUnreadableUsersDocumentIsOneErrorAndNoEventUntilMended) {
  Line("menu\tAddUser\tlearner1;secret");
  const std::string whole = StoredIn(GetParam(), Store()).users;
  ASSERT_TRUE(UsersParse(whole));

  Put("<users><user login=\"learner1\"", false);
  Line("menu\tGetUserList");
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Taken().find("onUsersCompleteEvent"), std::string::npos);

  Put(whole, false);
  Line("menu\tGetUserList");
  EXPECT_EQ(Errors(), 1);
  EXPECT_NE(Taken().find("onUsersCompleteEvent;"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, DamagedStoreTest, ::testing::Values("file", "reg"));

// ---- Two players at once ----

// One player for a while, with a learner of its own: every round reads what
// the other wrote (learners, everybody's tracking), loads its learner's
// sessions, opens a session, studies SCO 1 and commits on the way home, in
// the file store and the registry store by turns. The number of errors other than a busy store
// reported, or 100 and more when a movie went missing.
int PlayFor(const TCourseDir& course, const std::string& store, int id, std::chrono::seconds length) {
  TRecordingHost host;
  TFormDVP form(host.Host(), course.ProgramFolder());
  form.FormCreate();
  form.FormShow();
  const auto tick = [&] {
    if (host.TimerEnabled) form.TimerSWFTimer();
  };
  const auto fire = [&](TFlashPlayerControl* control, const std::u16string& command,
                        const std::u16string& args) {
    auto* movie = dynamic_cast<TScriptedMovieControl*>(control);
    if (!movie) throw std::runtime_error("no movie for " + U8(command));
    movie->Fire(command, args);
  };
  const auto menu = [&](const std::u16string& command, const std::u16string& args = u"") {
    fire(form.MenuMovie.get(), command, args);
  };
  tick();
  menu(u"SetTrackPath", W(store));
  menu(u"SetTrackingId", u"course1");
  menu(u"SetLogin", W("learner" + std::to_string(id)));
  menu(u"SetTrackHistory", u"3");
  const auto end = std::chrono::steady_clock::now() + length;
  try {
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      const std::u16string mark = W(std::to_string(id) + ":" + std::to_string(round));
      menu(u"SetTrackMode", round % 2 ? u"reg" : u"file");
      menu(u"GetUserList");
      if (round % 8 < 2) menu(u"AddUser", u"p" + mark + u";pw");  // into both stores
      menu(u"LMSLoad");
      menu(u"LMSInitialize");
      menu(u"GoToSCO", u"1");
      tick();
      fire(form.PlayerMovie.get(), u"LMSSetValue", u"suspend_data;" + mark);
      fire(form.PlayerMovie.get(), u"sendGoToHome", u"");
      tick();
      menu(u"GetUsersSessions");
      form.MenuMovie->SetVariable(u"API._sCommand", u"");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "player %d: %s\n", id, error.what());
    return 100;
  }
  // A store that the other player held past the short wait is told and its
  // documents saved at the next commit: the only error a player may see.
  std::size_t errors = 0;
  for (const std::string& error : host.Errors) {
    std::fprintf(stderr, "player %d: %s\n", id, error.c_str());
    if (error.find("database is locked") == std::string::npos) ++errors;
  }
  return static_cast<int>(std::min<std::size_t>(errors, 99));
}

TEST(TwoPlayersTest, CommittingToTheSameStoresForAMinuteLeavesWholeDocuments) {
  const TCourseDir course;
  const TIsolatedEnv env(course.Temp());
  const std::string store = course.Temp() / "store";
  std::vector<pid_t> players;
  for (int id = 1; id <= 2; ++id) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(PlayFor(course, store, id, std::chrono::seconds(60)));
    players.push_back(pid);
  }
  for (const pid_t pid : players) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "errors reported by a player (100: a movie went missing)";
  }
  for (const std::string mode : {"file", "reg"}) {
    for (const std::string id : {"1", "2"}) {
      const TStored stored = StoredIn(mode, store, "learner" + id);
      EXPECT_TRUE(TrackingParses(stored.tracking)) << mode << id;
      // Many rounds were committed, each learner's by its own player: the
      // suspend data of the last one names a round of two digits or more.
      EXPECT_TRUE(std::regex_search(stored.tracking, std::regex("<!\\[CDATA\\[" + id + ":[0-9]{2,}\\]\\]>")))
          << mode << id;
    }
    const TStored stored = StoredIn(mode, store);
    EXPECT_TRUE(UsersParse(stored.users)) << mode;
    // The last save wins: whose learners it lists depends on the race, not that it lists some.
    EXPECT_NE(stored.users.find("<user login=\"p"), std::string::npos) << mode;
  }
}

}  // namespace
}  // namespace drovane::testing_support
