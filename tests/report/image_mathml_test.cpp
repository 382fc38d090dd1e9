// Pictures, movie frames and formulas, and the media converter.
#include <gtest/gtest.h>

#include <tuple>

#include "report/null_media_renderer.h"
#include "report/pcmathml.h"
#include "report/recording_media_renderer.h"
#include "support/report_job.h"
#include "support/temp_dir.h"

namespace drovane {
namespace {

using namespace testing_support;

// A renderer that draws solid bitmaps and remembers what it was asked:
// movies green at the asked size, formulas blue at half of it (any size: the
// converter stretches it).
TRecordingMediaRenderer SolidRenderer() {
  TRecordingMediaRenderer renderer;
  renderer.Answer = [](const TMediaRequest& request) {
    return request.Formula ? TBitmap(request.Width / 2, request.Height / 2, 0xFF0000FF)
                           : TBitmap(request.Width, request.Height, 0xFF00FF00);
  };
  return renderer;
}

// The zoom rectangle of the last movie asked for.
std::pair<int, int> LastZoom(const TRecordingMediaRenderer& renderer) {
  for (auto it = renderer.Requests.rbegin(); it != renderer.Requests.rend(); ++it)
    if (!it->Formula) return {it->ZoomWidth, it->ZoomHeight};
  return {-1, -1};
}

TEST(PCImage, SizeScaleAndPlace) {
  struct TCase {
    const char* name;
    std::string attributes;
    TPaperSize paper;
    double x, width, height;
  };
  for (const TCase& c : std::vector<TCase>{
           {"800 by 400 on 7.5 inches", "width=\"800\" height=\"400\"", {}, 0.5, 7.5, 3.75},
           {"400 by 800 is not scaled", "width=\"400\" height=\"800\"", {}, 0.5, 400.0 / 96, 800.0 / 96},
           {"400 by 800 not even on narrow paper",
            "width=\"400\" height=\"800\"",
            {4, 11},
            0.5,
            400.0 / 96,
            800.0 / 96},
           {"square wider than the page is scaled", "width=\"960\" height=\"960\"", {}, 0.5, 7.5, 7.5},
           {"192 by 96", "width=\"192\" height=\"96\"", {}, 0.5, 2, 1},
           {"centred on the paper", "width=\"192\" height=\"96\" align=\"center\"", {}, 3.25, 2, 1},
           {"right", "width=\"192\" height=\"96\" align=\"right\"", {}, 6.0, 2, 1},
           {"left", "width=\"192\" height=\"96\" align=\"left\"", {}, 0.5, 2, 1},
           {"other align value", "width=\"192\" height=\"96\" align=\"middle\"", {}, 0.5, 2, 1},
           {"decimal pixels", "width=\"48.5\" height=\"24\"", {}, 0.5, 48.5 / 96, 0.25},
       }) {
    const TJob job =
        RunReport("<r><img src=\"missing.swf\" " + c.attributes + "/><p>next</p></r>", WithPaper(c.paper));
    ASSERT_EQ(job.Bitmaps().size(), 1u) << c.name;
    const TCanvasOp b = job.Bitmaps()[0];
    EXPECT_NEAR(b.X1, c.x, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(b.Y1, 0.5) << c.name;
    EXPECT_NEAR(b.X2 - b.X1, c.width, 1e-9) << c.name;
    EXPECT_NEAR(b.Y2 - b.Y1, c.height, 1e-9) << c.name;
    EXPECT_EQ(b.BitmapWidth, std::lround(c.width * 96)) << c.name;
    EXPECT_EQ(b.BitmapPixel, 0xFFFFFFFF) << c.name;  // a movie without a renderer is blank
    // The position moves to a new line below the picture, at the left margin.
    EXPECT_NEAR(job.Texts().at(0).Y1, 0.5 + c.height + kLine, 1e-9) << c.name;
  }
}

TEST(PCImage, SizeFromTheFile) {
  TempDir dir;
  WriteFile(dir / "pic.bmp", SolidBmp(192, 96, 0x123456));
  struct TCase {
    std::string attributes;
    double width, height;
  };
  for (const TCase& c : std::vector<TCase>{{"", 2, 1},
                                           {"width=\"960\"", 2, 1},  // width alone is ignored
                                           {"height=\"x\"", 2, 1},   // and not read
                                           {"width=\"96\" height=\"96\" proportional=\"1\"", 1, 1}}) {
    const TJob job = RunReport("<r><img src=\"" + dir / "pic.bmp" + "\" " + c.attributes + "/></r>");
    ASSERT_EQ(job.Bitmaps().size(), 1u) << c.attributes;
    const TCanvasOp b = job.Bitmaps()[0];
    EXPECT_NEAR(b.X2 - b.X1, c.width, 1e-9) << c.attributes;
    EXPECT_NEAR(b.Y2 - b.Y1, c.height, 1e-9) << c.attributes;
    EXPECT_EQ(b.BitmapPixel, 0xFF123456u) << c.attributes;
  }
  // Nothing to measure: 0 by 0, nothing drawn, and still a new line.
  const TJob none = RunReport("<r><img/><img src=\"" + dir / "absent.jpg" + "\"/><p>next</p></r>");
  EXPECT_TRUE(none.Bitmaps().empty());
  EXPECT_NEAR(none.Texts().at(0).Y1, 0.5 + 2 * kLine, 1e-9);
}

TEST(PCImage, RealFixturePictures) {
  const std::string images = std::string(DROVANE_FIXTURES) + "/images/";
  for (auto [file, w, h] :
       std::vector<std::tuple<std::string, int, int>>{{"testorig.jpg", 227, 149},
                                                      {"shira_bird8.bmp", 192, 144},
                                                      {"bmpsuite_g_pal8topdown.bmp", 127, 64}}) {
    const TJob job = RunReport("<export><img src=\"" + images + file + "\"/></export>");
    ASSERT_EQ(job.Bitmaps().size(), 1u) << file;
    EXPECT_EQ(job.Bitmaps()[0].BitmapWidth, w) << file;
    EXPECT_EQ(job.Bitmaps()[0].BitmapHeight, h) << file;
    EXPECT_NE(job.Bitmaps()[0].BitmapPixel, 0xFFFFFFFFu) << file;  // decoded, not blank
  }
}

TEST(PCImage, APictureThatDoesNotFitStartsANewPage) {
  // 36 quarter inches: one inch left.
  const TJob job = RunReport("<r>" + QuarterInches(36) +
                             "<img src=\"a.jpg\" width=\"192\" height=\"144\"/>"
                             "<img src=\"b.jpg\" width=\"96\" height=\"1920\"/></r>");
  const auto bitmaps = job.Bitmaps();
  ASSERT_EQ(bitmaps.size(), 2u);
  EXPECT_EQ(bitmaps[0].Page, 2);
  EXPECT_DOUBLE_EQ(bitmaps[0].Y1, 0.5);  // the top margin
  // Taller than a page: a new page, and past the bottom margin.
  EXPECT_EQ(bitmaps[1].Page, 3);
  EXPECT_DOUBLE_EQ(bitmaps[1].Y1, 0.5);
  EXPECT_DOUBLE_EQ(bitmaps[1].Y2, 20.5);
}

TEST(PCImage, MoviesGoToTheRenderer) {
  TRecordingMediaRenderer renderer = SolidRenderer();
  const TJob job =
      RunReport("<r><img src=\"C:\\course\\SCO_0001\\intro.swf\" width=\"100\" height=\"50\"/></r>",
                WithRenderer(&renderer));
  EXPECT_EQ(renderer.Movies(), std::vector<std::string>{"C:\\course\\SCO_0001\\intro.swf"});
  EXPECT_EQ(LastZoom(renderer), std::make_pair(0, 0));
  EXPECT_EQ(job.Bitmaps().at(0).BitmapPixel, 0xFF00FF00u);
}

TEST(PCMathml, FormulasOneUnderTheOtherAtTheLeftMargin) {
  const std::string formula = "<mathml><math><mi>x</mi></math></mathml>";
  const TJob job = RunReport("<r>" + formula + formula + "<p>after</p></r>");
  const auto bitmaps = job.Bitmaps();
  ASSERT_EQ(bitmaps.size(), 2u);
  const double height = 100.0 / 96;
  EXPECT_DOUBLE_EQ(bitmaps[0].X1, 0.5);
  EXPECT_DOUBLE_EQ(bitmaps[0].Y1, 0.5);
  EXPECT_NEAR(bitmaps[0].X2, 0.5 + 200.0 / 96, 1e-9);
  EXPECT_NEAR(bitmaps[0].Y2, 0.5 + height, 1e-9);
  EXPECT_NEAR(bitmaps[1].Y1, 0.5 + height + kLine, 1e-9);
  EXPECT_EQ(bitmaps[1].BitmapWidth, 200);
  EXPECT_EQ(bitmaps[1].BitmapHeight, 100);
  EXPECT_EQ(bitmaps[1].BitmapPixel, 0xFFFFFFFFu);  // blank without a renderer
  EXPECT_NEAR(job.Texts().at(0).Y1, 0.5 + 2 * (height + kLine), 1e-9);
}

TEST(PCMathml, AFormulaThatDoesNotFitStartsANewPage) {
  const TJob job = RunReport("<r>" + QuarterInches(37) + "<mathml><math/></mathml></r>");
  EXPECT_EQ(job.Bitmaps().at(0).Page, 2);
  EXPECT_DOUBLE_EQ(job.Bitmaps().at(0).Y1, 0.5);
}

TEST(PCMathml, WithoutAChildNothingPrintsAndNothingMoves) {
  const TJob job = RunReport("<r><mathml/><MathML></MathML><p>a</p></r>");
  EXPECT_TRUE(job.Bitmaps().empty());
  EXPECT_DOUBLE_EQ(job.Texts().at(0).Y1, 0.5);
}

TEST(PCMathml, TheFormulaReachesTheRendererUnchanged) {
  const std::string math = "<math display=\"block\"><mi>a</mi><mo>&amp;</mo><mtext>\"q\"</mtext></math>";
  // Without the formula movie, the renderer draws the MathML itself.
  TRecordingMediaRenderer renderer = SolidRenderer();
  const TJob job = RunReport("<r><mathml>" + math + "</mathml></r>", WithRenderer(&renderer));
  EXPECT_EQ(renderer.Formulas(), std::vector<std::string>{math});
  EXPECT_EQ(job.Bitmaps().at(0).BitmapWidth, 200);  // stretched to the formula's size
  EXPECT_EQ(job.Bitmaps().at(0).BitmapPixel, 0xFF0000FFu);
  // With "MathMLPlayer.swf" in the folder, the movie draws it from its query.
  TempDir dir;
  WriteFile(dir / "MathMLPlayer.swf", "FWS");
  TRecordingMediaRenderer movie = SolidRenderer();
  RunReport("<r><mathml>" + math + "</mathml></r>", WithRenderer(&movie, dir.path() + "/"));
  EXPECT_EQ(movie.Movies(), std::vector<std::string>{dir.path() + "/MathMLPlayer.swf?sMML=" + math +
                                                     "&sWidth=200&sHeight=100"});
  EXPECT_EQ(LastZoom(movie), std::make_pair(4000, 2000));
}

TEST(MediaConverter, BitmapsOfTheAskedSize) {
  TempDir dir;
  WriteFile(dir / "pic.BMP", SolidBmp(4, 2, 0x808080));
  struct TCase {
    std::string file;
    int width, height;
    int got_width, got_height;
    std::uint32_t pixel;
  };
  for (const TCase& c : std::vector<TCase>{
           {"pic.BMP", 8, 8, 8, 8, 0xFF808080},        // letter case of the extension ignored, grown
           {"pic.BMP", 2, 1, 2, 1, 0xFF808080},        // shrunk
           {"pic.png", 3, 3, 3, 3, 0xFFFFFFFF},        // not a picture kind: blank
           {"absent.jpg", 3, 3, 3, 3, 0xFFFFFFFF},     // missing: blank
           {"movie.swf?x=1", 5, 4, 5, 4, 0xFFFFFFFF},  // no renderer: blank
           {"pic.BMP", 0, 5, 0, 0, 0},                 // nothing to draw
           {"pic.BMP", -3, 5, 0, 0, 0},
           {"pic.BMP", 100000, 10, 4096, 0, 0xFF808080},  // held to the limits, in proportion
       }) {
    TMediaConverter converter;
    converter.SetSize(c.width, c.height);
    converter.SetBasePath(dir.path() + "/");
    converter.LoadMedia(c.file);
    const TBitmap bitmap = converter.GetBitmap();
    EXPECT_EQ(bitmap.Width, c.got_width) << c.file << " " << c.width;
    if (c.got_height) {
      EXPECT_EQ(bitmap.Height, c.got_height) << c.file;
    }
    if (!bitmap.Empty()) {
      EXPECT_EQ(bitmap.At(bitmap.Width - 1, bitmap.Height - 1), c.pixel) << c.file;
    }
  }
}

// A renderer that gives nothing for a movie frame or a formula: the blank
// bitmap of the asked size stands in, as without a renderer.
TEST(MediaConverter, ARendererThatDrawsNothingLeavesABlankOfTheAskedSize) {
  TNullMediaRenderer renderer;
  TMediaConverter movie(&renderer);
  movie.SetSize(30, 20);
  movie.LoadMedia("intro.swf?x=1");
  TMediaConverter formula(&renderer);
  formula.SetSize(12, 7);
  formula.LoadFormula("<math><mi>x</mi></math>");
  for (const auto& [bitmap, width, height] :
       {std::tuple{movie.GetBitmap(), 30, 20}, std::tuple{formula.GetBitmap(), 12, 7}}) {
    ASSERT_EQ(bitmap.Width, width);
    ASSERT_EQ(bitmap.Height, height);
    EXPECT_EQ(bitmap.At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.At(width - 1, height - 1), 0xFFFFFFFFu);
  }
}

TEST(MediaConverter, StretchAveragesAndInterpolates) {
  TBitmap two(2, 1);
  two.At(0, 0) = 0xFF000000;
  two.At(1, 0) = 0xFFFFFFFF;
  EXPECT_EQ(StretchBitmap(two, 1, 1).At(0, 0), 0xFF808080u);  // box average (127.5 rounds up)
  const TBitmap wide = StretchBitmap(two, 4, 1);
  EXPECT_EQ(wide.At(0, 0), 0xFF000000u);
  EXPECT_EQ(wide.At(3, 0), 0xFFFFFFFFu);
  EXPECT_GT(wide.At(2, 0) & 0xFF, wide.At(1, 0) & 0xFF);
  EXPECT_EQ(MediaKindOf("a.JPEG"), TMediaKind::Picture);
  EXPECT_EQ(MediaKindOf("dir.swf/a"), TMediaKind::Other);
  EXPECT_EQ(MediaKindOf("MathMLPlayer.swf?sMML=<a.b/>"), TMediaKind::Movie);
}

}  // namespace
}  // namespace drovane
