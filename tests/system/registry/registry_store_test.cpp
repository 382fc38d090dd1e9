#include "system/registry/registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using TAccess = TRegistryStore::TAccess;
namespace fs = std::filesystem;

class RegistryStoreTest : public ::testing::Test {
 protected:
  TRegistryStore User() {
    return TRegistryStore(dir_ / "user/registry.sqlite", TRegistryRoot::CurrentUser, TAccess::ReadWrite);
  }
  TempDir dir_;
};

TEST(RegistryFile, FromEnvironmentElseXdgPlaces) {
  {
    ScopedEnv user("DROVANE_REGISTRY_USER", "/x/u.sqlite");
    ScopedEnv machine("DROVANE_REGISTRY_MACHINE", "/x/m.sqlite");
    EXPECT_EQ(RegistryFile(TRegistryRoot::CurrentUser), "/x/u.sqlite");
    EXPECT_EQ(RegistryFile(TRegistryRoot::LocalMachine), "/x/m.sqlite");
  }
  ScopedEnv user("DROVANE_REGISTRY_USER", nullptr);
  ScopedEnv machine("DROVANE_REGISTRY_MACHINE", nullptr);
  ScopedEnv home("HOME", "/home/learner");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(RegistryFile(TRegistryRoot::CurrentUser), "/cfg/drovane_player/registry.sqlite");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(RegistryFile(TRegistryRoot::CurrentUser), "/home/learner/.config/drovane_player/registry.sqlite");
  EXPECT_EQ(RegistryFile(TRegistryRoot::LocalMachine), "/etc/drovane_player/registry.sqlite");
}

TEST(SplitKeyPath, LevelsAndInvalidPaths) {
  using Levels = std::vector<std::u16string>;
  EXPECT_EQ(SplitKeyPath(u"\\Software\\tesmor"), (Levels{u"Software", u"tesmor"}));
  EXPECT_EQ(SplitKeyPath(u"Software\\tesmor\\"), (Levels{u"Software", u"tesmor"}));
  EXPECT_EQ(SplitKeyPath(u"a/b c"), (Levels{u"a/b c"}));
  EXPECT_EQ(SplitKeyPath(u""), Levels{});
  EXPECT_EQ(SplitKeyPath(u"\\"), Levels{});
  EXPECT_FALSE(SplitKeyPath(u"a\\\\b"));
  EXPECT_FALSE(SplitKeyPath(u"\\\\a"));
}

TEST_F(RegistryStoreTest, KeyAndValueNamesIgnoreCaseAndKeepFirstCase) {
  TRegistryStore store = User();
  const TRegKeyId key = store.CreateKey(u"\\Software\\Tesmor\\Élève Šárka");
  EXPECT_EQ(store.CreateKey(u"SOFTWARE\\tesmor\\éLÈVE šÁRKA"), key);
  EXPECT_EQ(store.OpenKey(u"software\\TESMOR\\ÉLÈVE ŠÁRKA"), key);
  store.WriteValue(key, u"Tracking", u"one");
  store.WriteValue(key, u"TRACKING", u"two");
  EXPECT_EQ(store.ReadValue(key, u"tracking"), u"two");
  EXPECT_EQ(store.ValueNames(key), std::vector<std::u16string>{u"Tracking"});
  EXPECT_EQ(store.SubKeyNames(*store.OpenKey(u"software\\tesmor")),
            std::vector<std::u16string>{u"Élève Šárka"});
  EXPECT_EQ(store.SubKeyNames(*store.OpenKey(u"")), std::vector<std::u16string>{u"Software"});

  // Letters of other scripts fold too; different letters stay different.
  const TRegKeyId cyr = store.CreateKey(u"Курс ÿ");
  EXPECT_EQ(store.OpenKey(u"КУРС Ÿ"), cyr);
  EXPECT_NE(store.CreateKey(u"Kurs y"), cyr);
  EXPECT_NE(store.CreateKey(u"ss"), store.CreateKey(u"ß"));
}

TEST_F(RegistryStoreTest, NamesAndValuesAreDataNotSql) {
  TRegistryStore store = User();
  const std::u16string names[] = {u"it's \"quoted\"",
                                  u"100% _done_",
                                  u"x'; DROP TABLE reg_values; --",
                                  u"a\"); DELETE FROM reg_keys; --",
                                  u"?1 :name @p $v",
                                  u"../../etc/passwd"};
  for (const std::u16string& name : names) {
    const TRegKeyId key = store.CreateKey(u"Software\\" + name);
    store.WriteValue(key, name, name + u" value");
  }
  for (const std::u16string& name : names) {
    const auto key = store.OpenKey(u"software\\" + name);
    ASSERT_TRUE(key) << Utf16ToUtf8(name);
    EXPECT_EQ(store.ReadValue(*key, name), name + u" value");
  }
  EXPECT_EQ(store.SubKeyNames(*store.OpenKey(u"Software")).size(), std::size(names));
  // "%" and "_" are no patterns: a near name finds nothing.
  EXPECT_FALSE(store.OpenKey(u"Software\\100X _done_"));
  EXPECT_FALSE(fs::exists(dir_ / "etc"));
}

TEST_F(RegistryStoreTest, ValuesRoundTripExactly) {
  TRegistryStore store = User();
  const TRegKeyId key = store.CreateKey(u"k");
  const std::u16string values[] = {
      u"",
      u"<tracking>\r\n\t<session/>\r\n</tracking>\r\n",
      u"line one\nline two\rline three",
      u"naïve café € — 😀",
      std::u16string(u"nul\0inside", 10),
      std::u16string{u'a', char16_t(0xD800), u'b'},  // lone high surrogate
      std::u16string{char16_t(0xDC00)},              // lone low surrogate
      std::u16string(100000, u'x'),
  };
  for (const std::u16string& v : values) {
    store.WriteValue(key, u"v", v);
    EXPECT_EQ(store.ReadValue(key, u"v"), v);
  }
  EXPECT_FALSE(store.ReadValue(key, u"missing"));
  EXPECT_FALSE(store.ReadValue(key, std::u16string(u"v\0", 2)));  // names with NUL are names of their own
}

TEST_F(RegistryStoreTest, DeleteKeyTakesItsSubtree) {
  TRegistryStore store = User();
  store.WriteValue(store.CreateKey(u"a\\b\\c"), u"v", u"1");
  store.WriteValue(store.CreateKey(u"a\\b"), u"v", u"2");
  store.WriteValue(store.CreateKey(u"a\\x"), u"v", u"3");
  std::u16string deep = u"a\\b";
  for (int i = 0; i < 2000; ++i) deep += u"\\d";
  store.CreateKey(deep);
  EXPECT_TRUE(store.DeleteKey(u"A\\B"));
  EXPECT_FALSE(store.OpenKey(u"a\\b"));
  EXPECT_FALSE(store.OpenKey(u"a\\b\\c"));
  EXPECT_EQ(store.ReadValue(*store.OpenKey(u"a\\x"), u"v"), u"3");
  EXPECT_FALSE(store.DeleteKey(u"a\\b"));
  EXPECT_FALSE(store.DeleteKey(u""));  // the root stays
  // A key made again under the old name starts empty.
  EXPECT_FALSE(store.ReadValue(store.CreateKey(u"a\\b"), u"v"));
  const TRegKeyId a = *store.OpenKey(u"a");
  EXPECT_TRUE(store.DeleteValue(*store.OpenKey(u"a\\x"), u"V"));
  EXPECT_FALSE(store.DeleteValue(a, u"v"));
}

TEST_F(RegistryStoreTest, InvalidPathsAreRefused) {
  TRegistryStore store = User();
  EXPECT_THROW(store.CreateKey(u"a\\\\b"), ERegistryError);
  EXPECT_FALSE(store.OpenKey(u"a\\\\b"));
  EXPECT_FALSE(store.OpenKey(u"a"));  // nothing was created
}

TEST_F(RegistryStoreTest, UserStoreIsCreatedPrivateOnFirstWrite) {
  const std::string file = dir_ / "new/folder/registry.sqlite";
  {
    const TRegistryStore reader(file, TRegistryRoot::CurrentUser, TAccess::ReadOnly);
    EXPECT_FALSE(reader.OpenKey(u""));
  }
  EXPECT_FALSE(fs::exists(dir_ / "new"));  // reading creates nothing
  const mode_t old_mask = ::umask(0);
  {
    TRegistryStore store(file, TRegistryRoot::CurrentUser, TAccess::ReadWrite);
    store.WriteValue(store.CreateKey(u"k"), u"password", u"secret");
    for (const std::string& f : {file, file + "-wal", file + "-shm"}) {
      struct stat st;
      if (::stat(f.c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
      }
    }
  }
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "new/folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, ReadOnlyStoreNeverWrites) {
  const std::string file = dir_ / "machine.sqlite";
  const mode_t old_mask = ::umask(0);
  {
    TRegistryStore admin(file, TRegistryRoot::LocalMachine, TAccess::ReadWrite);
    admin.WriteValue(admin.CreateKey(u"SOFTWARE\\x"), u"v", u"machine");
  }
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // every user reads the machine-wide store
  const std::string before = ReadFile(file);
  TRegistryStore reader(file, TRegistryRoot::LocalMachine, TAccess::ReadOnly);
  const auto key = reader.OpenKey(u"software\\X");
  ASSERT_TRUE(key);
  EXPECT_EQ(reader.ReadValue(*key, u"v"), u"machine");
  EXPECT_THROW(reader.CreateKey(u"y"), ERegistryError);
  EXPECT_THROW(reader.WriteValue(*key, u"v", u"changed"), ERegistryError);
  EXPECT_THROW(TRegistryStore::TTransaction tx(reader), ERegistryError);
  EXPECT_EQ(reader.ReadValue(*key, u"v"), u"machine");
  EXPECT_EQ(ReadFile(file), before);
  // The machine-wide store keeps a rollback journal: nothing beside it for readers to create.
  EXPECT_FALSE(fs::exists(file + "-wal"));
}

TEST_F(RegistryStoreTest, DamagedOrForeignFilesRaise) {
  WriteFile(dir_ / "text.sqlite",
            "this is not a database, just some text that is long enough............"
            "...............................................................");
  EXPECT_THROW(TRegistryStore(dir_ / "text.sqlite", TRegistryRoot::CurrentUser, TAccess::ReadOnly),
               ERegistryError);
  EXPECT_THROW(TRegistryStore(dir_ / "text.sqlite", TRegistryRoot::CurrentUser, TAccess::ReadWrite),
               ERegistryDamaged);
  WriteFile(dir_ / "file", "");
  EXPECT_THROW(TRegistryStore(dir_ / "file/registry.sqlite", TRegistryRoot::CurrentUser, TAccess::ReadWrite),
               ERegistryError);
  // An empty file (created but never written) reads as an empty store.
  WriteFile(dir_ / "empty.sqlite", "");
  const TRegistryStore empty(dir_ / "empty.sqlite", TRegistryRoot::CurrentUser, TAccess::ReadOnly);
  EXPECT_FALSE(empty.OpenKey(u""));
}

// The kinds of failure the tracking store treats apart.
TEST_F(RegistryStoreTest, BusyAndDamagedStoresRaiseTheirOwnKinds) {
  {
    TRegistryStore store = User();
    for (int i = 0; i < 200; ++i)
      store.WriteValue(store.CreateKey(u"k" + Utf8ToUtf16(std::to_string(i))), u"v",
                       std::u16string(100, u'x'));
    EXPECT_TRUE(store.Intact());
  }
  const std::string file = dir_ / "user/registry.sqlite";
  {
    // Another connection holds the write lock past the wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    TRegistryStore store(file, TRegistryRoot::CurrentUser, TAccess::ReadWrite, 50);
    EXPECT_THROW(store.WriteValue(*store.OpenKey(u"k1"), u"v", u"y"), ERegistryBusy);
    EXPECT_EQ(store.ReadValue(*store.OpenKey(u"k1"), u"v"), std::u16string(100, u'x'));  // readers go on
    sqlite3_close(other);
  }
  // Cut short: the pages that are left open, the check finds the loss.
  { TRegistryStore(file, TRegistryRoot::CurrentUser, TAccess::ReadOnly); }
  fs::resize_file(file, fs::file_size(file) / 2);
  fs::remove(file + "-wal");
  bool noticed = false;
  try {
    const TRegistryStore store(file, TRegistryRoot::CurrentUser, TAccess::ReadWrite);
    noticed = !store.Intact();
  } catch (const ERegistryDamaged&) {
    noticed = true;
  }
  EXPECT_TRUE(noticed);
}

TEST_F(RegistryStoreTest, TransactionIsAllOrNothing) {
  TRegistryStore store = User();
  store.WriteValue(store.CreateKey(u"k"), u"v", u"old");
  {
    TRegistryStore::TTransaction tx(store);
    store.WriteValue(store.CreateKey(u"k"), u"v", u"new");
    store.CreateKey(u"other");
  }  // not committed
  EXPECT_EQ(store.ReadValue(*store.OpenKey(u"k"), u"v"), u"old");
  EXPECT_FALSE(store.OpenKey(u"other"));
  {
    TRegistryStore::TTransaction tx(store);
    store.WriteValue(store.CreateKey(u"k"), u"v", u"new");
    tx.Commit();
  }
  const TRegistryStore reader(dir_ / "user/registry.sqlite", TRegistryRoot::CurrentUser, TAccess::ReadOnly);
  EXPECT_EQ(reader.ReadValue(*reader.OpenKey(u"k"), u"v"), u"new");
}

}  // namespace
}  // namespace drovane
