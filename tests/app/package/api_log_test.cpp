// The API log of standard packages: the calls of a page through the package
// player, each with its answer and error, kept, written to its file and bounded.
#include "app/package/api_log.h"

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/package/package_player.h"
#include "app/package/recording_package_view.h"
#include "lib/file_io.h"
#include "support/form_fixture.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

const std::string kMinimumCalls =
    std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12/";

// Plays a fixture package and sends page calls through log_, which passes them to the player and
// keeps an entry for each. A call made on player_ directly gets no entry.
class ApiLogTest : public ::testing::Test {
 protected:
  ApiLogTest() {
    TPackageStoreSettings settings;
    settings.TrackPath = W(dir_ / "store");
    TScormPackage package = ReadScormPackage(Utf8ToAnsi(kMinimumCalls));
    // Taken before the package is moved into the player below; after the move its identifier can
    // no longer be relied on.
    settings.PackageId = package.Identifier;
    player_ =
        std::make_unique<TPackagePlayer>(Utf8ToAnsi(kMinimumCalls), std::move(package), settings, view_);
    EXPECT_TRUE(player_->Start());
  }
  std::u16string Call(std::u16string_view function, std::u16string_view first = {},
                      std::u16string_view second = {}) {
    return log_.Call(*player_, function, first, second);
  }

  // The order of these members matters. The folder and environment are set before the player is
  // made, and destruction runs backwards, so the player goes while its view and store folder are
  // still there.
  TempDir dir_;
  TIsolatedEnv env_{dir_};
  ScopedEnv state_{"XDG_STATE_HOME", (dir_ / "state").c_str()};
  // Ann answers the learner question that Start asks, and comes back later as
  // cmi.core.student_name.
  TRecordingPackagePlayerView view_{u"Ann"};
  std::unique_ptr<TPackagePlayer> player_;
  TApiLog log_;
};

TEST_F(ApiLogTest, EachCallIsKeptWithItsAnswerErrorAndItem) {
  std::vector<std::string> told;
  log_.OnEntry = [&](const TApiLogEntry& entry) { told.push_back(ApiLogLine(entry)); };
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  // The line break in the refused value has to be escaped in the log, or one call would spread
  // over two lines of the file.
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.lesson_status", u"done\nnow"), u"false");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.student_name"), u"Ann");
  EXPECT_EQ(Call(u"LMSGetLastError"), u"0");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.exit"), u"");
  // The log's own error queries leave the page's error as it was.
  EXPECT_EQ(player_->Call(u"LMSGetLastError"), u"404");
  EXPECT_EQ(Call(u"LMSFinish", u""), u"true");

  const auto& entries = log_.Entries();
  // Seven calls were made, but the direct LMSGetLastError on player_ went past the log, which
  // leaves six.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].Item, u"playing_playing_item");
  EXPECT_EQ(entries[1].Error, u"405");
  EXPECT_NE(entries[1].Diagnostic.find(u"lesson_status"), std::u16string::npos);
  EXPECT_EQ(entries[2].Answer, u"Ann");
  EXPECT_EQ(entries[4].Error, u"404");
  const std::regex line(R"(\d\d:\d\d:\d\d\.\d{3} \[playing_playing_item\] .*)");
  for (const std::string& text : told) EXPECT_TRUE(std::regex_match(text, line)) << text;
  ASSERT_EQ(told.size(), 6u);
  // The time takes 12 characters, as in 10:20:30.456, and a space follows, so the text that can be
  // compared starts at 13.
  EXPECT_EQ(told[0].substr(13), "[playing_playing_item] LMSInitialize(\"\") = \"true\" error 0");
  EXPECT_EQ(
      told[1].substr(13),
      "[playing_playing_item] LMSSetValue(\"cmi.core.lesson_status\", \"done\\nnow\") = \"false\" error 405 "
      "(Incorrect data type: " +
          Utf16ToUtf8(entries[1].Diagnostic) + ")");
  EXPECT_EQ(told[3].substr(13), "[playing_playing_item] LMSGetLastError() = \"0\" error 0");
}

TEST_F(ApiLogTest, TheFileHoldsTheCallsKeptBeforeAndAfterAndOnlyItsOwnerReadsIt) {
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"a\tb\x01");
  const std::string path = ApiLogPath(player_->Package().Identifier);
  EXPECT_EQ(path.rfind(dir_ / "state/drovane_player/api-log/", 0), 0u) << path;
  // An older file that others may read lies in the way: WriteTo has to empty it and narrow its
  // mode to 0600, not just append.
  WriteFile(path, "an older run\n");
  chmod(path.c_str(), 0644);
  std::string failure;
  ASSERT_TRUE(log_.WriteTo(path, failure)) << failure;
  Call(u"LMSCommit", u"");
  const std::string text = ReadFileBytes(path);
  EXPECT_EQ(text.find("an older run"), std::string::npos);
  EXPECT_NE(text.find("LMSSetValue(\"cmi.suspend_data\", \"a\\tb\\x01\") = \"true\" error 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("LMSCommit(\"\") = \"true\""), std::string::npos) << text;
  // Two lines come from the calls kept before WriteTo and one from the LMSCommit made after it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ApiLogTest, ThePanelsListAndTheFileAreBounded) {
  std::string failure;
  const std::string path = dir_ / "log/api.log";
  ASSERT_TRUE(log_.WriteTo(path, failure)) << failure;
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // folders it makes are its owner's alone
  TApiLogEntry entry;
  entry.Function = u"LMSSetValue";
  entry.First = u"cmi.suspend_data";
  entry.Second = std::u16string(4096, u'x');
  entry.Answer = u"true";
  // The value alone takes 4096 bytes of a line, so ten lines more than the limit divided by 4096
  // are sure to pass it.
  const std::size_t lines = TApiLog::kMaxFileBytes / 4096 + 10;
  for (std::size_t i = 0; i < lines; ++i) log_.Add(entry);
  EXPECT_EQ(log_.Entries().size(), TApiLog::kKeptEntries);
  const std::string text = ReadFileBytes(path);
  EXPECT_LE(text.size(), TApiLog::kMaxFileBytes);
  // The log may stop short of its limit, but by less than 8192 bytes, which is about two of these
  // lines.
  EXPECT_GT(text.size(), TApiLog::kMaxFileBytes - 8192);
  EXPECT_TRUE(text.ends_with("... the log stops here: it has reached 16 MB\n"));
}

TEST(ApiLogPath, StaysInTheStateFolderAndKeepsPackagesApart) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").c_str());
  {
    ScopedEnv state("XDG_STATE_HOME", "relative/state");  // only an absolute one counts
    EXPECT_EQ(ApiLogPath(u"golf").rfind(dir / "home/.local/state/drovane_player/api-log/golf-", 0), 0u);
  }
  ScopedEnv state("XDG_STATE_HOME", (dir / "state").c_str());
  const std::string folder = dir / "state/drovane_player/api-log/";
  // Identifiers come from a package's manifest and can hold path steps, a leading dot, other
  // letters or nothing. Each must still give one plain file name directly in the log folder.
  for (const std::u16string id :
       {u"golf", u"../../etc/passwd", u".hidden", u"", u"a/b", u"a_b", u"\u00e9t\u00e9"}) {
    const std::string path = ApiLogPath(id);
    SCOPED_TRACE(path);
    EXPECT_EQ(path.rfind(folder, 0), 0u);
    const std::string name = path.substr(folder.size());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name[0], '.');
    EXPECT_TRUE(name.ends_with(".log"));
  }
  // These two would read alike once the slash is replaced, so the readable part of the name is not
  // enough to tell packages apart.
  EXPECT_NE(ApiLogPath(u"a/b"), ApiLogPath(u"a_b"));
  EXPECT_EQ(ApiLogPath(u"golf"), ApiLogPath(u"golf"));
}

}  // namespace
}  // namespace drovane::testing_support
