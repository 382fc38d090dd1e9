#include "desktop/web/served_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/ruffle/page_script.h"
#include "desktop/ruffle/ruffle_host.h"
#include "desktop/ruffle/ruffle_runtime.h"
#include "support/temp_dir.h"

namespace drovane::testing_support {
namespace {

TEST(CourseScheme, ServesOnlyFilesInsideTheFolder) {
  TempDir root, outside;
  WriteFile(root / "course/SCO_0001/Player.swf", "movie");
  WriteFile(root / "course/a b.xml", "x");
  WriteFile(outside / "secret.txt", "secret");
  const std::string course = root / "course";
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (course + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (course + "/out").c_str()), 0);
  ASSERT_EQ(::symlink((course + "/a b.xml").c_str(), (course + "/inside.xml").c_str()), 0);
  const std::string player = course + "/SCO_0001/Player.swf";

  struct TCase {
    const char* path;
    bool served;
  };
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
  EXPECT_EQ(*ConfinedPath(course, "sco_0001/player.SWF"), player);
  EXPECT_EQ(RelativeInside(course, player), "SCO_0001/Player.swf");
  EXPECT_EQ(RelativeInside(course, outside / "secret.txt"), std::nullopt);
  EXPECT_EQ(RelativeInside(course, course + "/link.txt"), std::nullopt);
}

TEST(CourseScheme, AddressesAndContentTypes) {
  EXPECT_EQ(ParseSchemeUri("drovane://player/course/SCO_0001/a.swf?x=1#y").Area, TSchemeArea::Course);
  EXPECT_EQ(ParseSchemeUri("drovane://player/course/SCO_0001/a.swf?x=1#y").Rest, "SCO_0001/a.swf");
  EXPECT_EQ(ParseSchemeUri("drovane://player/runtime/ruffle.js").Area, TSchemeArea::Runtime);
  EXPECT_EQ(ParseSchemeUri("drovane://player/movie/3/1").Rest, "3/1");
  // A root-relative path of a movie: the whole path names a course file.
  EXPECT_EQ(ParseSchemeUri("drovane://player/SCO_0002/a.swf?x").Area, TSchemeArea::Root);
  EXPECT_EQ(ParseSchemeUri("drovane://player/SCO_0002/a.swf?x").Rest, "SCO_0002/a.swf");
  EXPECT_EQ(ParseSchemeUri("drovane://player/").Area, TSchemeArea::None);
  EXPECT_EQ(ParseSchemeUri("drovane://other/course/a").Area, TSchemeArea::None);
  EXPECT_EQ(ParseSchemeUri("https://player/course/a").Area, TSchemeArea::None);
  EXPECT_EQ(ContentTypeOf("x/72a20ef1c0b8ceb37720.wasm"), "application/wasm");
  EXPECT_EQ(ContentTypeOf("PLAYER.SWF"), "application/x-shockwave-flash");
  EXPECT_EQ(ContentTypeOf("page/player.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("noextension"), "application/octet-stream");
  EXPECT_EQ(EncodePath("SCO_0001/a b\xC3\xA9.swf"), "SCO_0001/a%20b%C3%A9.swf");
}

TEST(CourseScheme, EachCourseFolderHasItsOwnLastingKey) {
  TempDir a, b;
  const std::string key = CourseKey(a.path());
  EXPECT_EQ(key.size(), 17u);
  EXPECT_EQ(key[0], 'c');
  EXPECT_EQ(CourseKey(a.path() + "/."), key) << "the real path counts";
  EXPECT_NE(CourseKey(b.path()), key);
}

TEST(CourseScheme, OnlyRegularFilesAreOpenedAndNothingWaits) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  WriteFile(dir / "all.bin", bytes);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: a blocking open would never return
  ::mkdir((dir / "folder").c_str(), 0700);
  // 40 GB that take no room on disk: opening must read nothing of it.
  const std::string sparse = dir / "big.txt";
  WriteFile(sparse, "");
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
    ASSERT_EQ(file.has_value(), c.size.has_value()) << c.path;
    if (!file) continue;
    EXPECT_EQ(file->Size(), *c.size) << c.path;
    char head[256];
    const auto got = ::read(file->Fd(), head, sizeof head);
    ASSERT_EQ(got, 256) << c.path;
    EXPECT_EQ(std::string(head, 256), c.path == sparse ? std::string(256, '\0') : bytes) << c.path;
  }
}

TEST(PageScript, MovieAddressesCarryTheQueryAsWritten) {
  EXPECT_EQ(AddressQuery(u"sLogin=jean&sParam=a%20b"), "sLogin=jean&sParam=a%20b");
  EXPECT_EQ(AddressQuery(u"s=jean paul#2&p=C:/x?y"), "s=jean%20paul%232&p=C:/x?y");
  EXPECT_EQ(AddressQuery(u"n=\u00e9\U0001F600"), "n=%C3%A9%F0%9F%98%80");
  EXPECT_EQ(AddressQuery(std::u16string(u"a=") + char16_t(0xD800)), "a=%EF%BF%BD");
}

TEST(PageScript, LiteralsCarryAnyTextAndTheQueryDecodesAsTheRuntimeDoes) {
  EXPECT_EQ(JsString(u"a\"b\\c</script>\n\u00e9"),
            "\"a\\u0022b\\u005cc\\u003c/script\\u003e\\u000a\\u00e9\"");
  EXPECT_EQ(JsString(std::u16string(1, char16_t(0xD800))), "\"\\ud800\"");
  using TVars = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(StartupVariables(u"sLogin=jean paul&sParam=&x=%E9t%C3%A9+1&flag&=v&&a=%2"),
            (TVars{{u"sLogin", u"jean paul"},
                   {u"sParam", u""},
                   {u"x", u"\u00e9t\u00e9 1"},
                   {u"flag", u""},
                   {u"", u"v"},
                   {u"a", u"%2"}}));
  EXPECT_EQ(StartupVariables(u"s=%20AC&t=\u00e9%F0%9F%98%80"),
            (TVars{{u"s", u" AC"}, {u"t", u"\u00e9\U0001F600"}}));
  EXPECT_EQ(JsObject({{u"a", u"1"}}), "{\"a\":\"1\"}");
}

TEST(RuffleRuntime, FoundBesideTheProgramOrInItsShareFolder) {
  TempDir prefix;
  const std::string bin = prefix / "bin/";
  WriteFile(bin + "drovane_player", "");
  TRuffleRuntime none = FindRuffleRuntime(bin);
  EXPECT_TRUE(none.Folder.empty());
  ASSERT_EQ(none.LookedIn.size(), 2u);
  EXPECT_EQ(none.LookedIn[0], prefix / "bin/ruffle/");
  EXPECT_EQ(none.LookedIn[1], prefix / "share/drovane_player/ruffle/");
  EXPECT_NE(MissingRuntimeMessage(none).find(prefix / "share/drovane_player/ruffle/"), std::string::npos);

  const std::string shared = prefix / "share/drovane_player/ruffle/";
  WriteFile(shared + "ruffle.js", "");
  WriteFile(shared + "page/player.html", "");
  WriteFile(shared + "page/bridge.js", "");
  EXPECT_TRUE(FindRuffleRuntime(bin).Folder.empty()) << "no .wasm module yet";
  WriteFile(shared + "core.wasm", "");
  EXPECT_EQ(FindRuffleRuntime(bin).Folder, shared);
  EXPECT_TRUE(RuffleRuntimeComplete(DROVANE_RUFFLE_RUNTIME_DIR)) << "the build copies the runtime";
}

TEST(RuffleHost, LanguageTagsFromLocaleNames) {
  EXPECT_EQ(PreferredLanguageTag("fr_FR.UTF-8"), "fr-FR");
  EXPECT_EQ(PreferredLanguageTag("de_DE@euro"), "de-DE");
  EXPECT_EQ(PreferredLanguageTag("C"), "en-US");
  EXPECT_EQ(PreferredLanguageTag("C.UTF-8"), "en-US");
  EXPECT_EQ(PreferredLanguageTag(nullptr), "en-US");
}

}  // namespace
}  // namespace drovane::testing_support
