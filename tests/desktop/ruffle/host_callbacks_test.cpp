// The movie as the host hands it to the runtime: callbacks in frame 1 and
// the command hooks in every action block, every other tag as it was.
#include "desktop/ruffle/host_callbacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"
#include "formats/swf/swf_file.h"
#include "formats/swf/test_movies.h"

namespace drovane::testing_support {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool HoldsActions(std::uint16_t code) {
  return code == swftag::kDoAction || code == swftag::kDoInitAction || code == swftag::kDefineSprite ||
         code == swftag::kDefineButton2 || code == swftag::kPlaceObject2;
}

TEST(HostedMovie, RealMoviesKeepEveryTagAndTakeTheHooks) {
  int hooked = 0, hosted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(DROVANE_FIXTURES) + "/swf")) {
    if (entry.path().extension() != ".swf") continue;
    const std::string file = ReadAll(entry.path());
    TSwfMovie original;
    try {
      original = ReadSwf(file);
    } catch (const ESwfError&) {
      continue;  // the header edge cases
    }
    const THostedMovie movie = PrepareHostedMovie(file);
    if (!movie.Callbacks) continue;  // ActionScript 3
    const TSwfMovie prepared = ReadSwf(movie.Bytes);
    ASSERT_EQ(prepared.Tags.size(), original.Tags.size() + 1) << entry.path();
    hooked += movie.CommandHooks;
    ++hosted;
    // Tags without code are kept byte for byte, in order, around the one added.
    std::size_t at = 0;
    for (const TSwfTag& tag : original.Tags) {
      while (at < prepared.Tags.size() && prepared.Tags[at].Code != tag.Code) ++at;
      ASSERT_LT(at, prepared.Tags.size()) << entry.path();
      if (!HoldsActions(tag.Code)) {
        EXPECT_EQ(prepared.Tags[at].Body, tag.Body) << entry.path() << " tag " << tag.Code;
      }
      ++at;
    }
  }
  EXPECT_GT(hosted, 5);
  EXPECT_EQ(hooked, hosted) << "every AVM1 movie of the fixtures takes the hooks";
}

TEST(HostedMovie, ABlockWhoseSkipCountCoversACommandKeepsItsCode) {
  // ifFrameLoaded (WaitForFrame: frame 5, skip 1) { fscommand(...) }
  TActions wait;
  wait.Op(0x8A, std::string("\x05\x00\x01", 3));
  wait.FsCommand("GetUserData", "sLogin");
  TSwfMovieBuilder b(8, 100, 100, 12);
  b.DoAction(wait);
  b.ShowFrame();
  const THostedMovie skipping = PrepareHostedMovie(b.Write());
  EXPECT_TRUE(skipping.Callbacks);
  EXPECT_FALSE(skipping.CommandHooks);
  const THostedMovie plain = PrepareHostedMovie(FsCommandSenderMovie({{"a", "b"}}));
  EXPECT_TRUE(plain.CommandHooks);
  EXPECT_NE(plain.Bytes.find(std::string(kCommandHookName)), std::string::npos);
}

}  // namespace
}  // namespace drovane::testing_support
