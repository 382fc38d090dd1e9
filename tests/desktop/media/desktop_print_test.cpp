// The desktop player's report jobs draw movie frames and formulas with the
// off-screen renderer on the player's own movie host.
#include "desktop/ui/desktop_fixture.h"
#include "media_pixels.h"
#include "support/test_movies.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

TEST_F(DesktopTest, APrintedDocumentShowsTheCoursesMovieAndAFormula) {
  TempDir course;
  WriteFile(course / "SCO_0001/picture.swf", StandardPictureMovie());
  Start(course.path() + "/");
  const std::string pdf = temp_dir_ / "document.pdf";
  player_->SaveDialog().SetHook([&](GtkDialog* dialog) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), temp_dir_.path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "document.pdf");
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  Form().PrintDocumentToPDF(
      WidenAnsi("<r><img src=\"" + course / "SCO_0001/picture.swf" +
                "\" width=\"192\" height=\"144\"/><mathml><math><msqrt><mi>x</mi></msqrt>"
                "</math></mathml></r>"));
  ASSERT_TRUE(FileExists(pdf)) << player_->Window().LogText();
  const TRaster page = FirstPage(pdf, "desktop_document.png");
  EXPECT_TRUE(ColourNear(page.At(0.5 + 0.5, 0.5 + 0.375), kRed)) << player_->Window().LogText();
  EXPECT_TRUE(ColourNear(page.At(0.5 + 1.5, 0.5 + 1.125), kBlue));
  const double formula_top = 0.5 + 1.5 + 1.0 / 6;
  EXPECT_GT(InkIn(page, 0.5, formula_top, 0.5 + 2.08, formula_top + 1.04), 5);
  // The job's hidden control goes once the player is idle again.
  EXPECT_TRUE(PumpUntil([&] { return player_->Movies().Controls().size() <= 1; }, 5000));
}

}  // namespace
}  // namespace drovane::testing_support
