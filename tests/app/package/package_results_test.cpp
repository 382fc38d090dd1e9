// The results of a package's learners: built from the progress that real
// plays through the package player stored, and taken away as CSV and as the
// report markup that the report printer lays out.
#include "app/package/package_results.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/package/package_player.h"
#include "app/package/recording_package_view.h"
#include "lib/file_io.h"
#include "report/recording_canvas.h"
#include "report/reportprinter.h"
#include "support/form_fixture.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

// The path is kept as UTF-8 and goes through Utf8ToAnsi wherever the reader or a player takes it.
// The lesson identifiers expected below, such as playing_playing_item, come from this package's
// manifest, so another package here means other identifiers in the tests.
const std::string kMinimumCalls =
    std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12/";

// googletest builds a new fixture object for each test, so package_ and settings_ never carry over
// between tests. Play writes progress through a real player, and the loader reads it back through
// the same settings_. That shared store path and package id are what make the two meet.
class PackageResultsTest : public ::testing::Test {
 protected:
  PackageResultsTest() : package_(ReadScormPackage(Utf8ToAnsi(kMinimumCalls))) {
    settings_.TrackPath = W(dir_ / "store");
    settings_.PackageId = package_.Identifier;
  }
  // A run of the package as the learner: calls is what the page does in the
  // SCO launched first.
  void Play(const std::u16string& learner, const std::vector<std::pair<std::u16string, std::u16string>>& sets,
            bool next = false) {
    // The learner comes in through the view alone; settings_ is the same for everyone, so several
    // learners share one store.
    TRecordingPackagePlayerView view(learner);
    TPackagePlayer player(Utf8ToAnsi(kMinimumCalls), package_, settings_, view);
    // A failed ASSERT here leaves only Play, not the test that called it, so the test goes on and
    // its later checks fail too.
    ASSERT_TRUE(player.Start());
    ASSERT_EQ(player.Call(u"LMSInitialize", u""), u"true");
    // The pairs are sent in the order written, which is why they are a vector and not a map: SCORM
    // 1.2 wants array elements created in sequence, index 0 before index 1.
    for (const auto& [element, value] : sets)
      EXPECT_EQ(player.Call(u"LMSSetValue", element, value), u"true") << U8(element);
    EXPECT_EQ(player.Call(u"LMSFinish", u""), u"true");
    // LMSFinish has already moved the player on, so this second LMSInitialize reaches the next
    // SCO. It is left without LMSFinish, so its attempt stays open and the learner's next Play
    // resumes there.
    if (next) {
      // The next SCO, opened and left at once.
      EXPECT_EQ(player.Call(u"LMSInitialize", u""), u"true");
    }
    player.Exit();
  }
  // The reference points into results, so the caller must keep those results in a variable for as
  // long as the lesson is used.
  const TLessonResult& Lesson(const TLearnerResults& results, const std::u16string& id) {
    for (const TLessonResult& lesson : results.Lessons)
      if (lesson.Identifier == id) return lesson;
    ADD_FAILURE() << "no lesson " << U8(id);
    // Static, so that the reference stays valid after the return: a missing lesson is recorded as
    // a failure and the test carries on with empty fields.
    static const TLessonResult none;
    return none;
  }

  // The order of the members matters: dir_ must exist before env_ is built from it, and it is
  // destroyed after env_.
  TempDir dir_;
  TIsolatedEnv env_{dir_};
  TScormPackage package_;
  TPackageStoreSettings settings_;
};

// Values picked for their edge cases: no minimum score, two correct patterns for q1, no latency or
// pattern for q2, and a q2 response that holds a leading equals sign, a comma and quotes at once.
const std::vector<std::pair<std::u16string, std::u16string>> kQuiz = {
    {u"cmi.core.score.raw", u"85"},
    {u"cmi.core.score.max", u"100"},
    {u"cmi.core.lesson_status", u"passed"},
    {u"cmi.core.session_time", u"00:12:30.5"},
    {u"cmi.objectives.0.id", u"obj-rules"},
    {u"cmi.objectives.0.status", u"passed"},
    {u"cmi.objectives.0.score.raw", u"90"},
    {u"cmi.interactions.0.id", u"q1"},
    {u"cmi.interactions.0.type", u"choice"},
    {u"cmi.interactions.0.student_response", u"b"},
    {u"cmi.interactions.0.correct_responses.0.pattern", u"b"},
    {u"cmi.interactions.0.correct_responses.1.pattern", u"c"},
    {u"cmi.interactions.0.result", u"correct"},
    {u"cmi.interactions.0.latency", u"00:00:07"},
    {u"cmi.interactions.1.id", u"q2"},
    {u"cmi.interactions.1.type", u"fill-in"},
    {u"cmi.interactions.1.student_response", u"=SUM(A1),\"x\""},
    {u"cmi.interactions.1.result", u"wrong"},
};

TEST_F(PackageResultsTest, EachLessonsStatusScoreTimeAttemptsVisitObjectivesAndInteractions) {
  // LastVisit has whole seconds only, so the clock is read on both sides of the runs and the
  // bounds below are inclusive.
  const std::time_t before = std::time(nullptr);
  Play(u"Ann", kQuiz, true);
  // This run starts on the second SCO, which the first run left open, so these values belong to
  // playing_par_item and not to the quiz.
  Play(u"Ann", {{u"cmi.core.session_time", u"00:01:00"},
                {u"cmi.interactions.0.id", u"q1"},
                {u"cmi.interactions.0.result", u"wrong"}});
  const std::time_t after = std::time(nullptr);

  const std::vector<TLearnerResults> all = LoadPackageResults(package_, settings_);
  ASSERT_EQ(all.size(), 1u);
  const TLearnerResults& ann = all[0];
  EXPECT_EQ(ann.Learner, u"Ann");
  EXPECT_TRUE(ann.Problem.empty()) << ann.Problem;
  // Every visible item in order, headings with their depth and nothing else.
  ASSERT_EQ(ann.Lessons.size(), package_.Items.size());
  EXPECT_FALSE(ann.Lessons[0].Launchable);
  EXPECT_EQ(ann.Lessons[0].Status, u"");

  const TLessonResult& first = Lesson(ann, u"playing_playing_item");
  EXPECT_EQ(first.Status, u"passed");
  EXPECT_EQ(ScoreText(first), u"85 / 100");
  EXPECT_EQ(first.TotalTime, u"0000:12:30.50");
  // The display form shortens the hours and drops the fraction: 0000:12:30.50 becomes 0:12:30.
  EXPECT_EQ(TimeText(first.TotalTime), u"0:12:30");
  EXPECT_EQ(first.Attempts, 1);
  // Twenty characters is the length of YYYY-MM-DDTHH:MM:SSZ: ten for the date, eight for the time,
  // and the T and Z.
  ASSERT_EQ(first.LastVisit.size(), 20u) << U8(first.LastVisit);
  std::tm t{};
  ASSERT_EQ(std::sscanf(U8(first.LastVisit).c_str(), "%d-%d-%dT%d:%d:%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                        &t.tm_hour, &t.tm_min, &t.tm_sec),
            6);
  // std::tm counts years from 1900 and months from 0. timegm then reads the fields as UTC, as the
  // Z demands; mktime would shift them by the local zone.
  t.tm_year -= 1900, t.tm_mon -= 1;
  EXPECT_GE(timegm(&t), before);
  EXPECT_LE(timegm(&t), after);
  ASSERT_EQ(first.Objectives.size(), 1u);
  EXPECT_EQ(first.Objectives[0], (TObjectiveResult{u"obj-rules", u"passed", u"90", u"", u""}));
  ASSERT_EQ(first.Interactions.size(), 2u);
  EXPECT_EQ(first.Interactions[0].Id, u"q1");
  EXPECT_EQ(first.Interactions[0].Correct, u"b; c");
  EXPECT_EQ(first.Interactions[0].Latency, u"00:00:07");
  EXPECT_EQ(first.Interactions[1].Response, u"=SUM(A1),\"x\"");

  // The second SCO, opened after the first finished and resumed in the next
  // run: two launches of one attempt, the time of both.
  const TLessonResult& second = Lesson(ann, u"playing_par_item");
  EXPECT_EQ(second.Attempts, 1);
  EXPECT_EQ(second.TotalTime, u"0000:01:00");
  ASSERT_EQ(second.Interactions.size(), 1u);
  EXPECT_EQ(second.Interactions[0].Result, u"wrong");
  EXPECT_FALSE(second.LastVisit.empty());
  // The one its finish moved on to: visited, never initialised.
  const TLessonResult& third = Lesson(ann, u"playing_scoring_item");
  EXPECT_EQ(third.Status, u"not attempted");
  EXPECT_EQ(third.Attempts, 0);
  EXPECT_FALSE(third.LastVisit.empty());
  // One never launched.
  const TLessonResult& never = Lesson(ann, package_.Items.back().Identifier);
  // A launchable item without progress still has a status in words, unlike the heading above,
  // whose status is empty.
  EXPECT_EQ(never.Status, u"not attempted");
  EXPECT_EQ(never.Attempts, 0);
  EXPECT_TRUE(never.LastVisit.empty());
  EXPECT_TRUE(never.Interactions.empty());
}

// The progress is built by hand and given straight to BuildLearnerResults, so neither a player nor
// the store takes part.
TEST_F(PackageResultsTest, InteractionsOfEveryAttemptAreNumberedAndTheStatusIsTheCurrentOnes) {
  TPackageProgress progress;
  TScoRecord& record = progress.Items[u"playing_playing_item"];
  record.Values = {{u"cmi.interactions.0.id", u"q1"}, {u"cmi.interactions.0.result", u"wrong"}};
  record.Sessions = 1;
  // Must come between the two assignments to Values: the first set has to belong to attempt 1
  // before the second replaces it.
  record.StartNewAttempt();
  // Indexes 2 to 9 are absent and must not produce empty entries: one interaction from attempt 1
  // and three from attempt 2 make the four expected. The objectives are listed with 1 before 0,
  // yet have to come back in index order.
  record.Values = {{u"cmi.core.lesson_status", u"passed"},     {u"cmi.interactions.0.id", u"q1"},
                   {u"cmi.interactions.0.result", u"correct"}, {u"cmi.interactions.1.id", u"q2"},
                   {u"cmi.interactions.10.id", u"q11"},        {u"cmi.objectives.1.id", u"second"},
                   {u"cmi.objectives.0.id", u"first"}};
  record.Sessions = 2;
  const TLearnerResults results = BuildLearnerResults(package_, u"Ann", progress);
  const TLessonResult& lesson = Lesson(results, u"playing_playing_item");
  EXPECT_EQ(lesson.Attempts, 2);
  EXPECT_EQ(lesson.Status, u"passed");
  ASSERT_EQ(lesson.Interactions.size(), 4u);
  const std::vector<std::pair<int, std::u16string>> expected = {
      {1, u"q1"}, {2, u"q1"}, {2, u"q2"}, {2, u"q11"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lesson.Interactions[i].Attempt, expected[i].first) << i;
    EXPECT_EQ(lesson.Interactions[i].Id, expected[i].second) << i;  // by index, not by the text of the key
  }
  ASSERT_EQ(lesson.Objectives.size(), 2u);
  EXPECT_EQ(lesson.Objectives[0].Id, u"first");
}

TEST_F(PackageResultsTest, EveryLearnerOrTheOnesNamedAndADamagedProgressIsTold) {
  Play(u"Ann", kQuiz);
  Play(u"Bob", {{u"cmi.core.lesson_status", u"incomplete"}});
  Play(u"Cy", {});
  // Cy's document, wherever the store keeps it, damaged.
  int damaged = 0;
  // The search matches the file name and the learner's folder, so it does not depend on how deep
  // the store nests them.
  for (const auto& file : std::filesystem::recursive_directory_iterator(Utf16ToUtf8(settings_.TrackPath)))
    if (file.path().filename() == "progress.xml" && file.path().parent_path().filename() == "Cy")
      WriteFile(file.path().string(), "<progress"), ++damaged;
  // Proves that exactly one document was damaged; otherwise the checks on Cy would say nothing.
  ASSERT_EQ(damaged, 1);

  const auto all = LoadPackageResults(package_, settings_);
  // A learner whose progress cannot be read keeps an entry, with Problem filled and no lessons,
  // and does not stop the others from loading.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Learner, u"Ann");
  EXPECT_EQ(Lesson(all[0], u"playing_playing_item").Status, u"passed");
  EXPECT_EQ(all[1].Learner, u"Bob");
  EXPECT_EQ(Lesson(all[1], u"playing_playing_item").Status, u"incomplete");
  EXPECT_EQ(all[2].Learner, u"Cy");
  EXPECT_NE(all[2].Problem.find("cannot be read"), std::string::npos) << all[2].Problem;
  EXPECT_TRUE(all[2].Lessons.empty());

  const auto bob = LoadPackageResults(package_, settings_, {u"Bob"});
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0].Learner, u"Bob");
  // Reading results holds no learner: a player opens Bob afterwards and saves.
  TRecordingPackagePlayerView view(u"Bob");
  TPackagePlayer player(Utf8ToAnsi(kMinimumCalls), package_, settings_, view);
  ASSERT_TRUE(player.Start());
  EXPECT_EQ(player.Call(u"LMSInitialize", u""), u"true");
  EXPECT_EQ(player.Call(u"LMSCommit", u""), u"true");
}

TEST_F(PackageResultsTest, CsvQuotesItsCellsAndDisarmsFormulas) {
  Play(u"Smith, Ann", kQuiz);
  const std::string csv = ResultsToCsv(LoadPackageResults(package_, settings_));
  // The byte order mark comes first, then sixteen columns. A hex escape takes in every hex digit
  // after it, so a first heading starting with A to F would need the literal split after \xBF.
  ASSERT_TRUE(
      csv.starts_with("\xEF\xBB\xBFRecord,Learner,Item,Title,Id,Status,Score,Min,Max,Time,Attempts,"
                      "Last visit,Type,Response,Correct,Attempt\r\n"))
      << csv;
  // The expected text stops before the last visit, which changes with each run. The empty cell
  // after the title is Id, and the one between 85 and 100 is Min.
  const std::string lesson =
      "lesson,\"Smith, Ann\",playing_playing_item,How to Play,,passed,85,,100,"
      "0000:12:30.50,1,";
  EXPECT_NE(csv.find("\r\n" + lesson), std::string::npos) << csv;
  // An objective's row ends after Max, nine cells in, with no empty cells written for the
  // remaining columns.
  EXPECT_NE(csv.find("\r\nobjective,\"Smith, Ann\",playing_playing_item,How to Play,obj-rules,passed,90,,"
                     "\r\n"),
            std::string::npos)
      << csv;
  // Interactions share the lesson columns: the result stands under Status and the latency under
  // Time.
  EXPECT_NE(csv.find("\r\ninteraction,\"Smith, Ann\",playing_playing_item,How to Play,q1,correct,,,,00:00:07,"
                     ",,choice,b,b; c,1\r\n"),
            std::string::npos)
      << csv;
  // A response that a spreadsheet would run as a formula stays text.
  EXPECT_NE(csv.find(",fill-in,\"'=SUM(A1),\"\"x\"\"\",,1\r\n"), std::string::npos) << csv;
  // Every lesson of the package has its row; no line ends outside quotes but the rows'.
  std::size_t lessons = 0;
  for (std::size_t at = csv.find("\r\nlesson,"); at != std::string::npos;
       at = csv.find("\r\nlesson,", at + 1))
    ++lessons;
  // Headings get no row, so the count is compared with the launchable items and not with all of
  // them.
  std::size_t launchable = 0;
  for (const TScormItem& item : package_.Items) launchable += item.Launchable();
  EXPECT_EQ(lessons, launchable);
}

TEST_F(PackageResultsTest, TheReportPrintsEachLearnerOnPagesOfItsOwn) {
  // The name holds characters that are special in markup, so it prints intact only if
  // ResultsReportMarkup escapes it.
  Play(u"Ann & <Bob>", kQuiz);
  Play(u"Zo\u00eb", {});
  const std::string markup =
      ResultsReportMarkup(u"Golf", LoadPackageResults(package_, settings_), u"2027-01-03");
  TRecordingReportSystem system;
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  ASSERT_NO_THROW(printer.Execute()) << markup;
  ASSERT_NE(system.Canvas(), nullptr);
  // The words of each page, in the order printed.
  std::map<int, std::string> pages;
  // Text pieces are joined with spaces, so a phrase printed as several pieces on one page can
  // still be found.
  for (const TCanvasOp& op : system.Canvas()->OpsOf(TCanvasOp::TKind::Text)) pages[op.Page] += op.Text + " ";
  auto page_of = [&](const std::string& text) {
    // The map is ordered by page, so the answer is the first page holding the text; 0 stands for
    // none.
    for (const auto& [page, words] : pages)
      if (words.find(text) != std::string::npos) return page;
    ADD_FAILURE() << "not printed: " << text;
    return 0;
  };
  EXPECT_EQ(page_of("Ann & <Bob>"), 1);
  // Only Ann's quiz sets q2, so this page is certainly hers.
  const int last_of_ann = page_of("q2");
  EXPECT_GT(page_of("Zo\u00eb"), last_of_ann);  // the next learner starts a page
  for (const char* text : {"Golf", "Lesson", "Status", "Last visit", "passed", "85 / 100", "0:12:30",
                           "obj-rules", "b; c", "not attempted", "Printed 2027-01-03"})
    EXPECT_LE(page_of(text), last_of_ann) << text;
}

}  // namespace
}  // namespace drovane::testing_support
