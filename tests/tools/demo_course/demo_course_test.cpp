// The bundled demo course, read by the player's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "course/disc/course.h"
#include "course/disc/look.h"
#include "course/disc/parcours.h"
#include "demo_course.h"
#include "formats/swf/swf_file.h"
#include "lib/graphic.h"
#include "report/mediaconverter.h"
#include "report/recording_canvas.h"
#include "report/recording_media_renderer.h"
#include "report/reportprinter.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// The course is written once for the whole suite and shared through the static directory. Tests
// should only read from it: a file changed by one would be seen by those that run later, and the
// last test expects the course to be still complete.
class DemoCourseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // A count above zero shows that the writer really filled the new directory, since it returns 0
    // when there is nothing left to write.
    ASSERT_GT(demo::WriteDemoCourse(dir_->path()), 0);
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(const std::string& name) { return *dir_ / name; }
  static std::u16string WidePath(const std::string& name) { return Utf8ToUtf16(Path(name)); }

  static TempDir* dir_;
};
TempDir* DemoCourseTest::dir_ = nullptr;

TEST_F(DemoCourseTest, ManifestGivesThreeScosWithScoresAndTwoLanguages) {
  TParcours course;
  course.ReadManifest(WidePath("imsmanifest.xml"));
  EXPECT_EQ(course.Identifier, u"DROVANE_DEMO_COURSE");
  EXPECT_EQ(course.Title, u"Drovane demo course");
  ASSERT_EQ(course.LOMList.size(), 2u);
  EXPECT_EQ(course.LOMList[1].Title, u"Cours de démonstration Drovane");
  // Fatal, because the loop below follows the pointer of each of the three indexes.
  ASSERT_EQ(course.SCOCount(), 3);
  const struct {
    const char16_t* title;
    const char16_t* title_fr;
    int mastery;
  } expected[] = {{u"Welcome", u"Bienvenue", 80},
                  {u"Tracking your progress", u"Suivre sa progression", 70},
                  {u"Reports and documents", u"Rapports et documents", 90}};
  for (int i = 0; i < 3; ++i) {
    const TSCO* sco = course.SCOByIndex(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(sco->Title, expected[i].title);
    EXPECT_EQ(sco->MasteryScore, expected[i].mastery);
    ASSERT_EQ(sco->LOMList.size(), 2u);
    EXPECT_EQ(sco->LOMList[1].Title, expected[i].title_fr);
    EXPECT_FALSE(sco->LOMList[1].Description.empty());
    // The SCO's own description is that of its first metadata entry; the French one is the second.
    EXPECT_EQ(sco->Description, sco->LOMList[0].Description);
    // Folder numbers start at 1 and SCO indexes at 0, so index 0 goes with folder number 1.
    EXPECT_TRUE(std::filesystem::exists(Path(Utf16ToUtf8(SCOFolderName(i + 1)) + "/player.swf")));
  }
  EXPECT_EQ(course.SCOByIndex(1)->LOMList[1].Description,
            u"Statut, score et un compteur gardé dans les données de suspension.");
}

TEST_F(DemoCourseTest, EveryScoNamesALookAndTheLooksDiffer) {
  std::vector<std::u16string> colours;
  for (int n = 1; n <= 3; ++n) {
    std::string folder = Utf16ToUtf8(SCOFolderName(n));
    TCourse course;
    course.ReadCourse(WidePath(folder + "/_course/course.xml"));
    ASSERT_FALSE(course.LookName.empty()) << folder;
    EXPECT_EQ(course.Duration, u"10");
    TLook look;
    // The course file only names its look; the look itself is read from the folder of that name
    // under _shared, outside the SCO's folder.
    look.ReadLook(WidePath("_shared/" + Utf16ToUtf8(course.LookName) + "/look.xml"));
    EXPECT_EQ(look.BgColor.size(), 7u) << folder;
    EXPECT_EQ(look.Width, 800);
    EXPECT_EQ(look.Fps, 30.0f);
    colours.push_back(look.BgColor);
  }
  std::sort(colours.begin(), colours.end());
  // std::unique removes only neighbours that are equal, hence the sort. Three colours A, B, A
  // become A, A, B and then A, B, which gives 2: two of the SCOs share a background colour.
  EXPECT_EQ(std::unique(colours.begin(), colours.end()) - colours.begin(), 2);
}

TEST_F(DemoCourseTest, MoviesAreWholeVersion8MoviesOfTheStageSize) {
  for (std::string movie :
       {"cdrom/cdrom.swf", "SCO_0001/player.swf", "SCO_0002/player.swf", "SCO_0003/player.swf"}) {
    SCOPED_TRACE(movie);
    int width = 0, height = 0;
    ASSERT_TRUE(GetMediaSize(Path(movie), width, height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    TSwfMovie m = ReadSwf(ReadFile(Path(movie)));  // every tag whole
    EXPECT_EQ(m.Header.Version, 8);
    EXPECT_FALSE(ReadSwfInfo(ReadFile(Path(movie))).IsActionScript3());
  }
  // ReadSwf above takes compressed movies as well, so the compression of the menu movie needs a
  // check of its own.
  EXPECT_EQ(ReadSwfInfo(ReadFile(Path("cdrom/cdrom.swf"))).Header.Compression, TSwfCompression::Zlib);
}

// Every command the course is meant to send is in the code of some button or frame.
TEST_F(DemoCourseTest, MoviesSendTheCommandsOfTheirButtons) {
  auto code_of = [&](const std::string& movie) {
    std::string code;
    // The loop runs over a member of the movie that ReadSwf returns, which keeps the whole
    // temporary alive until the loop ends. The tag bodies are already decompressed, so command
    // names can be found in them as plain bytes.
    for (const TSwfTag& tag : ReadSwf(ReadFile(Path(movie))).Tags)
      if (tag.Code == swftag::kDoAction || tag.Code == swftag::kDefineButton2) code += tag.Body;
    return code;
  };
  std::string menu = code_of("cdrom/cdrom.swf");
  for (std::string command :
       {"AddUser", "SetTrackMode", "SetTrackPath", "SetTrackingId", "SetLogin", "LMSLoad", "LMSInitialize",
        "GoToSCO", "GetTracking", "PrintDocument", "WriteTextFileAs", "OnOpenDocument", "sendQuit"})
    EXPECT_NE(menu.find("FSCommand:" + command), std::string::npos) << command;
  for (std::string text : {"[$MYDOCUMENTS]\\drovane_demo", "_sCommand", "sLogin", "txt;notes.txt;"})
    EXPECT_NE(menu.find(text), std::string::npos) << text;
  // The second SCO is the one about tracking, so its movie is searched for the status, score and
  // suspend data it sends.
  std::string sco = code_of("SCO_0002/player.swf");
  for (std::string command :
       {"sendAPILoaded", "LMSSetValue", "sendContinueSCO", "sendPreviousSCO", "sendChooseSCO", "sendGoToHome",
        "sendPrintPagePDF", "OnOpenDocument", "sendQuit"})
    EXPECT_NE(sco.find("FSCommand:" + command), std::string::npos) << command;
  for (std::string text : {"lesson_status;completed", "lesson_status;passed", "score;80", "suspend_data;",
                           "sSuspendData", "sLessonStatus", "sLessonLocation"})
    EXPECT_NE(sco.find(text), std::string::npos) << text;
  // "Open the guide" is relative to the SCO folder, where a copy of the guide lies.
  EXPECT_NE(sco.find("docs/guide.pdf"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("SCO_0002/docs/guide.pdf")), ReadFile(Path("docs/guide.pdf")));
}

TEST_F(DemoCourseTest, GuideIsAOnePagePdfWithAConsistentCrossReference) {
  std::string pdf = ReadFile(Path("docs/guide.pdf"));
  // A search backwards from position 0 can match only there, so this tests how the file begins.
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  std::size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  // The keyword and its line feed are 10 characters; the number after them is the byte offset of
  // the cross-reference table.
  std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  // Skips "xref\n" (5 characters) and the first object number with its blank, "0 " (2 more), to
  // reach the count.
  std::size_t count = std::stoul(pdf.substr(xref + 7));
  // Entry 0 is the head of the free list, so 7 entries mean six objects, and the loop starts at 1.
  EXPECT_EQ(count, 7u);
  for (std::size_t i = 1; i < count; ++i) {
    // The entries begin after "xref\n" and "0 7\n", 9 characters in, and each is 20 bytes long:
    // entry 1 starts 29 bytes after the table does. A count of two digits would push them all one
    // byte further.
    std::string entry = pdf.substr(xref + 9 + (count > 9 ? 1 : 0) + 20 * i, 20);
    std::size_t offset = std::stoul(entry.substr(0, 10));
    // The first ten digits of an entry must lead to that very object: for entry 1, the 7
    // characters "1 0 obj". Any edit that shifts bytes without new offsets fails here.
    EXPECT_EQ(pdf.compare(offset, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << i;
  }
  EXPECT_NE(pdf.find("/Type /Page "), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
}

// The report of "Print a report", as the menu puts it together, through the player's report printer.
TEST_F(DemoCourseTest, ReportPrintsEveryElementKind) {
  // The course folder is passed with its closing slash, as the base for the paths of the pictures
  // and movies in the report.
  std::string markup = demo::ReportMarkup("alice", dir_->path() + "/");
  TRecordingReportSystem system;
  TRecordingMediaRenderer media;  // draws nothing
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.SetMediaRenderer(&media);
  // The text, report system, margins and renderer are all set before this call, which does the
  // printing; the recorders are read only afterwards.
  printer.Execute();
  const TRecordingCanvas& canvas = *system.Canvas();
  EXPECT_EQ(canvas.PageCount(), 2);
  std::string texts;
  // The line feed after each piece keeps a search from matching across two separate drawing calls.
  // Each text looked for must therefore be drawn in one call.
  for (const TCanvasOp& op : canvas.OpsOf(TCanvasOp::TKind::Text)) texts += op.Text + "\n";
  EXPECT_NE(texts.find("Learner: alice"), std::string::npos);
  EXPECT_NE(texts.find("Right-aligned paragraph"), std::string::npos);
  EXPECT_NE(texts.find("2. Tracking your progress"), std::string::npos);
  EXPECT_NE(texts.find("Second page"), std::string::npos);
  // Two rules and the cell edges.
  EXPECT_GE(canvas.OpsOf(TCanvasOp::TKind::Line).size(), 2u + 4 * 6);
  // The picture, decoded from the course folder: its dark frame is the top-left pixel.
  auto bitmaps = canvas.OpsOf(TCanvasOp::TKind::Bitmap);
  // The movie and the formula count as bitmaps too, although the renderer draws nothing for them.
  // The order is that of the report, which is why the picture is at index 1.
  ASSERT_EQ(bitmaps.size(), 3u);  // badge cell, picture, formula
  EXPECT_EQ(bitmaps[1].BitmapWidth, 192);
  EXPECT_EQ(bitmaps[1].BitmapPixel, 0xFF203040u);
  ASSERT_EQ(media.Movies().size(), 1u);
  // The renderer is handed the full path inside the course folder, not the name relative to it.
  EXPECT_EQ(media.Movies()[0], Path("cdrom/report_badge.swf"));
  ASSERT_EQ(media.Formulas().size(), 1u);
  EXPECT_NE(media.Formulas()[0].find("<mfrac>"), std::string::npos);
}

TEST_F(DemoCourseTest, PicturesHaveTheirSizes) {
  int width = 0, height = 0;
  // The same call measures a bitmap and a movie. The report test relies on the picture's width of
  // 192 as well.
  ASSERT_TRUE(GetMediaSize(Path("cdrom/report_picture.bmp"), width, height));
  EXPECT_EQ(width, 192);
  EXPECT_EQ(height, 96);
  ASSERT_TRUE(GetMediaSize(Path("cdrom/report_badge.swf"), width, height));
  EXPECT_EQ(width, 192);
  EXPECT_EQ(height, 96);
}

// The setup has already written the course, even when this test is run alone, so a second pass
// over the same folder must find nothing to write.
TEST_F(DemoCourseTest, WritingAgainTouchesNothing) { EXPECT_EQ(demo::WriteDemoCourse(dir_->path()), 0); }

}  // namespace
}  // namespace drovane
