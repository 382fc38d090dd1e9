#include "lib/reglib.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "lib/file_io.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Both stores live in a fresh folder: the real ones are never touched.
class RegLibTest : public ::testing::Test {
 protected:
  std::string UserFile() const { return dir_ / "user/registry.sqlite"; }
  std::string MachineFile() const { return dir_ / "machine/registry.sqlite"; }

  void PlaceMachineValue(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
    TRegistryStore admin(MachineFile(), TRegistryRoot::LocalMachine, TRegistryStore::TAccess::ReadWrite);
    admin.WriteValue(admin.CreateKey(key), name, value);
  }
  std::optional<std::u16string> UserValue(std::u16string_view key, std::u16string_view name) const {
    const TRegistryStore store(UserFile(), TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadOnly);
    const auto id = store.OpenKey(key);
    return id ? store.ReadValue(*id, name) : std::nullopt;
  }

  TempDir dir_;
  ScopedEnv user_{"DROVANE_REGISTRY_USER", UserFile().c_str()};
  ScopedEnv machine_{"DROVANE_REGISTRY_MACHINE", MachineFile().c_str()};
};

TEST_F(RegLibTest, ReadsUserThenMachineThenDefault) {
  const std::u16string key = u"\\Software\\tesmor\\tracking\\course1";
  PlaceMachineValue(key, u"users", u"<machine/>");
  // Neither store has the user's key.
  EXPECT_EQ(ReadRegString(key, u"users", u""), u"<machine/>");
  // The user's key exists without the value.
  WriteRegString(key, u"other", u"x");
  EXPECT_EQ(ReadRegString(key, u"users", u""), u"<machine/>");
  // An empty user value counts as missing.
  WriteRegString(key, u"users", u"");
  EXPECT_EQ(ReadRegString(key, u"users", u""), u"<machine/>");
  // A value of the user's own wins.
  WriteRegString(key, u"users", u"<mine/>");
  EXPECT_EQ(ReadRegString(key, u"USERS", u"default"), u"<mine/>");
  // Nothing anywhere: the default.
  EXPECT_EQ(ReadRegString(key, u"tracking", u"default"), u"default");
  EXPECT_EQ(ReadRegString(u"\\Software\\nowhere", u"tracking", u""), u"");
}

TEST_F(RegLibTest, MissingOrUnreadableStoresReadAsMissing) {
  EXPECT_EQ(ReadRegString(u"\\Software\\tesmor", u"users", u"d"), u"d");
  EXPECT_FALSE(std::filesystem::exists(UserFile()));  // reading creates nothing
  WriteFile(MachineFile(), std::string(4096, 'x'));   // not a database
  EXPECT_EQ(ReadRegString(u"\\Software\\tesmor", u"users", u"d"), u"d");
  EXPECT_EQ(ReadRegString(u"\\Software\\\\tesmor", u"users", u"d"), u"d");  // a path that names no key
}

TEST_F(RegLibTest, WriteCreatesEveryMissingLevelInTheUserStoreOnly) {
  PlaceMachineValue(u"\\Software\\tesmor", u"users", u"machine");
  const std::string machine_before = ReadFile(MachineFile());
  WriteRegString(u"\\Software\\tesmor\\tracking\\course1\\learner1", u"tracking", u"<t/>");
  for (const char16_t* level : {u"Software", u"Software\\tesmor", u"Software\\tesmor\\tracking",
                                u"Software\\tesmor\\tracking\\course1"}) {
    const TRegistryStore store(UserFile(), TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadOnly);
    EXPECT_TRUE(store.OpenKey(level)) << Utf16ToUtf8(level);
  }
  EXPECT_EQ(UserValue(u"software\\TESMOR\\tracking\\course1\\learner1", u"tracking"), u"<t/>");
  EXPECT_EQ(ReadFile(MachineFile()), machine_before);
}

TEST_F(RegLibTest, MultiLineValuesAndAwkwardNamesRoundTrip) {
  const std::u16string doc =
      u"<?xml version=\"1.0\"?>\r\n<tracking>\r\n\t<session id=\"1\"/>\r\n</tracking>\r\n";
  const std::u16string key = u"\\Software\\tesmor\\tracking\\it's 100% \"x\"'; DROP TABLE reg_keys; --";
  WriteRegString(key, u"tracking", doc);
  EXPECT_EQ(ReadRegString(key, u"tracking", u""), doc);
  WriteRegString(key, u"Tracking", u"second\nline");
  EXPECT_EQ(ReadRegString(key, u"TRACKING", u""), u"second\nline");
}

TEST_F(RegLibTest, WriteToKeyThatCannotBeCreatedIsSkippedSilently) {
  EXPECT_NO_THROW(WriteRegString(u"\\Software\\\\empty level", u"v", u"x"));
  WriteFile(dir_ / "blocker", "");
  ScopedEnv user("DROVANE_REGISTRY_USER", (dir_ / "blocker/registry.sqlite").c_str());
  EXPECT_NO_THROW(WriteRegString(u"\\Software\\tesmor", u"v", u"x"));
}

TEST_F(RegLibTest, FailureToSetAValueRaisesTheStoresMessage) {
  WriteRegString(u"\\Software\\tesmor", u"users", u"before");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(UserFile().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER full BEFORE UPDATE ON reg_values"
                         " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  try {
    WriteRegString(u"\\Software\\tesmor", u"users", u"after");
    ADD_FAILURE() << "the write went through";
  } catch (const ERegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("database or disk is full"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadRegString(u"\\Software\\tesmor", u"users", u""), u"before");
}

// Two players writing the same value at once wait for each other.
TEST_F(RegLibTest, TwoProcessesWritingTheSameValue) {
  WriteRegString(u"\\Software\\tesmor\\tracking", u"users", u"start");
  constexpr int kWrites = 1000;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kWrites; ++i) {
          const std::u16string value = u"writer " + std::u16string(1, static_cast<char16_t>(u'A' + c)) +
                                       u" #" + Utf8ToUtf16(std::to_string(i)) + u"\r\nsecond line";
          WriteRegString(u"\\Software\\tesmor\\tracking", u"users", value);
          if (ReadRegString(u"\\Software\\tesmor\\tracking", u"users", u"").empty()) status = 3;
        }
      } catch (...) {
        status = 2;
      }
      ::_exit(status);
    }
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  const std::u16string last = ReadRegString(u"\\Software\\tesmor\\tracking", u"users", u"");
  EXPECT_TRUE(last == u"writer A #999\r\nsecond line" || last == u"writer B #999\r\nsecond line")
      << Utf16ToUtf8(last);
}

TEST_F(RegLibTest, ProgramFilesFolderComesFromTheMachineStore) {
  EXPECT_EQ(ProgramFilesFolder(), u"");
  PlaceMachineValue(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", u"/opt");
  EXPECT_EQ(ProgramFilesFolder(), u"/opt");
  // The user's store does not count.
  TRegistryStore user(UserFile(), TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadWrite);
  user.WriteValue(user.CreateKey(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), u"ProgramFilesDir",
                  u"/home");
  EXPECT_EQ(ProgramFilesFolder(), u"/opt");
}

}  // namespace
}  // namespace drovane
