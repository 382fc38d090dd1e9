// The off-screen renderer on its own: movie frames stretched to the asked
// size, formulas laid out and fitted, pictures that cannot be drawn, and one
// control for the pictures of a job.
#include <fstream>
#include <sstream>

#include "media_fixture.h"
#include "platform/swf/test_movies.h"

namespace drovane::testing_support {
namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(DROVANE_FIXTURES) + "/mathml/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(MediaTest, AMovieFrameIsStretchedOntoTheAskedSize) {
  // The standard picture: white, red over the top-left quarter, blue over the bottom-right one.
  const std::string movie = AddMovie("SCO_0001/picture.swf", StandardPictureMovie());
  struct TCase {
    int Width, Height;
  };
  for (const TCase c : {TCase{200, 150}, TCase{400, 150}, TCase{120, 300}}) {
    const std::optional<TBitmap> frame = renderer_->RenderMovie(movie, c.Width, c.Height, 0, 0);
    ASSERT_TRUE(frame) << c.Width << "x" << c.Height;
    SaveBitmap(*frame, "movie_" + std::to_string(c.Width) + "x" + std::to_string(c.Height) + ".png");
    ASSERT_EQ(frame->Width, c.Width);
    ASSERT_EQ(frame->Height, c.Height);
    const auto at = [&](double fx, double fy) {
      return frame->At(static_cast<int>(fx * c.Width), static_cast<int>(fy * c.Height)) & 0xFFFFFF;
    };
    EXPECT_TRUE(Near(at(0.25, 0.25), kRed)) << c.Width << "x" << c.Height << std::hex << " " << at(0.25, 0.25);
    EXPECT_TRUE(Near(at(0.75, 0.75), kBlue)) << c.Width << "x" << c.Height << std::hex << " " << at(0.75, 0.75);
    EXPECT_TRUE(Near(at(0.75, 0.25), kWhite)) << c.Width << "x" << c.Height << std::hex << " " << at(0.75, 0.25);
    EXPECT_TRUE(Near(at(0.25, 0.75), kWhite)) << c.Width << "x" << c.Height << std::hex << " " << at(0.25, 0.75);
    // Stretched, not fitted: the colours reach the edges.
    EXPECT_TRUE(Near(at(0.02, 0.02), kRed)) << c.Width << "x" << c.Height;
    EXPECT_TRUE(Near(at(0.98, 0.98), kBlue)) << c.Width << "x" << c.Height;
  }
}

TEST_F(MediaTest, AFormulaHasInkInsideThePicture) {
  const std::optional<TBitmap> picture = renderer_->RenderFormula(Fixture("CSS_mrow_mrow-02.mml"), 200, 100);
  ASSERT_TRUE(picture);
  SaveBitmap(*picture, "formula.png");
  EXPECT_EQ(picture->Width, 200);
  EXPECT_EQ(picture->Height, 100);
  EXPECT_GT(InkIn(*picture, 0, 0, 200, 100), 20);
}

}  // namespace
}  // namespace drovane::testing_support
