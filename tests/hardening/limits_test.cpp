// What outside input may make of the file system and the registry store:
// the file-change watch that keeps the fuzz targets in their sandbox, and the
// limits that keep a hostile name from costing quadratic time or half a
// million registry keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"

namespace drovane::testing_support {
namespace {

std::vector<std::string> watched;
bool refuse_all = false;

bool Watch(const std::string& system_path) {
  watched.push_back(system_path);
  return !refuse_all;
}

class FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watched.clear();
    refuse_all = false;
    SetFileChangeWatch(Watch);
  }
  void TearDown() override { SetFileChangeWatch(nullptr); }
  TempDir dir_;
};

TEST_F(FileWatchTest, EveryChangeIsAskedForByItsFileSystemName) {
  ASSERT_TRUE(ForceFolders(dir_ / "a\\b"));
  ASSERT_TRUE(WriteStringToFile("x", dir_ / "a\\b\\f.txt"));
  ASSERT_TRUE(RemoveFile(Utf8ToUtf16(dir_ / "a/b/f.txt")));
  ASSERT_TRUE(DeleteFolder(Utf8ToUtf16(dir_ / "a"), true));
  EXPECT_EQ(watched, (std::vector<std::string>{dir_ / "a", dir_ / "a/b", dir_ / "a/b/f.txt",
                                               dir_ / "a/b/f.txt", dir_ / "a/b", dir_ / "a"}));
}

TEST_F(FileWatchTest, ARefusedChangeFailsAndChangesNothing) {
  WriteFile(dir_ / "keep.txt", "old");
  std::filesystem::create_directories(dir_ / "tree/sub");
  refuse_all = true;
  EXPECT_FALSE(ForceFolders(dir_ / "new/deeper"));
  EXPECT_FALSE(WriteStringToFile("new", dir_ / "keep.txt"));
  EXPECT_FALSE(WriteStringToFile("new", dir_ / "other.txt"));
  EXPECT_FALSE(RemoveFile(Utf8ToUtf16(dir_ / "keep.txt")));
  EXPECT_FALSE(DeleteFolder(Utf8ToUtf16(dir_ / "tree"), true));
  {
    ScopedEnv temp("TEMP", dir_.path().c_str());
    EXPECT_THROW(NewTempSubfolder(u"capture"), EInOutError);
  }
  EXPECT_EQ(ReadFile(dir_ / "keep.txt"), "old");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
    names.push_back(entry.path().lexically_relative(dir_.path()).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "tree", "tree/sub"}));
}

TEST(LongNameTest, MillionsOfSeparatorsEndAtTheSystemsLimit) {
  // Each separator once made a copy of the whole name: hours for this one.
  TempDir dir;
  const std::string name = dir / "a" + std::string(4 * 1024 * 1024, '\\') + "b";
  EXPECT_FALSE(ForceFolders(name));  // longer than the system takes
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a"));
}

TEST(LongNameTest, ANameWithANulMakesNoFolder) {
  // The system would stop at the NUL and make the folder before it; the
  // copies of the name after it once took quadratic time as well.
  TempDir dir;
  std::string name = dir / "cut";
  name += '\0';
  for (int i = 0; i < 100000; ++i) name += "/x";
  EXPECT_FALSE(ForceFolders(name));
  EXPECT_FALSE(std::filesystem::exists(dir / "cut"));
}

std::u16string KeyOfDepth(std::size_t levels, std::size_t name_length = 1) {
  std::u16string key = u"\\Software";
  for (std::size_t i = 1; i < levels; ++i) key += u"\\" + std::u16string(name_length, u'k');
  return key;
}

TEST(RegistryLimitsTest, KeysWithinTheRegistrysLimitsAreWrittenAndBeyondThemSkipped) {
  TempDir dir;
  ScopedEnv user("DROVANE_REGISTRY_USER", (dir / "user.sqlite").c_str());
  ScopedEnv machine("DROVANE_REGISTRY_MACHINE", (dir / "machine.sqlite").c_str());
  const struct {
    std::u16string key;
    bool written;
  } cases[] = {
      {KeyOfDepth(kMaxKeyDepth), true},
      {KeyOfDepth(kMaxKeyDepth + 1), false},
      {KeyOfDepth(2, kMaxKeyNameLength), true},
      {KeyOfDepth(2, kMaxKeyNameLength + 1), false},
      {KeyOfDepth(500000), false},  // a login of a million characters, a level every two
  };
  for (const auto& c : cases) {
    EXPECT_NO_THROW(WriteRegString(c.key, u"tracking", u"<trackings/>"));
    EXPECT_EQ(ReadRegString(c.key, u"tracking", u"none"), c.written ? u"<trackings/>" : u"none")
        << c.key.size() << " characters";
  }
  EXPECT_FALSE(SplitKeyPath(KeyOfDepth(kMaxKeyDepth + 1)));
}

}  // namespace
}  // namespace drovane::testing_support
