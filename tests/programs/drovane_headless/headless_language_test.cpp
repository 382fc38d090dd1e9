// drovane_headless with course and documents folders named in other
// languages, under the learner's own locale and under the C locale, whose
// code page lacks their letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "demo_course.h"
#include "support/form_fixture.h"
#include "support/test_locales.h"

namespace drovane::testing_support {
namespace {

const std::string kDriver =
    std::string(DROVANE_BINARY_DIR) + "/src/programs/drovane_headless/drovane_headless";

// Name becomes the suffix of the test's name, so it must be unique and made of plain letters and
// digits. Locale is handed to the driver's environment, while Course and Documents are folder
// names in UTF-8.
struct TFolderCase {
  const char* Name;
  const char* Locale;
  const char* Course;
  const char* Documents;
};

// Each pair of folder names runs twice, under the C locale and under the locale of its language,
// with the same result expected. The Polish course name also brings spaces and a dash.
const TFolderCase kFolders[] = {
    {"CyrillicUnderC", "C", "курс", "Документы"},
    {"CyrillicUnderRussian", "ru_RU.UTF-8", "курс", "Документы"},
    {"PolishUnderC", "C", "Szkolenie — część 1", "Dokumenty"},
    {"PolishUnderPolish", "pl_PL.UTF-8", "Szkolenie — część 1", "Dokumenty"},
};

class FolderLanguageTest : public ::testing::TestWithParam<TFolderCase> {
 protected:
  void SetUp() override {
    // EnsureLocale returns a reason when the locale can't be used. The case is then skipped with
    // that text instead of failing on a machine that lacks the locale.
    if (const auto why = EnsureLocale(GetParam().Locale)) GTEST_SKIP() << *why;
    const std::string documents = Home() + "/" + GetParam().Documents;
    // $HOME is written literally, as the user-dirs format has it, and is left for the reader of
    // the file to expand.
    WriteFile(Home() + "/.config/user-dirs.dirs",
              "XDG_DOCUMENTS_DIR=\"$HOME/" + std::string(GetParam().Documents) + "\"\n");
    std::filesystem::create_directories(documents);
  }
  // Runs the driver in the case's locale; the lines it wrote.
  std::vector<std::string> Run(const std::string& script) {
    const std::string script_file = course_.Temp() / ("script" + std::to_string(++runs_) + ".txt");
    WriteFile(script_file, script);
    // Inherited DROVANE_CODEPAGE and LC_CTYPE are removed so that the developer's own settings
    // can't decide the outcome; LC_ALL overrides the other locale variables. Error output joins
    // the same file, so a failure's message is among the lines returned.
    const std::string command = "env -u DROVANE_CODEPAGE -u LC_CTYPE LC_ALL='" +
                                std::string(GetParam().Locale) + "' LANG='" + GetParam().Locale + "' '" +
                                kDriver + "' '" + course_.Root() + "' < '" + script_file + "' > '" +
                                script_file + ".out' 2>&1";
    status_ = std::system(command.c_str());
    std::istringstream out(ReadFile(script_file + ".out"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  std::string Home() const { return course_.Temp() / "home"; }
  // The piece must lie within a single line; text spread over two lines is not found.
  static bool Holds(const std::vector<std::string>& lines, const std::string& piece) {
    for (const std::string& line : lines)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  // Built with the fixture, before SetUp runs, so the course folder exists even for a case that is
  // then skipped. It must precede env_, which uses its temporary folder.
  TCourseDir course_{3, {}, GetParam().Course};
  TIsolatedEnv env_{course_.Temp()};
  int status_ = -1;
  int runs_ = 0;
};

TEST_P(FolderLanguageTest, TheCoursePlaysAndItsStoreLiesInTheDocumentsFolder) {
  // [$MYDOCUMENTS] is left for the driver to replace; the store is later looked for under the
  // documents folder named in user-dirs.dirs. The login stays Cyrillic in the Polish cases too, so
  // it need not belong to the locale's language.
  const std::string settings =
      "menu\tSetTrackMode\tfile\n"
      "menu\tSetTrackPath\t[$MYDOCUMENTS]\\drovane_demo\n"
      "menu\tSetTrackingId\tcourse1\n"
      "menu\tSetLogin\tанна\n";
  const std::vector<std::string> first = Run(settings +
                                             "menu\tLMSLoad\n"
                                             "menu\tLMSInitialize\n"
                                             "menu\tGoToSCO\t3\n"
                                             "tick\n"
                                             "player\tLMSSetValue\tsuspend_data;page 4\n"
                                             "player\tsendGoToHome\n"
                                             "tick\n");
  // The last line written is shown on failure, with a guard for a run that wrote nothing.
  ASSERT_EQ(status_, 0) << (first.empty() ? "" : first.back());
  // Four backslashes in the source are two in the text, which is how JSON writes the single one in
  // the path.
  EXPECT_TRUE(Holds(first, "SCO_0003\\\\player.swf?")) << "the player movie of SCO 3 was not loaded";
  const std::string store = Home() + "/" + GetParam().Documents + "/drovane_demo/course1";
  EXPECT_TRUE(std::filesystem::exists(store + "/users.xml"));
  // The learner's folder must bear the login in its real letters, whatever the locale.
  EXPECT_NE(ReadFile(store + "/анна/tracking.xml").find("<![CDATA[page 4]]>"), std::string::npos);
  // A question mark in a name would mean that a letter was lost on the way through a code page.
  // The loop looks at the direct entries of the home folder, where a wrongly named documents
  // folder would turn up.
  for (const auto& entry : std::filesystem::directory_iterator(Home()))
    EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();

  const std::vector<std::string> next = Run(settings +
                                            "menu\tLMSLoad\n"
                                            "menu\tLMSInitialize\n"
                                            "menu\tGoToSCO\t3\n"
                                            "tick\n");
  // The closing "&" ends the value, so longer suspend data that merely begins with "page 4"
  // wouldn't match.
  EXPECT_TRUE(Holds(next, "sSuspendData=page%204&")) << "the next visit did not resume";
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderLanguageTest, ::testing::ValuesIn(kFolders),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

// The demo course copied into a Cyrillic folder on a Russian desktop: its
// store (the settings its menu movie sends) lies under ~/Документы.
// The code page comes from the Russian locale, or from DROVANE_CODEPAGE
// under the C locale.
class DemoCourseLanguageTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// The first parameter is the locale, the second a code page or null. Null means that the code page
// has to come from the locale itself.
TEST_P(DemoCourseLanguageTest, TheDemoStoreLiesUnderTheRussianDocumentsFolder) {
  const auto [locale, code_page] = GetParam();
  if (const auto why = EnsureLocale(locale)) GTEST_SKIP() << *why;
  TempDir dir;
  TIsolatedEnv env{dir};
  const std::string course = dir / "курс";
  ASSERT_GT(demo::WriteDemoCourse(course), 0);
  const std::string home = dir / "home";
  WriteFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n");
  std::filesystem::create_directories(home + "/Документы");
  // Path and tracking id are the demo's own constants, so the test follows them if they change.
  // AddUser gives login and password separated by a semicolon, and both are looked for in
  // users.xml.
  WriteFile(dir / "script.txt", std::string("menu\tSetTrackMode\tfile\n") + "menu\tSetTrackPath\t" +
                                    demo::kTrackPath + "\nmenu\tSetTrackingId\t" + demo::kTrackingId +
                                    "\n"
                                    "menu\tAddUser\tольга;пароль\n"
                                    "menu\tSetLogin\tольга\n"
                                    "menu\tLMSLoad\n"
                                    "menu\tLMSInitialize\n"
                                    "menu\tGoToSCO\t2\n"
                                    "tick\n"
                                    "player\tLMSSetValue\tlesson_status;completed\n"
                                    "player\tsendGoToHome\n"
                                    "tick\n");
  // Adds the variable just when a code page is given. It has to follow the -u options in the
  // command, since env clears the inherited value first and then applies the assignments.
  const std::string code_page_setting = code_page ? "DROVANE_CODEPAGE=" + std::string(code_page) + " " : "";
  const std::string command = "env -u DROVANE_CODEPAGE -u LC_CTYPE " + code_page_setting +
                              "LC_ALL=" + locale + " LANG=" + locale + " '" + kDriver + "' '" + course +
                              "' < '" + (dir / "script.txt") + "' > '" + (dir / "out.txt") + "' 2>&1";
  // The output file also holds error output, so its text is enough to explain a failed run.
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir / "out.txt");
  const std::string store = home + "/Документы/drovane_demo/" + demo::kTrackingId;
  // The learner list and the tracking in 1251, as a Russian Windows writes them.
  EXPECT_NE(ReadFile(store + "/users.xml")
                .find("login=\"\xEE\xEB\xFC\xE3\xE0\" password=\"\xEF\xE0\xF0\xEE\xEB\xFC\""),
            std::string::npos);
  EXPECT_NE(ReadFile(store + "/ольга/tracking.xml").find("<![CDATA[completed]]>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CodePageSources, DemoCourseLanguageTest,
                         ::testing::Values(std::pair<const char*, const char*>{"ru_RU.UTF-8", nullptr},
                                           std::pair<const char*, const char*>{"C", "1251"}),
                         [](const auto& param_info) {
                           // Names the case after the source of the code page: "Override" when the
                           // variable is set, "Locale" when it is null.
                           return std::string(param_info.param.second ? "Override" : "Locale");
                         });

// A login with a lone surrogate (a movie's string may hold one) names no
// folder: the learner's first store operation reports it, once, and nothing
// is stored under a name another login could share.
TEST(UnnameableLoginTest, IsReportedOnceAndStoresNothing) {
  TempDir dir;
  TIsolatedEnv env{dir};
  TCourseDir course(3);
  // The login is "ab" followed by an escaped half of a surrogate pair, which no UTF-8 folder name
  // can express. Two commits follow the load and the initialize, so a repeated report would raise
  // the error count above one.
  WriteFile(dir / "script.txt", "menu\tSetTrackMode\tfile\nmenu\tSetTrackPath\t" + (dir / "store") +
                                    "\nmenu\tSetTrackingId\tcourse1\nmenu\tSetLogin\tab\\ud800\n"
                                    "menu\tLMSLoad\nmenu\tLMSInitialize\nmenu\tLMSCommit\nmenu\tLMSCommit\n");
  const std::string command = "'" + kDriver + "' '" + course.Root() + "' < '" + (dir / "script.txt") +
                              "' > '" + (dir / "out.txt") + "' 2>&1";
  // The refused login is an error line in the output and not a failed run, so the exit status
  // stays 0.
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir / "out.txt");
  std::istringstream out(ReadFile(dir / "out.txt"));
  int errors = 0;
  for (std::string line; std::getline(out, line);)
    if (line.rfind("{\"event\":\"error\"", 0) == 0) {
      ++errors;
      EXPECT_NE(line.find("lone UTF-16 surrogate"), std::string::npos) << line;
    }
  EXPECT_EQ(errors, 1);
  // The course's folder and its learner list are still created; what must be missing is a folder
  // for this learner.
  EXPECT_TRUE(std::filesystem::exists(dir / "store/course1/users.xml"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "store/course1"),
                          std::filesystem::directory_iterator()),
            1);  // users.xml alone
}

}  // namespace
}  // namespace drovane::testing_support
