// Inputs nested far deeper than any call stack could follow: a report and
// stored documents 100,000 levels deep go through the whole program without
// a stack overflow (the sanitizer build, with its larger frames, runs these
// too).
#include <gtest/gtest.h>

#include <filesystem>

#include "report/recording_canvas.h"
#include "report/reportprinter.h"
#include "support/form_fixture.h"

namespace drovane::testing_support {
namespace {

constexpr int kDepth = 100000;

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(DeepReportTest, EveryLevelOfAReportNested100000DeepIsPrinted) {
  // Each level holds a paragraph and the next level, so that every level is walked.
  const std::string markup =
      "<r>" + Repeat("<div><p>a</p>", kDepth) + "<p>deepest</p>" + Repeat("</div>", kDepth) + "</r>";
  TRecordingReportSystem system;
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.Execute();
  ASSERT_NE(system.Canvas(), nullptr);
  const std::vector<TCanvasOp> texts = system.Canvas()->OpsOf(TCanvasOp::TKind::Text);
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kDepth) + 1);
  EXPECT_EQ(texts.front().Text, "a");
  EXPECT_EQ(texts.back().Text, "deepest");
}

// The store of a learner whose documents a damaged course or another program
// nested 100,000 levels deep.
class DeepStoreTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Start();
    MenuCommand(u"SetTrackMode", u"file");
    MenuCommand(u"SetTrackPath", W(Scratch("store")));
    MenuCommand(u"SetTrackingId", u"course1");
    MenuCommand(u"SetLogin", u"learner1");
  }
  std::u16string Taken() { return Menu()->Take(u"API._sCommand").value_or(u""); }
  // A stored tracking document with the values of SCO 1 at the bottom of a
  // nesting inside its element.
  void StoreDeepTracking(int depth) {
    WriteFile(
        Scratch("store/course1/learner1/tracking.xml"),
        "<trackings><tracking id=\"course1\" login=\"learner1\"><sessions><session id=\"1\"><units><sco>" +
            Repeat("<x>", depth) + "<lesson_location><![CDATA[deep]]></lesson_location>" +
            Repeat("</x>", depth) + "</sco></units></session></sessions></tracking></trackings>");
    MenuCommand(u"AddUser", u"learner1;secret");
  }
};

TEST_F(DeepStoreTest, ATrackingDocumentNested100000DeepLoadsAndIsSentBack) {
  StoreDeepTracking(kDepth);
  MenuCommand(u"LMSLoad");
  ASSERT_EQ(form_->LMS().Sessions.size(), 1u);
  MenuCommand(u"LMSInitialize");  // the new session starts from the values loaded
  form_->LMS().ScoNumber = 1;
  EXPECT_EQ(form_->LMS().GetValue(u"cmi.core.lesson_location"), u"deep");
  MenuCommand(u"GetUserSessionByName", u"learner1");
  EXPECT_NE(Taken().find(u"<lesson_location><![CDATA[deep]]>"), std::u16string::npos);
  EXPECT_TRUE(host_.Errors.empty());
}

// Fails: the document written again for "GetUsersSessions" indents every
// line by two spaces per level, so its size grows with the square of the
// depth (100,000 levels: about 10 GB, and the player is killed). Enable once
// the readable form stops indenting past some depth.
TEST_F(DeepStoreTest, DISABLED_TheUsersSessionsOfADeepDocumentStayWithinAMultipleOfIt) {
  constexpr int kSomeDepth = 3000;
  StoreDeepTracking(kSomeDepth);
  const std::uintmax_t stored = std::filesystem::file_size(Scratch("store/course1/learner1/tracking.xml"));
  MenuCommand(u"GetUsersSessions");
  const std::u16string all = Taken();
  EXPECT_NE(all.find(u"<![CDATA[deep]]>"), std::u16string::npos);
  EXPECT_LT(all.size(), 16 * stored);
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(DeepStoreTest, AUsersDocumentNested100000DeepIsRead) {
  WriteFile(Scratch("store/course1/users.xml"), "<users>" + Repeat("<x>", kDepth) + Repeat("</x>", kDepth) +
                                                    "<user login=\"ann\" password=\"pw\"/></users>");
  MenuCommand(u"GetUserList");
  EXPECT_NE(Taken().find(u"login=\"ann\""), std::u16string::npos);
  EXPECT_TRUE(host_.Errors.empty());
}

}  // namespace
}  // namespace drovane::testing_support
