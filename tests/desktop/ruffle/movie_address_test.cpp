// Every movie plays at its own address inside the course, as on its disc:
// its _url carries the start-up query, its relative and root-relative loads
// of every kind reach the course's files, a missing file fails at once, and
// the runtime's shared objects stay with their SCO and their course.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/web/page_values.h"
#include "desktop/web/served_files.h"
#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

std::string Find(const std::vector<TCommand>& commands, const std::u16string& command) {
  for (const TCommand& c : commands)
    if (c.Command == command) return Utf16ToUtf8(c.Args);
  return "<none>";
}

std::vector<std::string> All(const std::vector<TCommand>& commands, const std::u16string& command) {
  std::vector<std::string> out;
  for (const TCommand& c : commands)
    if (c.Command == command) out.push_back(Utf16ToUtf8(c.Args));
  return out;
}

std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(DROVANE_FIXTURES) + "/" + relative, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class MovieAddressTest : public RuffleTest {
 protected:
  std::string Address(const std::string& relative) const {
    return "drovane://player/course/" + CourseKey(course_.path()) + "/" + relative;
  }
};

TEST_F(MovieAddressTest, LoadsOfEveryKindResolveAgainstTheMoviesPlaceInTheCourse) {
  const std::string path = AddMovie("SCO_0001/player.swf", CourseLoadsMovie());
  AddMovie("SCO_0001/media/sub.swf", StartupEchoMovie({"_url"}));
  AddMovie("SCO_0002/root.swf", StartupEchoMovie({"_url"}));
  WriteFile(course_ / "SCO_0001/data.txt", "x=from%20the%20file&y=2");
  WriteFile(course_ / "SCO_0001/data.xml", "<lesson><page/></lesson>");
  WriteFile(course_ / "SCO_0001/media/tone.mp3", ReadFixture("mp3/tone.mp3"));
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(path) + u"?sLogin=jean&sParam=a%20b");
  ASSERT_TRUE(PumpUntil([&] {
    return All(commands, u"startup").size() >= 2 && Find(commands, u"vars") != "<none>" &&
           Find(commands, u"xml") != "<none>" && Find(commands, u"varsMissing") != "<none>" &&
           Find(commands, u"clipError") != "<none>" && Find(commands, u"sound") != "<none>";
  })) << Received(commands).size();
  EXPECT_EQ(Find(commands, u"url"), Address("SCO_0001/player.swf?sLogin=jean&sParam=a%20b"));
  std::vector<std::string> loaded = All(commands, u"startup");
  std::sort(loaded.begin(), loaded.end());
  // The root-relative load gets the course's address too, as its shared
  // objects must stay with the course.
  EXPECT_EQ(loaded, (std::vector<std::string>{"_url=" + Address("SCO_0001/media/sub.swf"),
                                              "_url=" + Address("SCO_0002/root.swf")}));
  EXPECT_EQ(Find(commands, u"vars"), "true:from the file");
  EXPECT_EQ(Find(commands, u"xml"), "true:lesson");
  EXPECT_EQ(Find(commands, u"sound").substr(0, 5), "true:");
  // The half-second tone, with the MP3 encoder's padding.
  EXPECT_NEAR(std::atof(Find(commands, u"sound").substr(5).c_str()), 500, 100);
  // A missing file fails at once, as on a web server ("LoadNeverCompleted"
  // is the only error code the runtime gives a clip loader).
  EXPECT_EQ(Find(commands, u"varsMissing"), "false");
  EXPECT_EQ(Find(commands, u"clipError"), "LoadNeverCompleted");
}

TEST_F(MovieAddressTest, NetStreamPlaysAnFlvNamedRelativeToTheMovie) {
  WriteFile(course_ / "SCO_0001/clip.flv", ReadFixture("flv/clip.flv"));
  const std::string path = AddMovie("SCO_0001/video.swf", NetStreamMovie());
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return Find(commands, u"status") == "NetStream.Play.Start"; }));
  // The video (64 by 48 pixels of green in the stage's top-left corner of
  // 200 by 150) shows: the stage fills the 640 by 480 window.
  bool green = false;
  for (int attempt = 0; attempt < 20 && !green; ++attempt) {
    PumpFor(100);
    const TBitmap frame = control->CaptureFrame();
    ASSERT_GT(frame.Width, 0);
    const std::uint32_t video = frame.At(frame.Width * 16 / 200, frame.Height * 12 / 150);
    green = ((video >> 8) & 0xFF) > 180 && ((video >> 16) & 0xFF) < 90 && (video & 0xFF) < 90;
    const std::uint32_t stage = frame.At(frame.Width * 150 / 200, frame.Height * 100 / 150);
    EXPECT_EQ(stage & 0xFFFFFF, 0xFFFFFFu) << "the stage beside the video is white";
  }
  EXPECT_TRUE(green) << "no video frame was drawn";
}

TEST_F(MovieAddressTest, SharedObjectsStayWithTheirScoAndTheirCourse) {
  TempDir data;
  TempDir other_course;
  const auto with_data = [&](const std::string& folder) {
    TRuffleHostOptions options = HostOptions();
    options.CourseFolder = folder;
    options.DataFolder = data.path();
    return options;
  };
  // Plays the course's SCO movie with a mark; what it read before writing.
  const auto visit = [&](const std::string& folder, const std::string& sco, const std::string& mark) {
    const std::string file = folder + "/" + sco + "/player.swf";
    WriteFile(file, SharedObjectMovie());
    std::vector<TCommand> commands;
    auto control = Control(commands);
    control->SetMovie(Wide(file) + u"?mark=" + Wide(mark));
    EXPECT_TRUE(PumpUntil([&] { return Find(commands, u"flushed") != "<none>"; })) << sco << " " << mark;
    return Find(commands, u"so");
  };
  RestartHost(with_data(course_.path()));
  EXPECT_EQ(visit(course_.path(), "SCO_0001", "a1"), "undefined");
  EXPECT_EQ(visit(course_.path(), "SCO_0002", "a2"), "undefined");
  EXPECT_EQ(visit(course_.path(), "SCO_0001", "a1 again"), "a1");
  RestartHost(with_data(other_course.path()));
  EXPECT_EQ(visit(other_course.path(), "SCO_0001", "b1"), "undefined");
  RestartHost(with_data(course_.path()));
  EXPECT_EQ(visit(course_.path(), "SCO_0002", "a2 again"), "a2") << "kept from one run to the next";
}

TEST_F(MovieAddressTest, CourseFilesAreStreamedExactlyAndOnlyRegularFilesWithinTheBoundAreServed) {
  std::string bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes += static_cast<char>(i * 7 % 256);
  WriteFile(course_ / "SCO_0001/all.bin", bytes);
  ASSERT_EQ(::mkfifo((course_ / "SCO_0001/pipe.txt").c_str(), 0600), 0);
  const std::string sparse = course_ / "SCO_0001/big.txt";
  WriteFile(sparse, "");
  ASSERT_EQ(::truncate(sparse.c_str(), 40LL << 30), 0);  // 40 GB that take no room

  std::vector<TCommand> commands;
  auto control = Control(commands);
  auto* ruffle = static_cast<TRuffleMovieControl*>(control.get());
  // What the page gets: status, Content-Length, the bytes of the first chunk
  // (the rest is not read) as numbers.
  const auto fetch = [&](const std::string& relative) {
    ruffle->RunPageScript(
        "window.got = null; fetch(" + JsString(Wide(Address(relative))) +
        ").then(r => { const reader = r.body.getReader(); return reader.read().then(c => {"
        " window.got = r.status + ' ' + r.headers.get('Content-Length') + ' ' +"
        " (c.value ? Array.from(c.value.slice(0, 768)).join(',') : ''); reader.cancel(); }); })"
        ".catch(e => { window.got = 'error ' + e; });");
    std::optional<std::string> got;
    EXPECT_TRUE(PumpUntil([&] {
      got = ruffle->EvaluatePageScript("window.got");
      return got.has_value();
    })) << relative;
    return got.value_or("<no answer>");
  };
  std::string numbers;
  for (const char c : bytes)
    numbers += (numbers.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
  EXPECT_EQ(fetch("SCO_0001/all.bin"), "200 768 " + numbers);
  EXPECT_EQ(fetch("SCO_0001/pipe.txt").substr(0, 4), "404 ");
  // The runtime would hold all of it: refused as a missing file, logged once.
  EXPECT_EQ(fetch("SCO_0001/big.txt").substr(0, 4), "404 ");
  EXPECT_EQ(fetch("SCO_0001/big.txt").substr(0, 4), "404 ");
  const auto refused = std::count_if(log_.begin(), log_.end(), [](const std::string& line) {
    return line.find("big.txt (42949672960 bytes) is larger than the " +
                     std::to_string(DefaultMaxLoadBytes()) + " bytes a movie may load") != std::string::npos;
  });
  EXPECT_EQ(refused, 1);
  EXPECT_LE(DefaultMaxLoadBytes(), std::int64_t{1} << 30);
  EXPECT_GT(DefaultMaxLoadBytes(), 0);
}

TEST_F(MovieAddressTest, AMovieSeesTheLoadOfAFileBeyondTheBoundFail) {
  const std::string path = AddMovie("SCO_0001/player.swf", CourseLoadsMovie());
  const std::string data = "x=" + std::string(62, 'a');  // 64 bytes
  const struct {
    std::int64_t bound;
    std::string vars;
  } cases[] = {{64, "true:" + std::string(62, 'a')}, {63, "false:undefined"}};
  for (const auto& c : cases) {
    TRuffleHostOptions options = HostOptions();
    options.MaxLoadBytes = c.bound;
    RestartHost(options);
    WriteFile(course_ / "SCO_0001/data.txt", data);
    std::vector<TCommand> commands;
    auto control = Control(commands);
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return Find(commands, u"vars") != "<none>"; })) << c.bound;
    EXPECT_EQ(Find(commands, u"vars"), c.vars) << c.bound;
  }
}

}  // namespace
}  // namespace drovane::testing_support
