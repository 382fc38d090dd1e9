#include "desktop/ruffle/ruffle_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

TTestMovieOptions Version(int version, double fps = 30) {
  TTestMovieOptions o;
  o.Version = static_cast<std::uint8_t>(version);
  o.FramesPerSecond = fps;
  return o;
}

TEST_F(RuffleTest, FSCommandsReachTheHandlerInOrderOnTheUserInterfaceThread) {
  for (const bool get_url2 : {false, true}) {
    const std::string path = AddMovie(get_url2 ? "b/sender.swf" : "a/sender.swf",
                                      FsCommandSenderMovie({{"hello", "world;1"}, {"second", ""}}, get_url2));
    std::vector<TCommand> commands;
    auto control = Control(commands);
    std::thread::id handler_thread;
    int ready_at_first = -1;
    control->SetOnFSCommand([&](const std::u16string& c, const std::u16string& a) {
      handler_thread = std::this_thread::get_id();
      if (ready_at_first < 0) ready_at_first = control->ReadyState();
      commands.push_back({c, a});
    });
    EXPECT_EQ(control->ReadyState(), 0);
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return commands.size() >= 2; }));
    EXPECT_EQ(commands[0].Command, u"hello");
    EXPECT_EQ(commands[0].Args, u"world;1");
    EXPECT_EQ(commands[1].Command, u"second");
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
    // The host's own announcement comes first and never reaches the handler.
    EXPECT_EQ(ready_at_first, 4);
    PumpFor(200);
    EXPECT_EQ(commands.size(), 2u);
  }
}

TEST_F(RuffleTest, StartUpVariablesOfTheQueryArriveDecoded) {
  struct TCase {
    int version;
    std::u16string query;
    std::vector<std::string> echoed;
  };
  const std::vector<TCase> cases = {
      {8, u"a=1&b=x%20y&c=%E9t%C3%A9", {"a=1", "b=x y", "c=\u00e9t\u00e9"}},
      {6, u"a=&b=C%3A%5CCourse%5C&c=\u00e9 kept", {"a=", "b=C:\\Course\\", "c=\u00e9 kept"}},
  };
  for (const TCase& c : cases) {
    const std::string path = AddMovie("v" + std::to_string(c.version) + "/echo.swf",
                                      StartupEchoMovie({"a", "b", "c"}, Version(c.version)));
    std::vector<TCommand> commands;
    auto control = Control(commands);
    control->SetMovie(Wide(path) + u"?" + c.query);
    ASSERT_TRUE(PumpUntil([&] { return !commands.empty() && commands.back().Command == u"done"; })) << c.version;
    std::vector<std::string> echoed;
    for (const TCommand& command : commands)
      if (command.Command == u"startup") echoed.push_back(Utf16ToUtf8(command.Args));
    EXPECT_EQ(echoed, c.echoed) << c.version;
  }
}

TEST_F(RuffleTest, OlderMoviesKeepTheLanguageRulesOfTheirVersion) {
  for (const auto& [version, rules] : std::vector<std::pair<int, std::string>>{
           {6, "case=1;undefined="}, {7, "case=undefined;undefined=undefined"}}) {
    const std::string path = AddMovie("v" + std::to_string(version) + "/rules.swf", LanguageRulesMovie(Version(version)));
    std::vector<TCommand> commands;
    auto control = Control(commands);
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); })) << version;
    EXPECT_EQ(commands[0].Command, u"rules");
    EXPECT_EQ(Utf16ToUtf8(commands[0].Args), rules) << version;
    EXPECT_EQ(control->ReadyState(), 4) << version;
  }
}

TEST_F(RuffleTest, TheReplyQueueReachesAPollerOfEachVersionInOrder) {
  for (const int version : {6, 7, 8}) {
    const std::string path = AddMovie("v" + std::to_string(version) + "/poller.swf", CommandPollerMovie(Version(version)));
    std::vector<TCommand> commands;
    auto control = Control(commands);
    Queue(*control, u"early", u"lost");  // no movie yet: dropped
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return control->ReadyState() == 4; })) << version;
    Queue(*control, u"onLoadTrackingCompleteEvent", u"<a>x;y</a>");
    Queue(*control, u"onUsersCompleteEvent", u"2");
    ASSERT_TRUE(PumpUntil([&] { return Received(commands).size() >= 2; })) << version;
    EXPECT_EQ(Received(commands),
              (std::vector<std::string>{"onLoadTrackingCompleteEvent;<a>x;y</a>", "onUsersCompleteEvent;2"}))
        << version;
  }
}

TEST_F(RuffleTest, GetVariableReadsWhatTheMovieSetAndMissesWhatIsNotThere) {
  for (const int version : {6, 8}) {
    const std::string path = AddMovie("v" + std::to_string(version) + "/vars.swf", VariablesMovie(version));
    std::vector<TCommand> commands;
    auto control = Control(commands);
    EXPECT_EQ(control->GetVariable(u"movieVar"), std::nullopt);  // no movie yet
    control->SetVariable(u"dropped", u"1");                      // no movie yet: dropped
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return control->ReadyState() == 4; })) << version;
    PumpFor(100);
    EXPECT_EQ(control->GetVariable(u"movieVar"), u"set by movie") << version;
    EXPECT_EQ(control->GetVariable(u"_root.movieVar"), u"set by movie") << version;
    EXPECT_EQ(control->GetVariable(u"/API:inner"), u"42") << version;
    EXPECT_EQ(control->GetVariable(u"API.inner"), u"42") << version;
    EXPECT_EQ(control->GetVariable(u"noSuchVariable"), std::nullopt) << version;
    EXPECT_EQ(control->GetVariable(u"dropped"), std::nullopt) << version;
    control->SetVariable(u"API.written", u"\u00e9|\U0001F600 \"<x>\"");
    EXPECT_EQ(control->GetVariable(u"API.written"), u"\u00e9|\U0001F600 \"<x>\"") << version;
  }
}

TEST_F(RuffleTest, AThousandQueuedItemsArriveExactlyOnceAndInOrder) {
  const std::string path = AddMovie("cdrom/cdrom.swf", CommandPollerMovie(Version(8, 60)));
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return control->ReadyState() == 4; }));
  constexpr int kItems = 1000;
  // Queued in bursts between the movie's frames, so that the movie takes the
  // queue many times while the host keeps appending.
  for (int i = 0; i < kItems; ++i) {
    Queue(*control, u"item", Wide(std::to_string(i)));
    if (i % 50 == 49) PumpFor(5);
  }
  ASSERT_TRUE(PumpUntil([&] { return Received(commands).size() >= kItems; }, 60000));
  PumpFor(200);
  const std::vector<std::string> items = Received(commands);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(items[i], "item;" + std::to_string(i));
  int takes = 0;
  for (const TCommand& c : commands) takes += c.Command == u"received";
  EXPECT_GT(takes, 1) << "the movie should have taken the queue several times";
}

}  // namespace
}  // namespace drovane::testing_support

namespace drovane::testing_support {
namespace {

TEST_F(RuffleTest, AMovieThatAsksForTheWebOpensTheBrowserAndLoadsNothing) {
  TSwfMovieBuilder b(8, 200, 150, 30);
  TActions a;
  a.GetUrl("https://example.invalid/page", "_self");
  a.FsCommand("done", "").Stop();
  b.DoAction(a);
  b.ShowFrame();
  const std::string path = AddMovie("cdrom/web.swf", b.Write());
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }));
  ASSERT_TRUE(PumpUntil([&] { return !opened_.empty(); }, 5000));
  PumpFor(300);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.invalid/page"});
  EXPECT_STREQ(webkit_web_view_get_uri(host_->MovieView()), "drovane://player/runtime/page/player.html");
}

TEST_F(RuffleTest, AMovieOutsideTheCourseFolderIsNotLoaded) {
  TempDir elsewhere;
  WriteFile(elsewhere / "x.swf", FsCommandSenderMovie({{"hello", ""}}));
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(elsewhere / "x.swf"));
  control->SetMovie(Wide(course_ / "../" + course_.path().substr(course_.path().rfind('/') + 1) + "/missing.swf"));
  PumpFor(1500);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(control->ReadyState(), 0);
}

TEST_F(RuffleTest, AMovieThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = course_ / "cdrom/pipe.swf", zero = course_ / "cdrom/zero.swf";
  std::filesystem::create_directories(course_ / "cdrom");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  const struct {
    std::string movie, says;
  } cases[] = {{fifo, "not a regular file"}, {zero, "outside the course folder"}};
  for (const auto& c : cases) {
    std::vector<TCommand> commands;
    auto control = Control(commands);
    control->SetMovie(Wide(c.movie));
    PumpFor(500);
    EXPECT_EQ(control->ReadyState(), 0) << c.movie;
    EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [&](const std::string& line) {
      return line.find("movie not loaded") == 0 && line.find(c.movie) != std::string::npos &&
             line.find(c.says) != std::string::npos;
    })) << c.movie;
  }
}

TEST_F(RuffleTest, APanicStartsTheMovieAgainWithTheCanvasRenderer) {
  const std::string path = AddMovie("cdrom/sender.swf", FsCommandSenderMovie({{"hello", ""}}));
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return commands.size() == 1; }));
  auto* ruffle = dynamic_cast<TRuffleMovieControl*>(control.get());
  ASSERT_NE(ruffle, nullptr);
  EXPECT_EQ(ruffle->Renderer(), "webgl");
  // What the runtime shows when it panics.
  ruffle->RunPageScript(
      "for (const el of document.querySelectorAll('.movie')) {"
      "  const d = document.createElement('div'); d.id = 'panic'; d.textContent = 'test panic';"
      "  el.shadowRoot.appendChild(d); }");
  ASSERT_TRUE(PumpUntil([&] { return commands.size() == 2; }));
  EXPECT_EQ(ruffle->Renderer(), "canvas");
  EXPECT_EQ(control->ReadyState(), 4);
  bool logged = false;
  for (const std::string& line : log_) logged = logged || line.find("test panic") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(RuffleTest, AFrameCaptureShowsTheBackgroundAndTheRectangles) {
  const std::string path = AddMovie("cdrom/picture.swf", StandardPictureMovie());
  std::vector<TCommand> commands;
  auto control = Control(commands);  // fit keeping proportions: 640 by 480 shows the 200 by 150 stage at x3.2
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return control->ReadyState() >= 3; }));
  PumpFor(800);
  const TBitmap frame = control->CaptureFrame();
  ASSERT_EQ(frame.Width, Width);
  ASSERT_EQ(frame.Height, Height);
  EXPECT_EQ(frame.At(100, 100) & 0xFFFFFF, 0xFF0000u);  // red: top-left quarter
  EXPECT_EQ(frame.At(540, 380) & 0xFFFFFF, 0x0000FFu);  // blue: bottom-right quarter
  EXPECT_EQ(frame.At(540, 100) & 0xFFFFFF, 0xFFFFFFu);  // white background
}

}  // namespace
}  // namespace drovane::testing_support
