// drovane_headless on a standard package: the built driver is fed a
// learner's script on the real minimum-calls package, from its folder and
// from a zip of it, and its JSON lines are compared.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/package/package_player.h"
#include "lib/reglib.h"
#include "support/form_fixture.h"
#include "support/zip_writer.h"

namespace drovane::testing_support {
namespace {

const std::string kDriver =
    std::string(DROVANE_BINARY_DIR) + "/src/programs/drovane_headless/drovane_headless";
const std::string kMinimumCalls =
    std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12";
const std::string kPackageId = "com.scorm.golfsamples.runtime.minimumcalls.12";
// Where the package's progress is kept: its identifier and its digest.
std::string PackageKey() {
  return kPackageId + "-" + Utf16ToUtf8(PackageDigest(ReadScormPackage(kMinimumCalls + "/")));
}

// A line as the tests compare it: the package line without the folder it
// was read from, an outline as its current entry and the statuses of the
// entries that have begun; every other line as it is.
std::string Digest(const std::string& line) {
  static const std::regex package("^\\{\"event\":\"package\",\"identifier\":(\"[^\"]*\"),.*");
  static const std::regex current("\"current\":(null|\"[^\"]*\")");
  static const std::regex entry(
      "\"id\":\"([^\"]*)\",\"title\":\"[^\"]*\",\"depth\":\\d+,\"status\":\"([^\"]*)\"");
  std::smatch m;
  if (std::regex_match(line, m, package)) return "package " + m[1].str();
  if (line.rfind("{\"event\":\"outline\"", 0) != 0) return line;
  std::string digest = "outline";
  if (std::regex_search(line, m, current)) digest += " current=" + m[1].str();
  for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator(); ++it)
    if ((*it)[2] != "" && (*it)[2] != "not attempted") digest += " " + (*it)[1].str() + ":" + (*it)[2].str();
  return digest;
}

std::string Answer(const std::string& function, const std::string& value, const std::string& error) {
  return "{\"event\":\"answer\",\"function\":\"" + function + "\",\"value\":\"" + value + "\",\"error\":\"" +
         error + "\"}";
}
std::string Content(const std::string& href) { return "{\"event\":\"content\",\"href\":\"" + href + "\"}"; }

// The first visit: the API before a learner is chosen, a new learner, the
// first SCO completed, the learner moving on while the page finishes, the
// second SCO suspended, a quiz chosen, an unknown item, exit while the quiz's
// unload handler suspends it.
const std::string kFirstVisit =
    "# first visit\n"
    "api\tLMSGetValue\tcmi.core.lesson_status\n"
    "learner\tAnn\n"
    "api\tLMSInitialize\t\n"
    "api\tLMSGetValue\tcmi.core.student_name\n"
    "api\tLMSSetValue\tcmi.core.lesson_status\tcompleted\n"
    "next\n"
    "api\tLMSFinish\t\n"
    "api\tLMSInitialize\t\n"
    "api\tLMSSetValue\tcmi.suspend_data\tpage\\t2 \\u00e9\n"
    "api\tLMSSetValue\tcmi.core.exit\tsuspend\n"
    "api\tLMSFinish\t\n"
    "choose\tplaying_quiz_item\n"
    "api\tLMSInitialize\n"
    "onunload\tLMSSetValue\tcmi.core.exit\tsuspend\n"
    "onunload\tLMSFinish\n"
    "choose\tno_such_item\n"
    "exit\n"
    "api\tLMSFinish\t\n";

const std::vector<std::string> kFirstVisitLines = {
    "package \"" + kPackageId + "\"",
    Answer("LMSGetValue", "", "301"),
    "{\"event\":\"learners\",\"names\":[],\"answer\":\"Ann\"}",
    Content("Playing/Playing.html"),
    "outline current=\"playing_playing_item\"",
    "outline current=\"playing_playing_item\" playing_playing_item:incomplete",  // launched: attempted
    Answer("LMSInitialize", "true", "0"),
    Answer("LMSGetValue", "Ann", "0"),
    "outline current=\"playing_playing_item\" playing_playing_item:completed",
    Answer("LMSSetValue", "true", "0"),
    Content("Playing/Par.html"),
    "outline current=\"playing_par_item\" playing_playing_item:completed",
    Answer("LMSFinish", "true", "0"),
    "outline current=\"playing_par_item\" playing_playing_item:completed playing_par_item:incomplete",
    Answer("LMSInitialize", "true", "0"),
    Answer("LMSSetValue", "true", "0"),
    Answer("LMSSetValue", "true", "0"),
    Content(""),  // a suspend goes back to the outline, and is not a completion
    "outline current=null playing_playing_item:completed playing_par_item:incomplete",
    Answer("LMSFinish", "true", "0"),
    Content("shared/assessmenttemplate.html?questions=Playing"),
    "outline current=\"playing_quiz_item\" playing_playing_item:completed playing_par_item:incomplete",
    "outline current=\"playing_quiz_item\" playing_playing_item:completed playing_par_item:incomplete "
    "playing_quiz_item:incomplete",
    Answer("LMSInitialize", "true", "0"),
    "{\"event\":\"invalid\",\"line\":17,\"reason\":\"no item no_such_item in the outline\"}",
    // The page goes before the player closes; its unload handler still reaches it.
    Answer("LMSSetValue", "true", "0"),
    Answer("LMSFinish", "true", "0"),
    Content(""),
    "{\"event\":\"closed\"}",
};

// The next visit resumes the suspended SCOs.
const std::string kNextVisit =
    "learner\tAnn\n"
    "api\tLMSInitialize\n"
    "api\tLMSGetValue\tcmi.core.entry\n"
    "choose\tplaying_par_item\n"
    "api\tLMSInitialize\t\n"
    "api\tLMSGetValue\tcmi.core.entry\n"
    "api\tLMSGetValue\tcmi.suspend_data\n"
    "quit\n";

const std::vector<std::string> kNextVisitLines = {
    "package \"" + kPackageId + "\"",
    "{\"event\":\"learners\",\"names\":[\"Ann\"],\"answer\":\"Ann\"}",
    Content("shared/assessmenttemplate.html?questions=Playing"),
    "outline current=\"playing_quiz_item\" playing_playing_item:completed playing_par_item:incomplete "
    "playing_quiz_item:incomplete",
    Answer("LMSInitialize", "true", "0"),
    Answer("LMSGetValue", "resume", "0"),
    Content("Playing/Par.html"),
    "outline current=\"playing_par_item\" playing_playing_item:completed playing_par_item:incomplete "
    "playing_quiz_item:incomplete",
    Answer("LMSInitialize", "true", "0"),
    Answer("LMSGetValue", "resume", "0"),
    Answer("LMSGetValue", "page\\t2 \xC3\xA9", "0"),
};

class HeadlessPackageTest : public ::testing::Test {
 protected:
  // Runs the driver on the course with the script; the digests of its lines.
  std::vector<std::string> Run(const std::string& course, const std::string& script) {
    const std::string script_file = dir_ / ("script" + std::to_string(++runs_) + ".txt");
    const std::string out_file = script_file + ".out";
    WriteFile(script_file, script);
    const std::string command = "'" + kDriver + "' '" + course + "' < '" + script_file + "' > '" + out_file +
                                "' 2> '" + script_file + ".err'";
    status_ = std::system(command.c_str());
    errors_ = ReadFile(script_file + ".err");
    std::istringstream out(ReadFile(out_file));
    std::vector<std::string> lines;
    raw_.clear();
    for (std::string line; std::getline(out, line);) lines.push_back(Digest(line)), raw_.push_back(line);
    return lines;
  }
  // The progress document of the file store below the documents folder
  // (the isolated home, which has no documents folder of its own).
  std::string ProgressFile() const {
    return dir_ / ("home/drovane_player/" + PackageKey() + "/Ann/progress.xml");
  }

  TempDir dir_;
  TIsolatedEnv env_{dir_};
  int status_ = -1;
  std::string errors_;
  std::vector<std::string> raw_;  // the lines of the last run as written
  int runs_ = 0;
};

TEST_F(HeadlessPackageTest, ALearnersPathIsKeptInTheStoreTheSettingNames) {
  for (const std::string mode : {"file", "reg"}) {
    SCOPED_TRACE(mode);
    WriteRegString(kPackageSettingsKey, u"TrackMode", W(mode));
    EXPECT_EQ(Run(kMinimumCalls, kFirstVisit), kFirstVisitLines);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(errors_, "");
    const std::string kept = ReadFile(ProgressFile());
    const std::u16string in_registry =
        ReadRegString(u"\\Software\\tesmor\\tracking\\" + W(PackageKey()) + u"\\Ann", u"Progress", u"");
    if (mode == "file") {
      EXPECT_NE(kept.find("playing_par_item"), std::string::npos);
      EXPECT_EQ(in_registry, u"");
    } else {
      EXPECT_EQ(kept, "");
      EXPECT_NE(in_registry.find(u"playing_par_item"), std::u16string::npos);
    }
    EXPECT_EQ(Run(kMinimumCalls, kNextVisit), kNextVisitLines);
    std::filesystem::remove_all(dir_ / "home/drovane_player");
  }
}

TEST_F(HeadlessPackageTest, BeforeALearnerOnlyTheApiAnswersAndCancellingEnds) {
  EXPECT_EQ(Run(kMinimumCalls,
                "next\n"
                "api\tLMSInitialize\n"
                "learner\n"
                "exit\n"),
            (std::vector<std::string>{
                "package \"" + kPackageId + "\"",
                "{\"event\":\"invalid\",\"line\":1,\"reason\":\"no learner chosen yet\"}",
                Answer("LMSInitialize", "false", "101"),
                "{\"event\":\"learners\",\"names\":[],\"answer\":null}",
                "{\"event\":\"closed\"}",
            }));
  EXPECT_EQ(status_, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/drovane_player"));
}

TEST_F(HeadlessPackageTest, AZippedCopyPlaysTheSame) {
  TZipBuilder zip;
  for (const auto& file : std::filesystem::recursive_directory_iterator(kMinimumCalls))
    if (file.is_regular_file())
      zip.Add({.Name = std::filesystem::relative(file.path(), kMinimumCalls).string(),
               .Data = ReadFile(file.path())});
  WriteFile(dir_ / "golf.zip", zip.Finish());
  EXPECT_EQ(Run(dir_ / "golf.zip", kFirstVisit), kFirstVisitLines);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Run(dir_ / "golf.zip", kNextVisit), kNextVisitLines);
  // Unpacked once, into the user's cache.
  std::size_t manifests = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(dir_ / "home/.cache/drovane_player"))
    manifests += file.path().filename() == "imsmanifest.xml";
  EXPECT_EQ(manifests, 1u);

  // A zip that would write outside its folder is refused with its entry named.
  TZipBuilder bad;
  bad.Add({.Name = "imsmanifest.xml", .Data = ReadFile(kMinimumCalls + "/imsmanifest.xml")});
  bad.Add({.Name = "../outside.html", .Data = "<html></html>"});
  WriteFile(dir_ / "bad.zip", bad.Finish());
  EXPECT_TRUE(Run(dir_ / "bad.zip", kFirstVisit).empty());
  EXPECT_NE(status_, 0);
  EXPECT_NE(errors_.find("../outside.html"), std::string::npos) << errors_;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/.cache/outside.html"));
}

// Progress an earlier version kept under the identifier alone (its first
// document form) is found by the package, and moved, once.
TEST_F(HeadlessPackageTest, ProgressKeptUnderTheIdentifierAloneMovesToThePackage) {
  const std::string old_folder = dir_ / ("home/drovane_player/" + kPackageId);
  WriteFile(
      old_folder + "/learners.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<learners>\n\t<learner name=\"Ann\"/>\n</learners>\n");
  WriteFile(old_folder + "/Ann/progress.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<progress version=\"1\" last=\"playing_par_item\">\n"
            "\t<item id=\"playing_playing_item\" attempts=\"3\">\n"
            "\t\t<value name=\"cmi.core.lesson_status\" text=\"passed\"/>\n\t</item>\n</progress>\n");
  const std::vector<std::string> lines = Run(kMinimumCalls, "learner\tann\nquit\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "{\"event\":\"learners\",\"names\":[\"Ann\"],\"answer\":\"ann\"}");
  EXPECT_EQ(lines[3], "outline current=\"playing_par_item\" playing_playing_item:passed");
  EXPECT_NE(raw_[3].find("\"learner\":\"Ann\""), std::string::npos) << raw_[3];
  EXPECT_NE(ReadFile(ProgressFile()).find("text=\"passed\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(old_folder + "/Ann/progress.xml"));
  EXPECT_TRUE(std::filesystem::exists(old_folder + "/Ann/progress.xml.moved-to-" + PackageKey()));
}

TEST_F(HeadlessPackageTest, AZipWithoutAManifestIsToldAndEndsWithStatusOne) {
  TZipBuilder zip;
  zip.Add({.Name = "index.html", .Data = "<html></html>"});
  WriteFile(dir_ / "no manifest.zip", zip.Finish());
  EXPECT_TRUE(Run(dir_ / "no manifest.zip", "learner\tAnn\nquit\n").empty());
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_EQ(WEXITSTATUS(status_), 1);
  EXPECT_NE(errors_.find("no manifest.zip is not a course package: it holds no imsmanifest.xml"),
            std::string::npos)
      << errors_;
}

// Review of a completed lesson, a new attempt and browsing, as the outline
// lines tell them.
TEST_F(HeadlessPackageTest, ReviewNewAttemptAndBrowse) {
  Run(kMinimumCalls,
      "learner\tAnn\n"
      "api\tLMSInitialize\n"
      "api\tLMSFinish\n"  // completed, and on to the next lesson
      "choose\tplaying_playing_item\n"
      "api\tLMSInitialize\n"
      "api\tLMSGetValue\tcmi.core.lesson_mode\n"
      "attempt\tplaying_playing_item\n"
      "api\tLMSInitialize\n"
      "api\tLMSGetValue\tcmi.core.entry\n"
      "browse\ton\n"
      "choose\tplaying_par_item\n"
      "api\tLMSInitialize\n"
      "api\tLMSGetValue\tcmi.core.credit\n"
      "browse\tsometimes\n"
      "quit\n");
  EXPECT_EQ(status_, 0);
  std::vector<std::string> seen;  // outline modes and the answers of the values asked
  static const std::regex mode("\"browse\":(true|false),\"mode\":(null|\"[a-z]*\")");
  static const std::regex first(
      "\\{\"id\":\"playing_playing_item\",[^}]*\"attempts\":(\\d+),\"review\":(true|false)");
  for (const std::string& line : raw_) {
    std::smatch m, e;
    if (std::regex_search(line, m, mode) && std::regex_search(line, e, first))
      seen.push_back("browse=" + m[1].str() + " mode=" + m[2].str() + " attempts=" + e[1].str() +
                     " review=" + e[2].str());
    else if (line.find("\"function\":\"LMSGetValue\"") != std::string::npos ||
             line.find("invalid") != std::string::npos)
      seen.push_back(line);
  }
  std::vector<std::string> unique;
  for (const std::string& line : seen)
    if (unique.empty() || unique.back() != line) unique.push_back(line);
  EXPECT_EQ(unique, (std::vector<std::string>{
                        "browse=false mode=\"normal\" attempts=0 review=false",
                        "browse=false mode=\"normal\" attempts=1 review=false",
                        "browse=false mode=\"normal\" attempts=1 review=true",  // on to Par.html
                        "browse=false mode=\"review\" attempts=1 review=true",
                        Answer("LMSGetValue", "review", "0"),
                        "browse=false mode=\"normal\" attempts=1 review=false",  // the new one, not launched
                        "browse=false mode=\"normal\" attempts=2 review=false",
                        Answer("LMSGetValue", "ab-initio", "0"),
                        "browse=true mode=\"normal\" attempts=2 review=false",
                        "browse=true mode=\"browse\" attempts=2 review=false",
                        Answer("LMSGetValue", "no-credit", "0"),
                        "{\"event\":\"invalid\",\"line\":14,\"reason\":\"browse on|off expected\"}",
                    }));
}

}  // namespace
}  // namespace drovane::testing_support
