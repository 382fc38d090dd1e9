// What the learner's documents become in both store forms when they are
// large, when the learner list is saved before it was read, and when a
// stored document cannot be read: nothing stored is lost, and the learner is
// told.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "support/temp_dir.h"
#include "support/tracking_support.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"
#include "tracking/disc/lms.h"

namespace drovane {
namespace {

namespace fs = std::filesystem;
using testing_support::U16;
using testing_support::U8;
using testing_support::WriteFile;

const std::u16string kUsersKey = u"\\Software\\tesmor\\tracking\\c";
const std::u16string kTrackingKey = u"\\Software\\tesmor\\tracking\\c\\l";

class KeepTest : public ::testing::TestWithParam<const char*> {
 protected:
  testing_support::TempStores stores_;
  testing_support::FixedClock clock_;
  std::unique_ptr<TParcours> course_ = testing_support::MakeCourse(2);
  std::string track_ = stores_.temp / "track";
  std::vector<std::string> told_;

  bool Files() const { return std::string(GetParam()) == "file"; }
  std::unique_ptr<TLMSAPI> Player() {
    auto lms = std::make_unique<TLMSAPI>(*course_);
    lms->TrackMode = U16(GetParam());
    lms->TrackPath = U16(track_);
    lms->TrackingId = u"c";
    lms->Login = u"l";
    lms->StoreReport = [this](const std::string& message) { told_.push_back(message); };
    return lms;
  }
  std::string UsersFile() const { return track_ + "/c/users.xml"; }
  std::string TrackingFile() const { return track_ + "/c/l/tracking.xml"; }
  // The stored documents as text, empty when there is none.
  std::string StoredUsers() const {
    return Files() ? (fs::exists(UsersFile()) ? testing_support::ReadFile(UsersFile()) : "")
                   : U8(ReadRegString(kUsersKey, u"users", u""));
  }
  std::string StoredTracking() const {
    return Files() ? (fs::exists(TrackingFile()) ? testing_support::ReadFile(TrackingFile()) : "")
                   : U8(ReadRegString(kTrackingKey, u"tracking", u""));
  }
  void StoreUsers(const std::string& text) {
    if (Files())
      WriteFile(UsersFile(), text);
    else
      WriteRegString(kUsersKey, u"users", U16(text));
  }
  // The documents kept aside beside the learner list.
  std::vector<std::string> UsersKeptAside() const {
    std::vector<std::string> kept;
    if (Files()) {
      for (const auto& entry : fs::directory_iterator(track_ + "/c"))
        if (entry.path().filename().string().starts_with("users.xml.damaged-")) kept.push_back(entry.path());
      return kept;
    }
    const TRegistryStore store(TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadOnly);
    if (const std::optional<TRegKeyId> key = store.OpenKey(kUsersKey))
      for (const std::u16string& name : store.ValueNames(*key))
        if (name.starts_with(u"users.damaged-")) kept.push_back(U8(store.ReadValue(*key, name).value()));
    return kept;
  }
  void ClearStores() const {
    fs::remove_all(track_);
    for (const char* file : {"user.sqlite", "user.sqlite-wal", "user.sqlite-shm"})
      fs::remove(stores_.temp / file);
  }
  std::string Told() const {
    std::string all;
    for (const std::string& m : told_) all += m + "\n";
    return all;
  }
};

std::string Logins(const TUsers& users) {
  std::string out;
  for (const std::u16string& login : users.Logins()) out += (out.empty() ? "" : ",") + U8(login);
  return out;
}

// A history past the old 64 MiB bound of course documents is written and
// read back whole.
TEST_P(KeepTest, AHistoryThePlayerWroteIsAHistoryItReads) {
  const std::u16string large(70u << 20, u'q');
  {
    auto writer = Player();
    writer->Initialize();
    writer->ScoNumber = 1;
    writer->SetValue(u"suspend_data", large);
    writer->Commit();
  }
  EXPECT_GT(StoredTracking().size(), 70u << 20);
  auto reader = Player();
  ASSERT_NO_THROW(reader->LoadTracking());
  ASSERT_EQ(reader->Sessions.size(), 1u);
  EXPECT_TRUE(reader->Sessions[0]->ScoTrackings[0]->SuspendData == large);
  // And as the menu asks for it by name.
  EXPECT_GT(reader->UserTrackingXml(u"l", false).size(), 70u << 20);
  EXPECT_TRUE(told_.empty()) << Told();
}

// A commit whose document the reader would refuse is not written: the one
// saved before stays, and the learner is told once.
TEST_P(KeepTest, ACommitPastTheReadersBoundIsRefusedAndTheDocumentBeforeStays) {
  auto lms = Player();
  lms->MaxDocumentBytes = 8192;
  lms->Initialize();
  lms->ScoNumber = 1;
  lms->SetValue(u"suspend_data", u"small");
  lms->Commit();
  const std::string before = StoredTracking();
  ASSERT_NE(before.find("small"), std::string::npos);
  lms->SetValue(u"suspend_data", std::u16string(9000, u'x'));
  lms->Commit();
  lms->Commit();
  EXPECT_EQ(StoredTracking(), before);
  ASSERT_EQ(told_.size(), 1u) << Told();
  EXPECT_NE(told_[0].find("larger than the 8192 bytes this player reads back"), std::string::npos)
      << told_[0];
  EXPECT_NE(told_[0].find(Files() ? TrackingFile() : U8(kTrackingKey)), std::string::npos) << told_[0];
  // Within the bound again: saved.
  lms->SetValue(u"suspend_data", u"again");
  lms->Commit();
  EXPECT_NE(StoredTracking().find("again"), std::string::npos);
  EXPECT_EQ(told_.size(), 1u) << Told();
}

// The menu may add a learner before it asks for the list, or commit before
// either: the learners stored stay, those of this run come after them. A
// stored list that cannot be read is kept aside and told; the new learner
// is saved alone in its place.
TEST_P(KeepTest, AddUserBeforeGetUserListKeepsTheStoredLearners) {
  constexpr char kAnnAndBob[] =
      "<users cdrom_id=\"c\"><user login=\"ann\" password=\"1\" date=\"01/01/2020\"/>"
      "<user login=\"bob\" password=\"2\" date=\"01/01/2020\"/></users>";
  struct Case {
    const char* name;
    const char* stored;  // nullptr: nothing stored
    bool commit_first;   // a commit before AddUser
    const char* after;   // the logins stored afterwards
    const char* told;    // in the one message, or nullptr when nothing is told
  } cases[] = {
      {"Intact", kAnnAndBob, false, "ann,bob,carol", nullptr},
      {"IntactCommitFirst", kAnnAndBob, true, "ann,bob,carol", nullptr},
      {"NothingStored", nullptr, false, "carol", nullptr},
      {"Empty", "", false, "carol", "it is empty"},
      {"CutShort", "<users cdrom_id=\"c\"><user login=\"ann\"", false, "carol", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told_.clear();
    ClearStores();
    if (c.stored) StoreUsers(c.stored);
    {
      auto lms = Player();
      if (c.commit_first) lms->Commit();
      lms->Users.Add(u"carol", u"3", u"");  // what AddUser does
      lms->SaveUsers();
    }
    auto reader = Player();
    ASSERT_NO_THROW(reader->LoadUsers());
    EXPECT_EQ(Logins(reader->Users), c.after) << StoredUsers();
    if (!c.told) {
      EXPECT_TRUE(told_.empty()) << Told();
      continue;
    }
    ASSERT_EQ(told_.size(), 1u) << Told();
    EXPECT_NE(told_[0].find(c.told), std::string::npos) << told_[0];
    const std::vector<std::string> kept = UsersKeptAside();
    ASSERT_EQ(kept.size(), 1u);
    if (Files()) {
      EXPECT_EQ(testing_support::ReadFile(kept[0]), c.stored);
      EXPECT_NE(told_[0].find(kept[0]), std::string::npos) << told_[0];
    } else {
      EXPECT_EQ(kept[0], c.stored);
    }
  }
}

// Learners added one by one, each its own durable line after the stored list
// and the list written whole now and then: a later reader gets every one, in
// order, once.
TEST_P(KeepTest, LearnersAddedOneByOneAreEachKeptOnce) {
  constexpr int kLearners = 3000;  // past a few rewrites of the whole list
  const auto login = [](int i) { return u"learner" + U16(std::to_string(i)); };
  StoreUsers("<users cdrom_id=\"c\"></users>");
  {
    auto lms = Player();
    for (int i = 0; i < kLearners; ++i) lms->AddUser(login(i), u"pw");
  }
  const auto expect_all = [&](int count) {
    auto reader = Player();
    ASSERT_NO_THROW(reader->LoadUsers());
    ASSERT_EQ(reader->Users.Items.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(reader->Users.Items[i]->Login, login(i)) << i;
  };
  expect_all(kLearners);
  EXPECT_TRUE(told_.empty()) << Told();
  if (!Files()) return;

  // The end of the run wrote the list whole: users.xml alone holds everyone.
  const std::string added = track_ + "/c/users.xml.added";
  EXPECT_FALSE(fs::exists(added));
  const std::string whole = testing_support::ReadFile(track_ + "/c/users.xml");
  EXPECT_NE(whole.find("login=\"learner" + std::to_string(kLearners - 1) + "\""), std::string::npos);

  // A line cut short by a crash was never told as saved: it is left out,
  // and the next learner takes its place.
  WriteFile(added, "\t<user login=\"cut");
  expect_all(kLearners);
  Player()->AddUser(login(kLearners), u"pw");
  expect_all(kLearners + 1);
  // A rewrite of the whole list that a crash stopped before it dropped the
  // added lines: they are not read twice.
  std::string lines;
  {
    auto lms = Player();
    lms->LoadUsers();
    lms->AddUser(login(kLearners + 1), u"pw");  // one line after the list
    lines = testing_support::ReadFile(added);
    ASSERT_FALSE(lines.empty());
    lms->SaveUsers();  // the whole list
    EXPECT_FALSE(fs::exists(added));
  }
  WriteFile(added, lines);
  expect_all(kLearners + 2);
  EXPECT_TRUE(told_.empty()) << Told();
}

// A history is read a session at a time when it has the player's own layout,
// and whole otherwise: both give the same sessions, and a document that does
// not parse is refused either way.
TEST(TrackingReadTest, EveryLayoutGivesTheSessionsItHolds) {
  const std::string head =
      "<?xml version=\"1.0\"?>\r\n<!-- made -->\r\n<trackings>\r\n\t<tracking id=\"c\">\r\n";
  const auto session = [](const std::string& date, const std::string& suspend) {
    return "<session id=\"1\" date=\"" + date + "\"><units><sco id=\"1\"><cmi><suspend_data><![CDATA[" +
           suspend + "]]></suspend_data></cmi></sco></units></session>\r\n";
  };
  struct Case {
    const char* name;
    std::string document;
    const char* sessions;  // "date=suspend" of each session, ";" between; nullptr: does not parse
  } cases[] = {
      {"OwnLayout",
       head + "<sessions>\r\n" + session("d1", "a") + session("d2", "b") +
           "</sessions></tracking></trackings>",
       "d1=a;d2=b"},
      {"MarkupInValues",
       head + "<sessions>" + session("d1", "</session><session date='x'>") + session("d&amp;2", "\">'") +
           "</sessions></tracking></trackings>",
       "d1=</session><session date='x'>;d&2=\">'"},
      {"QuotedGreaterThan",
       head + "<sessions><session date=\"a>b\" note='<x>'/></sessions></tracking></trackings>", "a>b="},
      {"CommentAmongSessions",
       head + "<sessions>" + session("d1", "a") + "<!-- c -->" + session("d2", "b") +
           "</sessions></tracking></trackings>",
       "d1=a;=;d2=b"},
      {"TextAmongSessions",
       head + "<sessions>" + session("d1", "a") + "x" + "</sessions></tracking></trackings>", "d1=a;="},
      {"SecondSessionsElementIgnored",
       head + "<sessions>" + session("d1", "a") + "</sessions><sessions>" + session("d2", "b") +
           "</sessions></tracking></trackings>",
       "d1=a"},
      {"SecondTrackingIgnored",
       head + "<sessions>" + session("d1", "a") + "</sessions></tracking><tracking><s>" + session("d2", "b") +
           "</s></tracking></trackings>",
       "d1=a"},
      {"FirstChildNotSessions",
       head + "<!-- first --><sessions>" + session("d1", "a") + "</sessions></tracking></trackings>", ""},
      {"SessionCutShort",
       head + "<sessions>" + session("d1", "a").substr(0, 40) + "</sessions></tracking></trackings>",
       nullptr},
      {"EndTagAltered", head + "<sessions>" + session("d1", "a") + "</sessionz></tracking></trackings>",
       nullptr},
      {"AfterTheRoot", head + "<sessions>" + session("d1", "a") + "</sessions></tracking></trackings><x/>",
       nullptr},
  };
  testing_support::FixedClock clock;
  const auto course = testing_support::MakeCourse(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLMSAPI lms(*course);
    if (!c.sessions) {
      EXPECT_THROW(lms.ParseTracking(U16(c.document)), EXmlParseError);
      continue;
    }
    ASSERT_NO_THROW(lms.ParseTracking(U16(c.document)));
    std::string got;
    for (const auto& s : lms.Sessions)
      got += (got.empty() ? "" : ";") + U8(s->Date) + "=" + U8(s->ScoTrackings[0]->SuspendData);
    if (lms.Sessions.empty()) got = "";
    EXPECT_EQ(got, c.sessions);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, KeepTest, ::testing::Values("file", "reg"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace
}  // namespace drovane
