// The off-screen renderer on its own: movie frames stretched to the asked
// size, formulas laid out, fitted and kept inert, pictures that cannot be
// drawn, and one control for the pictures of a job.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "formats/swf/swf_builder.h"
#include "media_fixture.h"
#include "support/test_movies.h"

namespace drovane::testing_support {
namespace {

std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(DROVANE_FIXTURES) + "/" + relative, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The colour at a fraction of the bitmap's width and height.
unsigned At(const TBitmap& b, double fx, double fy) {
  return b.At(static_cast<int>(fx * b.Width), static_cast<int>(fy * b.Height)) & 0xFFFFFF;
}

TEST_F(MediaTest, AMovieFrameIsStretchedOntoTheAskedSize) {
  // White, red over the top-left quarter, blue over the bottom-right one, in
  // movies of version 8 and 6.
  struct TCase {
    int Width, Height;
    std::uint8_t Version;
  };
  for (const TCase c : {TCase{200, 150, 8}, TCase{400, 150, 8}, TCase{120, 300, 6}}) {
    const std::string name = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    const std::string movie = AddFile(
        "SCO_0001/picture" + name + ".swf",
        PictureMovie(200, 150, TSwfColor::Rgb(kWhite),
                     {{0, 0, 100, 75, TSwfColor::Rgb(kRed)}, {100, 75, 100, 75, TSwfColor::Rgb(kBlue)}},
                     c.Version));
    const std::optional<TBitmap> frame = renderer_->RenderMovie(movie, c.Width, c.Height, 0, 0);
    ASSERT_TRUE(frame) << name;
    SaveBitmap(*frame, "movie_" + name + ".png");
    ASSERT_EQ(frame->Width, c.Width);
    ASSERT_EQ(frame->Height, c.Height);
    EXPECT_TRUE(ColourNear(At(*frame, 0.25, 0.25), kRed))
        << name << std::hex << " " << At(*frame, 0.25, 0.25);
    EXPECT_TRUE(ColourNear(At(*frame, 0.75, 0.75), kBlue))
        << name << std::hex << " " << At(*frame, 0.75, 0.75);
    EXPECT_TRUE(ColourNear(At(*frame, 0.75, 0.25), kWhite))
        << name << std::hex << " " << At(*frame, 0.75, 0.25);
    EXPECT_TRUE(ColourNear(At(*frame, 0.25, 0.75), kWhite))
        << name << std::hex << " " << At(*frame, 0.25, 0.75);
    // Stretched, not fitted: the colours reach every edge.
    EXPECT_TRUE(ColourNear(At(*frame, 0.01, 0.01), kRed)) << name;
    EXPECT_TRUE(ColourNear(At(*frame, 0.99, 0.99), kBlue)) << name;
  }
}

TEST_F(MediaTest, AZoomRectangleShowsThatPartOfTheStage) {
  const std::string movie = AddFile("SCO_0001/picture.swf", StandardPictureMovie());
  // The top-left 100 by 75 pixels (2000 by 1500 twips) of the stage: the red quarter alone.
  const std::optional<TBitmap> zoomed = renderer_->RenderMovie(movie, 200, 150, 2000, 1500);
  ASSERT_TRUE(zoomed);
  SaveBitmap(*zoomed, "movie_zoomed.png");
  for (const auto& [fx, fy] : {std::pair{0.05, 0.05}, {0.5, 0.5}, {0.95, 0.95}})
    EXPECT_TRUE(ColourNear(At(*zoomed, fx, fy), kRed))
        << fx << "," << fy << std::hex << " " << At(*zoomed, fx, fy);
  // The next movie has its whole stage again.
  const std::optional<TBitmap> whole = renderer_->RenderMovie(movie, 200, 150, 0, 0);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(ColourNear(At(*whole, 0.75, 0.75), kBlue));
}

TEST_F(MediaTest, TheFormulaMovieOutsideTheCourseIsDrawnAsTheFormulaItCarries) {
  TempDir program;
  WriteFile(program / "MathMLPlayer.swf", StandardPictureMovie());
  const std::string formula = "<math><mtext>a &amp; \"b\"</mtext></math>";
  const std::optional<TBitmap> picture = renderer_->RenderMovie(
      program / "MathMLPlayer.swf?sMML=" + formula + "&sWidth=200&sHeight=100", 200, 100, 4000, 2000);
  ASSERT_TRUE(picture);
  EXPECT_GT(InkIn(*picture, 0, 0, 200, 100), 0);
  EXPECT_EQ(FormulaText(*renderer_->Control()), "a & \"b\"");
}

TEST_F(MediaTest, OneControlDrawsEveryPictureOfAJobAndGoesAfterIt) {
  const std::string green = AddFile("a/green.swf", PictureMovie(100, 100, TSwfColor::Rgb(0x00FF00), {}));
  const std::string red = AddFile("a/red.swf", PictureMovie(100, 100, TSwfColor::Rgb(kRed), {}));
  ASSERT_TRUE(renderer_->RenderMovie(green, 80, 60, 0, 0));
  TRuffleMovieControl* control = renderer_->Control();
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(renderer_->RenderFormula("<math><mi>x</mi></math>", 200, 100));
  // The next movie shows itself, not the one before it nor the formula.
  const std::optional<TBitmap> second = renderer_->RenderMovie(red, 50, 40, 0, 0);
  ASSERT_TRUE(second);
  EXPECT_TRUE(ColourNear(At(*second, 0.5, 0.5), kRed)) << std::hex << At(*second, 0.5, 0.5);
  // A picture smaller than the one before is the whole movie, stretched onto its own size.
  const std::string corner = AddFile("a/corner.swf", PictureMovie(100, 100, TSwfColor::Rgb(kWhite),
                                                                  {{50, 50, 50, 50, TSwfColor::Rgb(kRed)}}));
  const std::optional<TBitmap> third = renderer_->RenderMovie(corner, 50, 40, 0, 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Width, 50);
  EXPECT_EQ(third->Height, 40);
  EXPECT_TRUE(ColourNear(At(*third, 0.1, 0.1), kWhite)) << std::hex << At(*third, 0.1, 0.1);
  EXPECT_TRUE(ColourNear(At(*third, 0.9, 0.9), kRed)) << std::hex << At(*third, 0.9, 0.9);
  EXPECT_EQ(renderer_->Control(), control);
  EXPECT_EQ(host_->Controls().size(), 1u);

  renderer_->EndJob();
  EXPECT_EQ(renderer_->Control(), nullptr);
  EXPECT_TRUE(host_->Controls().empty());
  // Without EndJob, the control goes once the main loop has idled a second after the last picture.
  ASSERT_TRUE(renderer_->RenderMovie(green, 80, 60, 0, 0));
  RunMainLoopFor(500);
  EXPECT_NE(renderer_->Control(), nullptr);
  RunMainLoopFor(1000);
  EXPECT_EQ(renderer_->Control(), nullptr);
  EXPECT_TRUE(host_->Controls().empty());
}

TEST_F(MediaTest, MoviesThatCannotBeShownGiveNothing) {
  TempDir elsewhere;
  WriteFile(elsewhere / "outside.swf", StandardPictureMovie());
  AddFile("SCO_0001/text.swf", "not a movie at all");
  AddFile("SCO_0001/empty.swf", "");
  std::filesystem::create_symlink(elsewhere / "outside.swf", course_ / "link.swf");
  for (const std::string& path :
       {course_ / "SCO_0001/missing.swf", course_ / "SCO_0001/text.swf", course_ / "SCO_0001/empty.swf",
        elsewhere / "outside.swf",
        course_ / "SCO_0001/../../" + std::filesystem::path(elsewhere.path()).filename().string() +
            "/outside.swf",
        course_ / "link.swf"}) {
    EXPECT_FALSE(renderer_->RenderMovie(path, 100, 80, 0, 0)) << path;
    EXPECT_TRUE(LogHas(path.substr(path.rfind('/') + 1))) << path;
  }
  EXPECT_EQ(renderer_->Control(), nullptr);  // refused before any view was made
}

TEST_F(MediaTest, RealWorldMoviesAreDrawn) {
  // A compressed ActionScript 1 gradient, and ActionScript 3 text that does not announce itself.
  for (const char* name :
       {"17_visual_gradient_same_ratios.swf", "16_visual_edittext_edittext_underline.swf"}) {
    const std::string movie = AddFile(std::string("swf/") + name, ReadFixture(std::string("swf/") + name));
    const std::optional<TBitmap> frame = renderer_->RenderMovie(movie, 300, 200, 0, 0);
    ASSERT_TRUE(frame) << name;
    SaveBitmap(*frame, std::string("fixture_") + name + ".png");
    std::set<std::uint32_t> colours(frame->Pixels.begin(), frame->Pixels.end());
    EXPECT_GT(colours.size(), 2u) << name;  // more than a background
  }
}

TEST_F(MediaTest, RealWorldFormulasFitInsideThePicture) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(DROVANE_FIXTURES) + "/mathml")) {
    if (entry.path().extension() != ".mml") continue;  // the folder's README
    const std::string name = entry.path().filename().string();
    const std::optional<TBitmap> picture = renderer_->RenderFormula(ReadFixture("mathml/" + name), 200, 100);
    if (name == "GeneralLayout_mpadded_mpadded-2a.mml") {  // an empty mpadded: nothing to draw
      EXPECT_FALSE(picture);
      continue;
    }
    ASSERT_TRUE(picture) << name;
    SaveBitmap(*picture, "formula_" + name + ".png");
    ASSERT_EQ(picture->Width, 200);
    ASSERT_EQ(picture->Height, 100);
    EXPECT_GT(InkIn(*picture, 0, 0, 200, 100), 10) << name;
    // Nothing cut off: the margin of the picture is clear of ink.
    const int edge = InkIn(*picture, 0, 0, 200, 2) + InkIn(*picture, 0, 98, 200, 100) +
                     InkIn(*picture, 0, 0, 2, 100) + InkIn(*picture, 198, 0, 200, 100);
    EXPECT_EQ(edge, 0) << name;
  }
}

TEST_F(MediaTest, AWideFormulaIsScaledDownRatherThanCutOff) {
  std::string terms;
  for (int i = 0; i < 24; ++i) terms += "<mi>x</mi><mo>+</mo>";
  const std::optional<TBitmap> picture =
      renderer_->RenderFormula("<math>" + terms + "<mn>1</mn></math>", 200, 100);
  ASSERT_TRUE(picture);
  SaveBitmap(*picture, "formula_wide.png");
  EXPECT_GT(InkIn(*picture, 2, 0, 10, 100), 0);     // starts at the left
  EXPECT_GT(InkIn(*picture, 188, 0, 198, 100), 0);  // and reaches the right
  EXPECT_EQ(InkIn(*picture, 198, 0, 200, 100), 0);  // inside the margin
  // At its own size (17 pixels) the formula is far wider than the picture.
  const std::optional<TBitmap> small = renderer_->RenderFormula("<math><mi>x</mi></math>", 200, 100);
  ASSERT_TRUE(small);
  EXPECT_EQ(InkIn(*small, 30, 0, 200, 100), 0);
}

TEST_F(MediaTest, FormulaTextReachesTheLayoutAsTheXmlSaysIt) {
  struct TCase {
    std::string Formula;
    std::string Text;  // UTF-8
  };
  const TCase cases[] = {
      {R"(<math><mtext>a &amp; "b"</mtext></math>)", R"(a & "b")"},
      {R"(<math><mi mathvariant="bold">q</mi><mo>&lt;</mo><mtext>'&#x221A;&#233;'</mtext></math>)",
       "q<'\u221A\u00E9'"},
      {"<math><mi>\xE9</mi></math>", "\u00E9"},      // Windows-1252 text from the report
      {"<math><mi>\xC3\xA9</mi></math>", "\u00E9"},  // UTF-8 as it stands
      {"<m:math xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><m:mi>p</m:mi></m:math>", "p"},
      {"<mrow><mi>r</mi></mrow>", "r"},  // not in a math element: given one
  };
  for (const TCase& c : cases) {
    const std::optional<TBitmap> picture = renderer_->RenderFormula(c.Formula, 200, 100);
    ASSERT_TRUE(picture) << c.Formula;
    EXPECT_GT(InkIn(*picture, 0, 0, 200, 100), 0) << c.Formula;
    EXPECT_EQ(FormulaText(*renderer_->Control()), c.Text) << c.Formula;
  }
}

TEST_F(MediaTest, FormulaMarkupRunsNoScriptAndLoadsNothing) {
  const char* set = "document.title='ran';window.drovaneRan=1";
  const std::string cases[] = {
      std::string("<math><mi>x</mi><script xmlns=\"http://www.w3.org/1999/xhtml\">") + set +
          "</script></math>",
      std::string("<math onload=\"") + set + "\" onclick=\"" + set + "\"><mi onfocus=\"" + set +
          "\">x</mi></math>",
      std::string("<math><mi>x</mi><mtext><svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"") + set +
          "\"/></mtext></math>",
      std::string("<math><mi>x</mi><semantics><mi>y</mi><annotation-xml encoding=\"application/xhtml+xml\">"
                  "<img xmlns=\"http://www.w3.org/1999/xhtml\" src=\"data:,\" onerror=\"") +
          set + "\"/><iframe xmlns=\"http://www.w3.org/1999/xhtml\" src=\"javascript:" + set +
          "\"/></annotation-xml></semantics></math>",
      std::string("<math><mi href=\"javascript:") + set +
          "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
          "xlink:href=\"https://example.invalid/\">x</mi></math>",
      "<math><mi>x</mi></math></formula><script>" + std::string(set) + "</script><formula>",
  };
  const std::string title = [&] {
    EXPECT_TRUE(renderer_->RenderFormula("<math><mi>x</mi></math>", 200, 100));
    return PageValue(*renderer_->Control(), "return document.title;");
  }();
  for (const std::string& formula : cases) {
    renderer_->RenderFormula(formula, 200, 100);
    RunMainLoopFor(100);  // time for anything that would fire late
    TRuffleMovieControl& control = *renderer_->Control();
    EXPECT_EQ(PageValue(control, "return String(window.drovaneRan);"), "undefined") << formula;
    EXPECT_EQ(PageValue(control, "return document.title;"), title) << formula;
    // Only MathML below the layer's box, without event or link attributes.
    EXPECT_EQ(
        PageValue(
            control,
            "const all = document.querySelectorAll('#drovane-formula > div *');"
            "return String([...all].every((e) => e.namespaceURI === 'http://www.w3.org/1998/Math/MathML' &&"
            "  [...e.attributes].every((a) => !/^on|href/i.test(a.name))));"),
        "true")
        << formula;
  }
  EXPECT_FALSE(LogHas("opening in the browser"));
}

TEST_F(MediaTest, FormulasThatCannotBeLaidOutGiveNothing) {
  for (const std::string formula :
       {"", "<math><mi>x</mi>", "plain text",
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>", "<math/>",
        "<math><mi>&undefinedentity;</mi></math>"}) {
    EXPECT_FALSE(renderer_->RenderFormula(formula, 200, 100)) << formula;
  }
  EXPECT_FALSE(renderer_->RenderFormula(std::string("<math><mi>a\0b</mi></math>", 25), 200, 100));
  // The view stays usable.
  EXPECT_TRUE(renderer_->RenderFormula("<math><mi>x</mi></math>", 200, 100));
}

}  // namespace
}  // namespace drovane::testing_support
