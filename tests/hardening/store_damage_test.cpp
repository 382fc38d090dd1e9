// Damaged, read-only and busy stores, and a learner open in two players: for
// each kind of damage, made in the test's own folder, what is stored
// afterwards (nothing lost) and what the learner is told.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "lib/reglib.h"
#include "support/form_fixture.h"
#include "system/registry/registry_store.h"
#include "tracking/disc/lms.h"
#include "tracking/disc/recovery.h"
#include "tracking/disc/users.h"

namespace drovane::testing_support {
namespace {

namespace fs = std::filesystem;

// While it lives, this thread cannot override file permissions, as no user
// but root can: a read-only file or folder is read-only to the code under
// test even when the tests run as root.
class TWithoutFileOverride {
 public:
  TWithoutFileOverride() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    ::syscall(SYS_capset, &header_, reduced);
  }
  ~TWithoutFileOverride() { ::syscall(SYS_capset, &header_, saved_); }
  TWithoutFileOverride(const TWithoutFileOverride&) = delete;
  TWithoutFileOverride& operator=(const TWithoutFileOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

bool Parses(const std::string& ansi, bool tracking) {
  try {
    if (tracking) {
      TParcours course;
      TLMSAPI reader(course);
      reader.ParseTracking(WidenAnsi(ansi));
    } else {
      TUsers users;
      users.LoadFromXml(WidenAnsi(ansi));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The files of a folder whose name starts with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().string());
  return found;
}

const std::u16string kTrackingKey = u"\\Software\\tesmor\\tracking\\course1\\learner1";
const std::u16string kUsersKey = u"\\Software\\tesmor\\tracking\\course1";

// The form with learner0 and learner1 of course1 in the store of one mode and
// a first session of learner1 committed; then the learner's next visit.
class StoreDamageTest : public FormTest {
 public:  // the damage tables reach the store's files through these
  void Setup(const std::string& mode) {
    mode_ = mode;
    Start();
    MenuCommand(u"SetTrackMode", W(mode));
    MenuCommand(u"SetTrackPath", W(Scratch("store")));
    MenuCommand(u"SetTrackingId", u"course1");
    MenuCommand(u"SetLogin", u"learner1");
    MenuCommand(u"AddUser", u"learner0;zero");
    MenuCommand(u"AddUser", u"learner1;secret");
    Visit(u"first");
    ASSERT_NE(Tracking().find("first"), std::string::npos);
    ASSERT_NE(Users().find("learner0"), std::string::npos);
    ASSERT_TRUE(host_.Errors.empty());
  }
  // What the menu movie does on a visit: the learner list, the learner's
  // sessions, a new session whose SCO 1 holds mark, home (a commit).
  void Visit(const std::u16string& mark) {
    MenuCommand(u"GetUserList");
    MenuCommand(u"LMSLoad");
    MenuCommand(u"LMSInitialize");
    ShowSco(1);
    PlayerCommand(u"LMSSetValue", u"suspend_data;" + mark);
    PlayerCommand(u"sendGoToHome");
    Tick();
  }
  std::string LearnerFolder() const { return Scratch("store") + "/course1/learner1"; }
  std::string TrackingFile() const { return LearnerFolder() + "/tracking.xml"; }
  std::string UsersFile() const { return Scratch("store") + "/course1/users.xml"; }
  std::string RegistryFile() const { return Scratch("user.sqlite"); }
  std::string Tracking() const {
    return mode_ == "file" ? ReadFile(TrackingFile())
                           : NarrowAnsi(ReadRegString(kTrackingKey, u"tracking", u""));
  }
  // The learner list as the player reads it: the document with the learners
  // added after it.
  std::string Users() const {
    const TTrackingStore& store = TTrackingStore::ForMode(W(mode_));
    const std::u16string track = W(Scratch("store"));
    const TStorePlace place = store.UsersPlace({u"course1", u"", track, u"tracking.xml", u"users.xml"});
    try {
      const TStoredText text = store.ReadStored(place, false, kMaxOwnDocumentBytes);
      return text.Bytes.empty() ? NarrowAnsi(text.Wide) : text.Bytes;
    } catch (const EInOutError&) {
      return "";
    }
  }
  std::string Errors() const {
    std::string all;
    for (const std::string& e : host_.Errors) all += e + "\n";
    return all;
  }

  std::string mode_;
};

// ---- The file store ----

struct TFileDamage {
  const char* name;
  // Damages the store in the test's folder.
  std::function<void(StoreDamageTest&)> damage;
  // Mends what keeps the saves from succeeding; empty when the damaged
  // document is kept aside and nothing needs mending.
  std::function<void(StoreDamageTest&)> mend;
  bool without_file_override;  // the damage is a permission
  const char* told;            // in the one message the learner gets
  const char* kept_as;         // the document kept aside, or nullptr when it is not
};

void PrintTo(const TFileDamage& c, std::ostream* out) { *out << c.name; }

void Replace(const std::string& file, const std::string& bytes) {
  fs::remove(file);
  WriteFile(file, bytes);
}

std::string Utf16Le(const std::string& ansi) {
  std::string out = "\xFF\xFE";
  for (const char c : ansi) out += {c, '\0'};
  return out;
}

const TFileDamage kFileDamages[] = {
    {"TrackingEndTagAltered",
     [](StoreDamageTest& t) {
       std::string text = ReadFile(t.TrackingFile());
       text.replace(text.find("</sessions>"), 11, "</sessionz>");
       Replace(t.TrackingFile(), text);
     },
     {},
     false,
     "tracking.xml",
     "tracking.xml.damaged-"},
    {"TrackingCutShort",
     [](StoreDamageTest& t) {
       const std::string text = ReadFile(t.TrackingFile());
       Replace(t.TrackingFile(), text.substr(0, text.size() / 3));
     },
     {},
     false,
     "tracking.xml",
     "tracking.xml.damaged-"},
    {"UsersCutShort",
     [](StoreDamageTest& t) {
       const std::string text = ReadFile(t.UsersFile());
       Replace(t.UsersFile(), text.substr(0, text.size() - 20));
     },
     {},
     false,
     "users.xml",
     "users.xml.damaged-"},
    {"UsersInUtf16",
     [](StoreDamageTest& t) { Replace(t.UsersFile(), Utf16Le(ReadFile(t.UsersFile()))); },
     {},
     false,
     "users.xml",
     "users.xml.damaged-"},
    {"UsersNulFilled",
     [](StoreDamageTest& t) { Replace(t.UsersFile(), std::string(ReadFile(t.UsersFile()).size(), '\0')); },
     {},
     false,
     "users.xml",
     "users.xml.damaged-"},
    {"ReadOnlyLearnerFolder", [](StoreDamageTest& t) { fs::permissions(t.LearnerFolder(), fs::perms(0555)); },
     [](StoreDamageTest& t) { fs::permissions(t.LearnerFolder(), fs::perms(0755)); }, true,
     "Permission denied", nullptr},
    {"ReadOnlyTrackingFile", [](StoreDamageTest& t) { fs::permissions(t.TrackingFile(), fs::perms(0444)); },
     [](StoreDamageTest& t) { fs::permissions(t.TrackingFile(), fs::perms(0644)); }, true, "read-only",
     nullptr},
    {"TrackingIsAFolder",
     [](StoreDamageTest& t) {
       fs::remove(t.TrackingFile());
       fs::create_directory(t.TrackingFile());
     },
     [](StoreDamageTest& t) { fs::remove(t.TrackingFile()); }, false, "a folder has the name", nullptr},
    // Documents that stand there but cannot be read are kept aside as damaged ones.
    {"TrackingLinksToDevZero",
     [](StoreDamageTest& t) {
       fs::remove(t.TrackingFile());
       fs::create_symlink("/dev/zero", t.TrackingFile());
     },
     {},
     false,
     "not a regular file",
     "tracking.xml.damaged-"},
    {"TrackingIsANamedPipe",
     [](StoreDamageTest& t) {
       fs::remove(t.TrackingFile());
       ASSERT_EQ(::mkfifo(t.TrackingFile().c_str(), 0600), 0);
     },
     {},
     false,
     "not a regular file",
     "tracking.xml.damaged-"},
    {"TrackingOf40GB",
     [](StoreDamageTest& t) { fs::resize_file(t.TrackingFile(), std::uintmax_t{40} << 30); },
     {},
     false,
     "larger than 2147483648 bytes",
     "tracking.xml.damaged-"},
    {"TrackingEmpty",
     [](StoreDamageTest& t) { Replace(t.TrackingFile(), ""); },
     {},
     false,
     "it is empty",
     "tracking.xml.damaged-"},
    {"UsersEmpty",
     [](StoreDamageTest& t) { Replace(t.UsersFile(), ""); },
     {},
     false,
     "it is empty",
     "users.xml.damaged-"},
    {"UsersOf40GB",
     [](StoreDamageTest& t) { fs::resize_file(t.UsersFile(), std::uintmax_t{40} << 30); },
     {},
     false,
     "larger than 2147483648 bytes",
     "users.xml.damaged-"},
};

// What stands at a path, to compare a document kept aside with what it was:
// the target of a link, the kind of what is no regular file, the size of a
// large file, else the bytes.
std::string Standing(const std::string& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (!fs::is_regular_file(status)) return "no regular file";
  if (fs::file_size(path) > (1u << 20)) return std::to_string(fs::file_size(path)) + " bytes";
  return ReadFile(path);
}

class FileDamageTest : public StoreDamageTest, public ::testing::WithParamInterface<TFileDamage> {};

TEST_P(FileDamageTest, NothingIsLostAndTheLearnerIsToldOnce) {
  const TFileDamage& c = GetParam();
  Setup("file");
  const std::string tracking_before = Tracking();
  c.damage(*this);
  const bool tracking_is_file = fs::is_regular_file(fs::symlink_status(TrackingFile()));
  const std::string damaged_tracking = Standing(TrackingFile());
  const std::string damaged_users = Standing(UsersFile());
  {
    std::optional<TWithoutFileOverride> no_override;
    if (c.without_file_override) no_override.emplace();
    Visit(u"second");
    MenuCommand(u"LMSCommit");  // the same cause again: not told again
    MenuCommand(u"AddUser", u"learner2;two");
  }
  // Told once: one message names the cause, and no message comes twice (a
  // read of the damaged document may be told apart from its save).
  const auto names_cause = [&](const std::string& e) { return e.find(c.told) != std::string::npos; };
  ASSERT_EQ(std::count_if(host_.Errors.begin(), host_.Errors.end(), names_cause), 1) << Errors();
  EXPECT_EQ(std::set<std::string>(host_.Errors.begin(), host_.Errors.end()).size(), host_.Errors.size())
      << Errors();
  const std::string told = *std::find_if(host_.Errors.begin(), host_.Errors.end(), names_cause);
  const std::size_t told_before_mending = host_.Errors.size();

  if (c.kept_as) {
    // Kept aside whole before anything was written there; the message says where.
    const bool tracking = std::string(c.kept_as).starts_with("tracking");
    const std::vector<std::string> kept =
        FilesStartingWith(tracking ? LearnerFolder() : Scratch("store/course1"), c.kept_as);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Standing(kept[0]), tracking ? damaged_tracking : damaged_users);
    EXPECT_NE(told.find(kept[0]), std::string::npos) << told;
  } else {
    // Nothing written while the save fails: the first session is whole;
    // the other document is saved.
    if (tracking_is_file) {
      EXPECT_EQ(Standing(TrackingFile()), tracking_before);
    }
    EXPECT_NE(Users().find("learner2"), std::string::npos);
    if (c.mend) c.mend(*this);
    MenuCommand(u"LMSCommit");  // kept in memory, saved now
    EXPECT_EQ(host_.Errors.size(), told_before_mending) << Errors();
  }
  EXPECT_TRUE(Parses(Tracking(), true));
  EXPECT_TRUE(Parses(Users(), false));
  EXPECT_NE(Tracking().find("second"), std::string::npos);
  EXPECT_NE(Users().find("learner2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileDamageTest, ::testing::ValuesIn(kFileDamages),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(StoreDamageTest, TemporariesThatACrashLeftGoAtTheNextSaveInTheirFolder) {
  Setup("file");
  const std::string stale[] = {LearnerFolder() + "/.tracking.xml.Ab12Cd",
                               LearnerFolder() + "/.tracking.xml.zzzzzz",
                               Scratch("store/course1/.users.xml.q1W2e3")};
  for (const std::string& file : stale) {
    WriteFile(file, std::string(4096, 'x'));
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  }
  // One that another player is writing now, and files that only look alike.
  const std::string busy = LearnerFolder() + "/.tracking.xml.Busy00";
  WriteFile(busy, "x");
  const int held = ::open(busy.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, busy.c_str(), old, 0), 0);
  const std::string others[] = {LearnerFolder() + "/.tracking.xml.keep",
                                LearnerFolder() + "/.notes.xml.Ab12Cd",
                                LearnerFolder() + "/tracking.xml.Ab12Cd"};
  for (const std::string& file : others) WriteFile(file, "mine");

  Visit(u"second");
  for (const std::string& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(busy));
  for (const std::string& file : others) EXPECT_EQ(ReadFile(file), "mine") << file;
  EXPECT_TRUE(host_.Errors.empty()) << Errors();
  ::close(held);
}

class LongLoginTest : public StoreDamageTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LongLoginTest, ALoginLongerThanAFileNameOrKeyIsToldOnce) {
  Setup(GetParam());
  MenuCommand(u"SetLogin", std::u16string(300, u'x'));
  Visit(u"second");
  MenuCommand(u"LMSCommit");
  ASSERT_EQ(host_.Errors.size(), 1u) << Errors();
  EXPECT_NE(host_.Errors[0].find(GetParam() == "file" ? "File name too long" : "invalid registry key"),
            std::string::npos)
      << host_.Errors[0];
  EXPECT_NE(host_.Errors[0].find("Cannot save the progress of learner \"xxx"), std::string::npos);
  EXPECT_NE(Users().find("learner1"), std::string::npos);  // the learner list is still saved
}

INSTANTIATE_TEST_SUITE_P(Modes, LongLoginTest, ::testing::Values("file", "reg"));

// A file-size limit with the signal at its default: the program keeps the
// write from ending it, and the learner hears of it.
TEST_F(StoreDamageTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
  Setup("file");
  const int status = [&] {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{1024, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      host_.Errors.clear();
      ShowSco(1);
      PlayerCommand(u"LMSSetValue", u"suspend_data;" + std::u16string(8192, u'y'));
      PlayerCommand(u"sendGoToHome");
      const bool told =
          host_.Errors.size() == 1 && host_.Errors[0].find("File too large") != std::string::npos;
      ::_exit(told ? 0 : 1);
    }
    int s = 0;
    ::waitpid(pid, &s, 0);
    return s;
  }();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was not told";
  EXPECT_NE(Tracking().find("first"), std::string::npos);
}

// ---- The registry store ----

// A second connection to the user's store, held by the test.
class TSecondConnection {
 public:
  explicit TSecondConnection(const std::string& file) { sqlite3_open(file.c_str(), &db_); }
  ~TSecondConnection() { sqlite3_close(db_); }
  TSecondConnection(const TSecondConnection&) = delete;
  TSecondConnection& operator=(const TSecondConnection&) = delete;
  int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

struct TRegDamage {
  const char* name;
  std::function<void(StoreDamageTest&, std::optional<TSecondConnection>&)> damage;
  std::function<void(StoreDamageTest&, std::optional<TSecondConnection>&)> mend;
  bool without_file_override;
  const char* told;
  const char* kept_as;  // the store kept aside ("user.sqlite.damaged-"), or nullptr
  bool keeps_content;   // the learners and sessions stored before are still read
};

void PrintTo(const TRegDamage& c, std::ostream* out) { *out << c.name; }

// The store's file with its write-ahead log folded in, then changed by edit.
void DamageStoreFile(const std::string& file, const std::function<void(std::string&)>& edit) {
  {
    TSecondConnection connection(file);
    connection.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::string bytes = ReadFile(file);
  edit(bytes);
  Replace(file, bytes);
  fs::remove(file + "-wal");
  fs::remove(file + "-shm");
}

const TRegDamage kRegDamages[] = {
    {"BusyInAnotherConnection",
     [](StoreDamageTest& t, std::optional<TSecondConnection>& other) {
       other.emplace(t.RegistryFile());
       ASSERT_EQ(other->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
     },
     [](StoreDamageTest&, std::optional<TSecondConnection>& other) { other.reset(); }, false,
     "database is locked", nullptr, true},
    {"ZeroFilled",
     [](StoreDamageTest& t, std::optional<TSecondConnection>&) {
       DamageStoreFile(t.RegistryFile(), [](std::string& b) { b.assign(b.size(), '\0'); });
     },
     {},
     false,
     "was damaged",
     "user.sqlite.damaged-",
     false},
    {"HeaderDamaged",
     [](StoreDamageTest& t, std::optional<TSecondConnection>&) {
       DamageStoreFile(t.RegistryFile(), [](std::string& b) { b.replace(0, 16, "not a store here"); });
     },
     {},
     false,
     "was damaged",
     "user.sqlite.damaged-",
     false},
    {"CutShort",
     [](StoreDamageTest& t, std::optional<TSecondConnection>&) {
       DamageStoreFile(t.RegistryFile(), [](std::string& b) { b.resize(b.size() / 2); });
     },
     {},
     false,
     "was damaged",
     "user.sqlite.damaged-",
     false},
    {"ReadOnly",
     [](StoreDamageTest& t, std::optional<TSecondConnection>&) {
       DamageStoreFile(t.RegistryFile(), [](std::string&) {});
       fs::permissions(t.RegistryFile(), fs::perms(0400));
     },
     {},
     true,
     "was read-only",
     "user.sqlite.read-only-",
     true},
};

class RegDamageTest : public StoreDamageTest, public ::testing::WithParamInterface<TRegDamage> {};

TEST_P(RegDamageTest, NothingIsLostAndTheLearnerIsToldOnce) {
  const TRegDamage& c = GetParam();
  Setup("reg");
  std::optional<TSecondConnection> other;
  c.damage(*this, other);
  const std::string damaged = ReadFile(RegistryFile());
  {
    std::optional<TWithoutFileOverride> no_override;
    if (c.without_file_override) no_override.emplace();
    Visit(u"second");
    MenuCommand(u"LMSCommit");
    MenuCommand(u"AddUser", u"learner2;two");
  }
  ASSERT_GE(host_.Errors.size(), 1u);
  EXPECT_EQ(host_.Errors.size(), 1u) << Errors();
  const std::string told = host_.Errors[0];
  EXPECT_NE(told.find(c.told), std::string::npos) << told;
  EXPECT_NE(told.find(RegistryFile()), std::string::npos) << told;
  if (c.kept_as) {
    std::vector<std::string> kept = FilesStartingWith(Scratch(""), c.kept_as);
    std::erase_if(kept, [](const std::string& name) { return name.ends_with("-wal"); });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), damaged);
    EXPECT_NE(told.find(kept[0]), std::string::npos) << told;
  } else {
    // The busy store holds the first visit while the second waits in memory.
    other->Exec("ROLLBACK");
    EXPECT_NE(Tracking().find("first"), std::string::npos);
    EXPECT_EQ(Tracking().find("second"), std::string::npos);
    EXPECT_EQ(Users().find("learner2"), std::string::npos);
    if (c.mend) c.mend(*this, other);
    MenuCommand(u"LMSCommit");
    EXPECT_EQ(host_.Errors.size(), 1u) << Errors();
  }
  EXPECT_NE(Tracking().find("second"), std::string::npos);
  EXPECT_NE(Users().find("learner2"), std::string::npos);
  // The learner list held by the player is saved whole; the sessions stored
  // before are read again only from a store that could be kept in use.
  EXPECT_NE(Users().find("learner0"), std::string::npos);
  EXPECT_EQ(Tracking().find("first") != std::string::npos, c.keeps_content);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegDamageTest, ::testing::ValuesIn(kRegDamages),
                         [](const auto& test) { return std::string(test.param.name); });

// A registry store still busy when the player ends: the window is gone, so
// the player waits for it a few seconds more, and the session is saved once
// the other program lets the store go (here after about a second).
TEST_F(StoreDamageTest, ASessionStillUnsavedAtTheEndIsSavedOnceTheBusyStoreIsFree) {
  // The other program starts before this player holds any lock, so that it
  // inherits none; it takes the store when told to.
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t other = ::fork();
  if (other == 0) {
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(1);
    TSecondConnection connection(RegistryFile());
    const char answer = connection.Exec("BEGIN IMMEDIATE") == SQLITE_OK ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    ::sleep(1);
    connection.Exec("ROLLBACK");
    ::_exit(0);
  }
  Setup("reg");
  char answer = 'g';
  ASSERT_EQ(::write(go[1], &answer, 1), 1);
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  Visit(u"second");
  EXPECT_EQ(host_.Errors.size(), 1u) << Errors();
  EXPECT_EQ(Tracking().find("second"), std::string::npos);
  form_.reset();
  ::waitpid(other, nullptr, 0);
  for (const int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
  EXPECT_NE(Tracking().find("second"), std::string::npos);
}

// The files of learners' tracking waiting in the recovery folder.
std::vector<std::string> RecoveryFiles(const std::string& suffix) {
  std::vector<std::string> found;
  if (fs::exists(RecoveryFolder()))
    for (const auto& entry : fs::directory_iterator(RecoveryFolder()))
      if (entry.path().filename().string().starts_with("tracking-") &&
          entry.path().string().ends_with(suffix))
        found.push_back(entry.path());
  return found;
}

// A store that stays busy, or a file that cannot be written, as the player
// ends: it waits while a busy store may come free and tells why, the learner
// may stop waiting, and what is still unsaved is kept in a recovery file that
// the next start saves, unless the stored document changed meanwhile.
TEST_F(StoreDamageTest, WhatAStoreKeepsFromBeingSavedAtTheEndIsWaitedForThenRecovered) {
  struct Case {
    const char* name;
    const char* mode;
    int free_at_call;    // the store is free from this answer on; 0: it stays held
    int stop_at_call;    // the learner stops waiting at this answer; 0: never
    bool changed_after;  // another player saves the learner before the next start
    bool saved_at_end;
    bool saved_at_start;
  } cases[] = {
      {"BusyComesFreeWhileWaiting", "reg", 3, 0, false, true, false},
      {"BusyStoppedThenAppliedAtStart", "reg", 0, 2, false, false, true},
      {"BusyStoppedThenChangedElsewhere", "reg", 0, 1, true, false, false},
      {"FileUnwritableNoWaitThenApplied", "file", 0, 0, false, false, true},
      {"FileUnwritableThenChangedElsewhere", "file", 0, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Errors.clear();
    host_.Messages.clear();
    TRecordingStoreWait wait;  // the learner's answers, and what the learner was told
    host_.StoreWait = &wait;
    NewForm();
    fs::remove_all(Scratch("store"));
    fs::remove_all(RecoveryFolder());
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(RegistryFile() + end);
    Setup(c.mode);
    const bool reg = std::string(c.mode) == "reg";
    std::optional<TSecondConnection> other;
    const auto hold = [&] {
      if (reg) {
        other.emplace(RegistryFile());
        ASSERT_EQ(other->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
      } else {
        fs::permissions(LearnerFolder(), fs::perms(0555));
      }
    };
    const auto let_go = [&] {
      if (reg) {
        other.reset();
      } else {
        fs::permissions(LearnerFolder(), fs::perms(0755));
      }
    };
    hold();
    wait.Answer = [&](int call) {
      if (call == c.free_at_call) let_go();
      return call != c.stop_at_call;
    };
    {
      std::optional<TWithoutFileOverride> no_override;
      if (!reg) no_override.emplace();
      Visit(u"second");
      ASSERT_EQ(Tracking().find("second"), std::string::npos);
      form_.reset();  // the end
    }
    let_go();
    // Told why it waits, for a busy store only; then saved, or kept.
    EXPECT_EQ(wait.Reasons.empty(), !reg);
    for (const std::string& reason : wait.Reasons) {
      EXPECT_NE(reason.find("another program holds the store"), std::string::npos) << reason;
      EXPECT_NE(reason.find(RegistryFile()), std::string::npos) << reason;
    }
    EXPECT_EQ(Tracking().find("second") != std::string::npos, c.saved_at_end);
    const std::vector<std::string> kept = RecoveryFiles(".unsaved");
    if (c.saved_at_end) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    const auto names_kept = [&](const std::string& m) { return m.find(kept[0]) != std::string::npos; };
    EXPECT_EQ(std::count_if(host_.Messages.begin(), host_.Messages.end(), names_kept), 1);
    if (c.changed_after) {
      host_.StoreWait = nullptr;
      fs::rename(kept[0], kept[0] + ".away");  // this start does not see it
      NewForm();
      Start();
      MenuCommand(u"SetTrackMode", W(c.mode));
      MenuCommand(u"SetTrackPath", W(Scratch("store")));
      MenuCommand(u"SetTrackingId", u"course1");
      MenuCommand(u"SetLogin", u"learner1");
      Visit(u"elsewhere");
      form_.reset();
      fs::rename(kept[0] + ".away", kept[0]);
    }
    // The next start: saved over the very document it replaces, else named.
    host_.Errors.clear();
    host_.StoreWait = nullptr;
    NewForm();
    Start();
    const auto told = std::find_if(host_.Errors.begin(), host_.Errors.end(), names_kept);
    ASSERT_NE(told, host_.Errors.end()) << Errors();
    EXPECT_EQ(Tracking().find("second") != std::string::npos, c.saved_at_start);
    EXPECT_EQ(Tracking().find("elsewhere") != std::string::npos, c.changed_after);
    EXPECT_EQ(RecoveryFiles(".unsaved").size(), 0u);
    EXPECT_EQ(RecoveryFiles(".not-applied").size(), c.changed_after ? 1u : 0u);
    if (c.changed_after) {
      EXPECT_NE(told->find("changed since"), std::string::npos) << *told;
    } else {
      EXPECT_NE(Tracking().find("first"), std::string::npos);  // the whole history, not one session
    }
    EXPECT_TRUE(Parses(Tracking(), true));
  }
  host_.StoreWait = nullptr;
}

// A damaged value is kept beside it in its key, under a name that says so.
TEST_F(StoreDamageTest, ADamagedRegistryValueIsKeptInASiblingValue) {
  Setup("reg");
  for (const bool tracking : {true, false}) {
    host_.Errors.clear();
    const std::u16string key = tracking ? kTrackingKey : kUsersKey, name = tracking ? u"tracking" : u"users";
    const std::u16string damaged = ReadRegString(key, name, u"").substr(0, 90);
    WriteRegString(key, name, damaged);
    Visit(u"second");
    ASSERT_EQ(host_.Errors.size(), 1u) << Errors();
    EXPECT_NE(host_.Errors[0].find("HKEY_CURRENT_USER" + U8(key)), std::string::npos) << host_.Errors[0];
    const std::string sibling = U8(name) + ".damaged-";
    const std::size_t at = host_.Errors[0].find("\"" + sibling);
    ASSERT_NE(at, std::string::npos) << host_.Errors[0];
    const std::string kept = host_.Errors[0].substr(at + 1, sibling.size() + 15);
    EXPECT_EQ(ReadRegString(key, W(kept), u""), damaged);
    EXPECT_TRUE(Parses(tracking ? Tracking() : Users(), tracking));
  }
}

// The values of a key in the user's store whose name starts with prefix.
std::vector<std::u16string> ValuesStartingWith(const std::u16string& key, const std::u16string& prefix) {
  const TRegistryStore store(TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadOnly);
  std::vector<std::u16string> found;
  if (const std::optional<TRegKeyId> id = store.OpenKey(key))
    for (const std::u16string& name : store.ValueNames(*id))
      if (name.starts_with(prefix)) found.push_back(name);
  return found;
}

// A value that stands there but cannot be read (empty, or in a store that
// another program holds even against readers) is kept in a sibling value as
// soon as the store lets it be moved, never written over; what this visit
// adds is saved beside it.
TEST_F(StoreDamageTest, ARegistryValueThatCannotBeReadIsKeptBesideItAndNeverWrittenOver) {
  struct Case {
    const char* name;
    bool tracking;  // the learner's tracking, else the learner list
    bool locked;    // the store is held against readers, else the value is emptied
    const char* told;
  } cases[] = {
      {"EmptyTracking", true, false, "it is empty"},
      {"EmptyUsers", false, false, "it is empty"},
      {"LockedAgainstReaders", true, true, "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Errors.clear();
    NewForm();
    fs::remove(RegistryFile());
    fs::remove(RegistryFile() + "-wal");
    fs::remove(RegistryFile() + "-shm");
    Setup("reg");
    const std::u16string key = c.tracking ? kTrackingKey : kUsersKey,
                         name = c.tracking ? u"tracking" : u"users";
    const std::u16string before = ReadRegString(key, name, u"");
    std::optional<TSecondConnection> other;
    if (c.locked) {
      CloseUserRegistryStore();  // as an idle player would
      other.emplace(RegistryFile());
      ASSERT_EQ(other->Exec("PRAGMA locking_mode = EXCLUSIVE"), SQLITE_OK);
      ASSERT_EQ(other->Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    } else {
      WriteRegString(key, name, u"");
    }
    Visit(u"second");
    ASSERT_FALSE(host_.Errors.empty());
    EXPECT_NE(Errors().find(c.told), std::string::npos) << Errors();
    EXPECT_NE(Errors().find(RegistryFile()), std::string::npos) << Errors();
    if (c.locked) {
      other->Exec("ROLLBACK");
      other.reset();
      MenuCommand(u"LMSCommit");  // the unread value is moved now, and the visit saved
    }
    const std::vector<std::u16string> kept = ValuesStartingWith(key, name + u".damaged-");
    ASSERT_EQ(kept.size(), 1u) << Errors();
    EXPECT_EQ(ReadRegString(key, kept[0], u""), c.locked ? before : u"");
    EXPECT_NE(Tracking().find("second"), std::string::npos);
    EXPECT_NE(Users().find("learner1"), std::string::npos);
    EXPECT_TRUE(Parses(Tracking(), true));
    EXPECT_TRUE(Parses(Users(), false));
  }
}

// ---- Two players on one learner ----

// A second player process that opens learner1, commits a session, says
// through a pipe how that went, and waits to be killed.
pid_t SecondPlayer(const TCourseDir& course, const std::string& mode, const std::string& store) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    TRecordingHost host;
    TFormDVP form(host.Host(), course.ProgramFolder());
    form.FormCreate();
    form.FormShow();
    const auto tick = [&] {
      if (host.TimerEnabled) form.TimerSWFTimer();
    };
    const auto fire = [&](TFlashPlayerControl* control, const std::u16string& command,
                          const std::u16string& args) {
      if (auto* movie = dynamic_cast<TScriptedMovieControl*>(control)) movie->Fire(command, args);
    };
    tick();
    for (const auto& [command, args] :
         std::vector<std::pair<std::u16string, std::u16string>>{{u"SetTrackMode", W(mode)},
                                                                {u"SetTrackPath", W(store)},
                                                                {u"SetTrackingId", u"course1"},
                                                                {u"SetLogin", u"learner1"},
                                                                {u"LMSLoad", u""},
                                                                {u"LMSInitialize", u""},
                                                                {u"GoToSCO", u"1"}})
      fire(form.MenuMovie.get(), command, args);
    tick();
    fire(form.PlayerMovie.get(), u"LMSSetValue", u"suspend_data;other");
    fire(form.PlayerMovie.get(), u"sendGoToHome", u"");
    const char answer = host.Errors.empty() ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  const bool ok = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
  ::close(ready[0]);
  if (!ok) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

class TwoPlayersOneLearnerTest : public StoreDamageTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TwoPlayersOneLearnerTest, TheSecondIsToldAndSavesNothingUntilTheFirstHasEnded) {
  Setup(GetParam());
  // This player moves on to another learner, which lets learner1 go.
  MenuCommand(u"SetLogin", u"learner0");
  MenuCommand(u"LMSLoad");
  const pid_t other = SecondPlayer(course_, GetParam(), Scratch("store"));
  ASSERT_GT(other, 0) << "the other player could not open learner1";
  ASSERT_NE(Tracking().find("other"), std::string::npos);

  // Back to learner1, open in the other player now.
  MenuCommand(u"SetLogin", u"learner1");
  Visit(u"mine");
  MenuCommand(u"LMSCommit");
  ASSERT_EQ(host_.Errors.size(), 1u) << Errors();
  EXPECT_NE(host_.Errors[0].find("open in another player"), std::string::npos) << host_.Errors[0];
  EXPECT_TRUE(form_->LMS().TrackingReadOnly());
  // Shown: the sessions stored by the other player, and this one.
  EXPECT_EQ(form_->LMS().Sessions.size(), 3u);
  EXPECT_NE(Tracking().find("other"), std::string::npos);
  EXPECT_EQ(Tracking().find("mine"), std::string::npos);

  // The other player crashes: its lock goes with it.
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  Visit(u"after");
  EXPECT_FALSE(form_->LMS().TrackingReadOnly());
  EXPECT_EQ(host_.Errors.size(), 1u) << Errors();
  EXPECT_NE(Tracking().find("other"), std::string::npos);
  EXPECT_NE(Tracking().find("after"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoPlayersOneLearnerTest, ::testing::Values("file", "reg"));

}  // namespace
}  // namespace drovane::testing_support
