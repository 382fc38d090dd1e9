#include "support/test_movies.h"

#include <gtest/gtest.h>

#include "formats/swf/swf_builder.h"
#include "lib/graphic.h"
#include "support/temp_dir.h"
#include "swf_probe.h"

namespace drovane {
namespace {

using testing_support::ProbeMovie;
using testing_support::ProbeTagCodes;
using testing_support::TempDir;
using testing_support::WriteFile;

// The player's own header reader (GetMediaSize) agrees with the writer.
TEST(SwfMediaSizeTest, PlayerReadsTheSizeTheWriterWrote) {
  struct Case {
    TSwfRect frame;
    int width, height;
  } cases[] = {
      {TSwfRect::Pixels(550, 400), 550, 400},
      {TSwfRect::Pixels(1, 1), 1, 1},
      {TSwfRect::Pixels(2880, 2048), 2880, 2048},
      {{100, 10100, 200, 6200}, 500, 300},  // a stage that does not start at 0
      {{0, 30, 0, 50}, 2, 2},               // 1.5 and 2.5 pixels: halves go to the even neighbour
  };
  TempDir dir;
  for (TSwfCompression compression : {TSwfCompression::None, TSwfCompression::Zlib}) {
    for (const Case& c : cases) {
      TSwfMovie movie;
      movie.Header.Compression = compression;
      movie.Header.FrameSize = c.frame;
      std::string path = dir / "movie.swf";
      WriteFile(path, WriteSwf(movie));
      int width = -1, height = -1;
      ASSERT_TRUE(GetMediaSize(path, width, height));
      EXPECT_EQ(width, c.width) << c.frame.XMax;
      EXPECT_EQ(height, c.height) << c.frame.YMax;
    }
  }
}

TEST(TestMoviesTest, EachMovieIsWholeInTheAskedVersionSizeAndForm) {
  struct Case {
    const char* name;
    std::string file;
    int version, width, height;
    const char* code;  // a text its frame code holds
  } cases[] = {
      {"sender, literal", FsCommandSenderMovie({{"hello", "world"}, {"two", "2"}}), 8, 200, 150,
       "FSCommand:hello"},
      {"sender, GetURL2, version 6", FsCommandSenderMovie({{"x", "y"}}, true, {6, 320, 240}), 6, 320, 240,
       "FSCommand:x"},
      {"echo, version 7", StartupEchoMovie({"sLogin"}, {7}), 7, 200, 150, "sLogin="},
      {"poller, compressed", CommandPollerMovie({8, 200, 150, 30, TSwfCompression::Zlib}), 8, 200, 150,
       "_sCommand"},
      {"rules, version 6", LanguageRulesMovie({6}), 6, 200, 150, "CASEPROBE"},
      {"picture", StandardPictureMovie(), 8, 200, 150, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfMovie movie = ReadSwf(c.file);
    EXPECT_EQ(movie.Header.Version, c.version);
    EXPECT_EQ(movie.Header.FrameSize, TSwfRect::Pixels(c.width, c.height));
    std::string code;
    for (const TSwfTag& tag : movie.Tags)
      if (tag.Code == swftag::kDoAction) code += tag.Body;
    if (c.code) {
      EXPECT_NE(code.find(c.code), std::string::npos);
    } else {
      EXPECT_TRUE(code.empty());
    }
    // The host's rewrite takes each of them.
    EXPECT_EQ(ProbeMovie(InsertFrame1Actions(c.file, std::string(1, '\0'))).Version, c.version);
  }
  EXPECT_THROW(CommandPollerMovie({5}), std::invalid_argument);
}

TEST(TestMoviesTest, PollerHoldsAClipNamedApi) {
  auto tags = ProbeMovie(CommandPollerMovie()).Tags;
  EXPECT_EQ(ProbeTagCodes(tags), (std::vector<int>{69, 9, 39, 26, 12, 1, 0}));
  EXPECT_EQ(tags[3].Body.substr(tags[3].Body.size() - 4), std::string("API\0", 4));
}

TEST(TestMoviesTest, PictureLaysItsRectanglesOverTheBackground) {
  auto tags =
      ProbeMovie(PictureMovie(40, 30, TSwfColor::Rgb(0x00FF00), {{10, 5, 20, 10, TSwfColor::Rgb(0x123456)}}))
          .Tags;
  EXPECT_EQ(ProbeTagCodes(tags), (std::vector<int>{69, 9, 2, 26, 2, 26, 1, 0}));
  EXPECT_EQ(tags[1].Body, std::string("\x00\xFF\x00", 3));
  EXPECT_NE(tags[4].Body.find(std::string("\x01\x00\x12\x34\x56", 5)), std::string::npos)
      << "one solid fill of the colour";
}

}  // namespace
}  // namespace drovane
