// The player movie's commands and the page capture, through the form and
// the scripted controls.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>

#include "app/disc/dvp.h"
#include "base/errors.h"
#include "lib/graphic.h"
#include "support/form_fixture.h"

namespace drovane::testing_support {
namespace {

// Every test begins inside SCO 2, with a session open for "ann" in a file store. The log is
// cleared as the last step of the set-up, so that a test can compare the whole log with the lines
// of its own commands.
class PlayerTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Start();
    MenuCommand(u"SetTrackMode", u"file");
    MenuCommand(u"SetTrackPath", W(Scratch("store")));
    MenuCommand(u"SetLogin", u"ann");
    MenuCommand(u"LMSInitialize");
    ShowSco(2);
    host_.Log.clear();
  }
  std::u16string Get(const char16_t* name) { return form_->LMS().GetValue(name); }
  // The number in the name is still 1 for a second capture, because each capture deletes its
  // folder and so frees the name again.
  std::string CaptureFolder() const { return Scratch("tmp") + "/drovane_player1/"; }
};

TEST_F(PlayerTest, CommandsMatchExactlyAndAPILoadedOnlyLogs) {
  PlayerCommand(u"sendAPILoaded", u"v2");
  PlayerCommand(u"lmssetvalue", u"lesson_status;completed");
  PlayerCommand(u"", u"lesson_status;completed");
  PlayerCommand(u"GetTracking");  // a menu command
  EXPECT_EQ(host_.Log,
            (std::vector<std::string>{"sendAPILoaded : v2", "lmssetvalue : lesson_status;completed",
                                      " : lesson_status;completed", "GetTracking : "}));
  // Still the value of a record nobody has written to, so neither the misspelt command nor the
  // empty name reached it.
  EXPECT_EQ(Get(u"cmi.core.lesson_status"), u"not attempted");
  EXPECT_EQ(Player()->Variables().count(u"API._sCommand"), 0u);
  EXPECT_FALSE(host_.TimerEnabled);
}

TEST_F(PlayerTest, SetValueTakesTheFirstTwoFields) {
  PlayerCommand(u"LMSSetValue", u"lesson_status;completed");
  PlayerCommand(u"LMSSetValue", u"suspend_data;a;b");
  // Without a second field nothing is set and the score stays at "0". An empty second field, as in
  // the next command, does count and sets an empty value.
  PlayerCommand(u"LMSSetValue", u"score");
  PlayerCommand(u"LMSSetValue", u"lesson_location;");
  PlayerCommand(u"LMSSetValue", u"cmi.core.score.raw;90");  // the reading name sets nothing
  EXPECT_EQ(Get(u"cmi.core.lesson_status"), u"completed");
  EXPECT_EQ(Get(u"cmi.suspend_data"), u"a");
  EXPECT_EQ(Get(u"cmi.core.score.raw"), u"0");
  EXPECT_EQ(Get(u"cmi.core.lesson_location"), u"");
  // Into the record of SCO 2.
  form_->LMS().ScoNumber = 1;
  EXPECT_EQ(Get(u"cmi.core.lesson_status"), u"not attempted");
}

TEST_F(PlayerTest, QuitCommitsFinishesAndCloses) {
  PlayerCommand(u"LMSSetValue", u"score;75");
  PlayerCommand(u"sendQuit");
  EXPECT_EQ(host_.Closed, 1);
  EXPECT_EQ(form_->LMS().CurrentSession, 0);
  // The score is in the file although no LMSCommit was sent, and the session number is already
  // back at 0: the commit has to come before the finish.
  EXPECT_NE(ReadFile(Scratch("store/ann/tracking.xml")).find("<score><![CDATA[75]]></score>"),
            std::string::npos);
}

TEST_F(PlayerTest, OpenDocumentCountsFromTheSCOFolder) {
  struct Case {
    std::u16string arg;
    std::string opened;  // empty: refused, outside the course and documents folders
  } cases[] = {
      {u"docs/a.pdf", Folder() + "SCO_0002\\docs\\a.pdf"},
      {u"D:/a.pdf", ""},
      {u"/srv/a.pdf", ""},
      {u"a", Folder() + "SCO_0002\\a"},
      {u"../../outside.pdf", ""},
  };
  std::vector<std::string> opened;
  for (const Case& c : cases) {
    PlayerCommand(u"OnOpenDocument", c.arg);
    if (!c.opened.empty()) opened.push_back(c.opened);
  }
  EXPECT_EQ(host_.Opened, opened);
  // Each refusal shows one message: five cases less two opened documents make three. The last case
  // climbs out of SCO_0002 and then out of the course folder.
  EXPECT_EQ(host_.Messages.size(), std::size(cases) - opened.size());
}

TEST_F(PlayerTest, CaptureSavesTheFrameAndPrintsItIntoThePdfChosen) {
  Player()->SetFrame(TBitmap(8, 6, 0xFF336699));
  std::optional<TBitmap> saved;
  // The picture can be looked at only while the dialog is open, because the folder is deleted
  // before the command returns.
  host_.DuringDialog = [&] { saved = LoadPicture(CaptureFolder() + "capture.jpg"); };
  for (int round = 0; round < 2; ++round) {
    saved.reset();
    host_.SaveAnswers = {W(Scratch("page"))};
    PlayerCommand(u"sendPrintPagePDF");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->Width, 8);
    EXPECT_EQ(saved->Height, 6);
    // A pixel from the middle of the picture. JPEG is lossy even at quality 100, so each colour
    // channel may be off by up to 3; the shifts 16, 8 and 0 pick out 0x33, 0x66 and 0x99.
    const std::uint32_t pixel = saved->At(4, 3);
    for (int shift : {16, 8, 0})  // 0x336699 at quality 100
      EXPECT_NEAR((pixel >> shift) & 0xFF, (0x336699u >> shift) & 0xFF, 3) << shift;
    EXPECT_FALSE(std::filesystem::exists(CaptureFolder()));  // deleted afterwards
  }
  EXPECT_EQ(host_.Log,
            (std::vector<std::string>{"sendPrintPagePDF : ", "Capture dans : " + CaptureFolder(),
                                      "sendPrintPagePDF : ", "Capture dans : " + CaptureFolder()}));
  ASSERT_EQ(host_.Reports.size(), 2u);
  EXPECT_EQ(host_.Reports[1].Markup, "<export><img src=\"" + CaptureFolder() + "capture.jpg\"/></export>");
  EXPECT_EQ(host_.Reports[1].Destination.FileName, W(Scratch("page.pdf")));
  EXPECT_EQ(host_.SaveDialogs[0].InitialDir, W(Scratch("store")));

  PlayerCommand(u"sendPrintPagePDF");  // cancelled
  EXPECT_EQ(host_.Reports.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(CaptureFolder()));
}

TEST_F(PlayerTest, ACaptureWhoseJobFailsStillRemovesItsFolder) {
  host_.SaveAnswers = {W(Scratch("page.pdf"))};
  // The exception passes through the capture while its folder exists, so the folder must be
  // removed on this path too, and the error must still be reported.
  host_.DuringReport = [] { throw EInOutError("Cannot write the file page.pdf"); };
  PlayerCommand(u"sendPrintPagePDF");
  EXPECT_EQ(host_.Errors, std::vector<std::string>{"Cannot write the file page.pdf"});
  EXPECT_FALSE(std::filesystem::exists(CaptureFolder()));
}

TEST_F(PlayerTest, WithoutTemporaryFolderTheCaptureStopsAfterTheFrame) {
  ScopedEnv temp("TEMP", Scratch("missing").c_str());
  PlayerCommand(u"sendPrintPagePDF");
  EXPECT_TRUE(host_.SaveDialogs.empty());
  // The one line is the command itself. The line naming the capture folder is missing, and the
  // stop is silent: no dialog and no error.
  EXPECT_EQ(host_.Log.size(), 1u);
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(PlayerTest, ACaptureFolderThatCannotBeMadeIsReported) {
  // A temporary folder so deep that no name fits below it.
  std::string deep = Scratch("tmp");
  while (deep.size() < 4080) deep += "/" + std::string(std::min<std::size_t>(200, 4080 - deep.size()), 'd');
  // The path is now 4080 or 4081 characters long. The 16 characters of "/drovane_player1" bring it
  // to at least 4096, and the Linux limit of 4096 includes the closing null, so the folder cannot
  // be made. Each part has at most 200 characters, below the limit of 255 for one name.
  std::filesystem::create_directories(deep);
  ScopedEnv temp("TEMP", deep.c_str());
  PlayerCommand(u"sendPrintPagePDF");
  // Unlike a missing temporary folder, this failure is reported, and it ends the command before
  // the dialog.
  EXPECT_EQ(host_.Errors.size(), 1u);
  EXPECT_TRUE(host_.SaveDialogs.empty());
}

}  // namespace
}  // namespace drovane::testing_support
