/*
 * Runs the path and file helpers on real temporary folders, with real links, a pipe and a sparse
 * file. Request paths are decoded and confined to a course folder, and full paths are turned back
 * into relative ones. Other tests cover content types, encoded paths, course keys and the opening
 * of files. Each test makes its own folders, so their order doesn't matter.
 */
#include "desktop/web/served_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace drovane::testing_support {
namespace {

TEST(ServedFiles, ServesOnlyFilesInsideTheFolder) {
  TempDir root, outside;
  WriteFile(root / "course/SCO_0001/Player.swf", "movie");
  WriteFile(root / "course/a b.xml", "x");
  WriteFile(outside / "secret.txt", "secret");
  const std::string course = root / "course";
  // Two links lead out, one to a file and one to a folder; the third stays inside and must still
  // be served.
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (course + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (course + "/out").c_str()), 0);
  ASSERT_EQ(::symlink((course + "/a b.xml").c_str(), (course + "/inside.xml").c_str()), 0);
  const std::string player = course + "/SCO_0001/Player.swf";

  struct TCase {
    const char* path;
    bool served;
  };
  // The first dot-dot path would end on a real file inside the folder and is refused all the same:
  // the step itself is forbidden, encoded or not.
  const TCase cases[] = {
      {"SCO_0001/Player.swf", true},
      {"sco_0001/player.SWF", true},  // letter case of Windows discs
      {"SCO_0001%2FPlayer.swf", true},
      {"a%20b.xml", true},
      {"inside.xml", true},  // a link that stays inside
      {"SCO_0001/../SCO_0001/Player.swf", false},
      {"..%2F..%2Fsecret.txt", false},
      {"%2E%2E/secret.txt", false},
      {"SCO_0001%5C..%5C..%5Cx", false},
      {"link.txt", false},  // a link leading out
      {"out/secret.txt", false},
      {"SCO_0001", false},  // a folder
      {"a%00b.xml", false},
      {"bad%zz", false},
      {"", false},
      {"missing.swf", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(ConfinedPath(course, c.path).has_value(), c.served) << c.path;
  // The result carries the letter case found on disk, not the one requested.
  EXPECT_EQ(*ConfinedPath(course, "sco_0001/player.SWF"), player);
  EXPECT_EQ(RelativeInside(course, player), "SCO_0001/Player.swf");
  EXPECT_EQ(RelativeInside(course, outside / "secret.txt"), std::nullopt);
  // The link's own path lies inside the folder; its target decides.
  EXPECT_EQ(RelativeInside(course, course + "/link.txt"), std::nullopt);
}

TEST(ServedFiles, ContentTypesAndEncodedPaths) {
  EXPECT_EQ(ContentTypeOf("x/72a20ef1c0b8ceb37720.wasm"), "application/wasm");
  EXPECT_EQ(ContentTypeOf("PLAYER.SWF"), "application/x-shockwave-flash");
  EXPECT_EQ(ContentTypeOf("page/player.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("noextension"), "application/octet-stream");
  // Slashes stay as separators, while each byte of a UTF-8 character is encoded by itself.
  EXPECT_EQ(EncodePath("SCO_0001/a b\xC3\xA9.swf"), "SCO_0001/a%20b%C3%A9.swf");
}

TEST(ServedFiles, EachCourseFolderHasItsOwnLastingKey) {
  TempDir a, b;
  const std::string key = CourseKey(a.path());
  // The letter 'c' and 16 more characters.
  EXPECT_EQ(key.size(), 17u);
  EXPECT_EQ(key[0], 'c');
  EXPECT_EQ(CourseKey(a.path() + "/."), key) << "the real path counts";
  EXPECT_NE(CourseKey(b.path()), key);
}

TEST(ServedFiles, OnlyRegularFilesAreOpenedAndNothingWaits) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  WriteFile(dir / "all.bin", bytes);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: a blocking open would never return
  ::mkdir((dir / "folder").c_str(), 0700);
  // 40 GB that take no room on disk: opening must read nothing of it.
  const std::string sparse = dir / "big.txt";
  WriteFile(sparse, "");
  // The LL suffix keeps the shift in 64 bits; as an int it would overflow.
  ASSERT_EQ(::truncate(sparse.c_str(), 40LL << 30), 0);

  struct TCase {
    std::string path;
    std::optional<std::int64_t> size;
  };
  const TCase cases[] = {
      {dir / "all.bin", 256},         {sparse, 40LL << 30},        {dir / "pipe", std::nullopt},
      {dir / "folder", std::nullopt}, {"/dev/null", std::nullopt}, {dir / "missing", std::nullopt},
  };
  for (const TCase& c : cases) {
    const auto file = OpenRegularFile(c.path);
    // Must stop the test on a mismatch, since *c.size is read below.
    ASSERT_EQ(file.has_value(), c.size.has_value()) << c.path;
    if (!file) continue;
    EXPECT_EQ(file->Size(), *c.size) << c.path;
    char head[256];
    // The first read has to give the start of the file, so opening must leave the position at
    // zero. The hole in the sparse file reads as zero bytes.
    const auto got = ::read(file->Fd(), head, sizeof head);
    ASSERT_EQ(got, 256) << c.path;
    EXPECT_EQ(std::string(head, 256), c.path == sparse ? std::string(256, '\0') : bytes) << c.path;
  }
}

}  // namespace
}  // namespace drovane::testing_support
