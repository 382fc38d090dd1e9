// The headless driver's results and export lines on the real minimum-calls
// package: a learner's lessons as JSON lines, every learner's as CSV and as
// a PDF report (read back with poppler), and the lines it refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib/file_io.h"
#include "programs/drovane_headless/package_driver.h"
#include "support/form_fixture.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

// Plays scripts through the headless package driver against one real package, then checks the
// lines it prints and the files it exports. Each script runs in a fresh driver, and the runs are
// tied together by the store folder in the fixture's temporary directory, so a later run can
// report what an earlier one recorded. The order therefore matters: Ann plays and finishes, Bob
// only enters, and a third run asks for the results and exports of both. The exported files are
// then read back from disk.
const std::string kMinimumCalls =
    std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12/";

class HeadlessResultsTest : public ::testing::Test {
 protected:
  // The script's lines, each a run of the driver of its own; the output.
  std::string Run(const std::string& script) {
    TScormPackage package = ReadScormPackage(Utf8ToAnsi(kMinimumCalls));
    TPackageStoreSettings settings;
    settings.TrackPath = W(dir_ / "store");
    // Copied out here because the package is moved into the driver two steps later.
    settings.PackageId = package.Identifier;
    std::ostringstream out;
    THeadlessPackageDriver driver(Utf8ToAnsi(kMinimumCalls), std::move(package), settings, out);
    std::istringstream in(script);
    driver.Run(in);
    return out.str();
  }

  TempDir dir_;
  // Declared after dir_ because it is built from it; members are destroyed in reverse order, so it
  // also goes before the folder does.
  TIsolatedEnv env_{dir_};
};

TEST_F(HeadlessResultsTest, ResultsAsLinesAndExportsAsCsvAndPdf) {
  // Ann's script sets a score, one interaction and five minutes but no lesson status; the results
  // below still expect "completed" once LMSFinish has run.
  Run("learner\tAnn\napi\tLMSInitialize\t\napi\tLMSSetValue\tcmi.core.score.raw\t70\n"
      "api\tLMSSetValue\tcmi.interactions.0.id\tq1\napi\tLMSSetValue\tcmi.core.session_time\t00:05:00\n"
      "api\tLMSFinish\t\nexit\n");
  // Bob makes no API call at all, yet he must appear in the results and be counted in the export.
  Run("learner\tBob\nexit\n");
  const std::string csv = dir_ / "all.csv";
  const std::string pdf = dir_ / "ann.pdf";
  const std::string out = Run("results\tAnn\nresults\t*\nresults\nlearner\tAnn\nresults\nexport\tcsv\t" +
                              csv + "\t*\nexport\tpdf\t" + pdf + "\nexport\txls\tx\nexit\n");
  // Before a learner is chosen, results need a name.
  EXPECT_NE(out.find("{\"event\":\"invalid\",\"line\":3,\"reason\":\"results: no learner chosen or named\"}"),
            std::string::npos)
      << out;
  // Cut off after the first two characters of the visit, so the match does not depend on when the
  // test runs.
  const std::string ann =
      "{\"event\":\"results\",\"learner\":\"Ann\",\"item\":\"playing_playing_item\",\"title\":\"How to "
      "Play\","
      "\"status\":\"completed\",\"score\":\"70\",\"min\":\"\",\"max\":\"\",\"time\":\"0000:05:00\","
      "\"attempts\":1,"
      "\"visit\":\"20";
  std::size_t anns = 0;
  for (std::size_t at = out.find(ann); at != std::string::npos; at = out.find(ann, at + 1)) ++anns;
  EXPECT_EQ(anns, 3u) << out;  // named, among all, and as the learner playing
  EXPECT_NE(out.find("\"objectives\":0,\"interactions\":1}"), std::string::npos) << out;
  EXPECT_NE(out.find("{\"event\":\"results\",\"learner\":\"Bob\",\"item\":\"playing_playing_item\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"event\":\"exported\",\"format\":\"csv\",\"file\":\"" + csv + "\",\"learners\":2}"),
            std::string::npos)
      << out;
  // No learner is named in the pdf export, so it covers the one playing: one learner, against two
  // for the csv with "*".
  EXPECT_NE(out.find("{\"event\":\"exported\",\"format\":\"pdf\",\"file\":\"" + pdf + "\",\"learners\":1}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"reason\":\"export csv|pdf FILE [LEARNER|*] expected\""), std::string::npos) << out;

  const std::string table = ReadFileBytes(csv);
  // The leading line end pins the match to the start of a row. The empty fields after 70 are the
  // minimum and maximum score, which Ann's script left unset.
  EXPECT_NE(table.find("\r\nlesson,Ann,playing_playing_item,How to Play,,completed,70,,,0000:05:00,1,"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\r\ninteraction,Ann,playing_playing_item,How to Play,q1,"), std::string::npos)
      << table;
  EXPECT_NE(table.find("\r\nlesson,Bob,playing_playing_item,"), std::string::npos) << table;
  const std::string text = ReadFileBytes(pdf);
  ASSERT_TRUE(text.starts_with("%PDF-")) << text.substr(0, 20);
  FILE* pipe = ::popen(("pdftotext '" + pdf + "' -").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string words;
  char buffer[4096];
  // Reads until the pipe ends, since one fread may return only part of the text.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) words.append(buffer, n);
  ::pclose(pipe);
  // "0:05:00" is also found inside "0000:05:00", so this check accepts either way of writing the
  // time.
  for (const char* word : {"Results of Ann", "How to Play", "completed", "0:05:00", "q1"})
    EXPECT_NE(words.find(word), std::string::npos) << word << " in " << words;
  EXPECT_EQ(words.find("Bob"), std::string::npos);
}

}  // namespace
}  // namespace drovane::testing_support
