// A movie's command is a call: what the command writes into the movie is
// there on the movie's next line, for movies of every version the host
// serves, and a command that takes long (a dialog) lets the movie go on.
#include "desktop/ruffle/ruffle_host.h"

#include <algorithm>

#include "desktop/ui/event_gate.h"
#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

TTestMovieOptions Version(int version) {
  TTestMovieOptions o;
  o.Version = static_cast<std::uint8_t>(version);
  return o;
}

// Answers commands the way the player's form does: "GetUserData" sets the
// variable named in its argument, "GetUserList" appends to the reply queue,
// "Copy" reads a movie variable and writes it back changed.
class CommandAnswerTest : public RuffleTest {
 protected:
  std::unique_ptr<TFlashPlayerControl> AnsweringControl(std::vector<TCommand>& seen) {
    auto control = Control(seen);
    TFlashPlayerControl* c = control.get();
    control->SetOnFSCommand([this, c, &seen](const std::u16string& command, const std::u16string& args) {
      seen.push_back({command, args});
      if (command == u"hello") c->SetVariable(u"go", u"1");
      if (command == u"GetUserData") c->SetVariable(args, u"jean paul");
      if (command == u"GetUserList") c->AppendToQueue(u"API._sCommand", u"UserList;jean,marie");
      if (command == u"GetTracking") c->AppendToQueue(u"API._sCommand", u"onLoadTrackingCompleteEvent;<t/>");
      if (command == u"Copy") c->SetVariable(u"copied", c->GetVariable(u"go").value_or(u"?") + u"!");
      if (command == u"count") c->AppendToQueue(u"API._sCommand", u"n;" + args);
      if (command == u"Dialog") {
        RunDialog(600);
        c->SetVariable(u"copied", u"after the dialog");
      }
    });
    return control;
  }

  // A modal dialog as the program runs one (events held), answered after ms.
  static void RunDialog(int ms) {
    TEventGate::THold hold;
    GtkWidget* dialog = gtk_dialog_new();
    g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer d) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
          return G_SOURCE_REMOVE;
        },
        dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  static std::vector<std::string> Reads(const std::vector<TCommand>& seen) {
    std::vector<std::string> reads;
    for (const TCommand& c : seen)
      if (c.Command == u"read") reads.push_back(Utf16ToUtf8(c.Args));
    return reads;
  }

  static std::string Seen(const std::vector<TCommand>& seen) {
    std::string text = " seen:";
    for (const TCommand& c : seen)
      text += " " + Utf16ToUtf8(c.Command) + "(" + Utf16ToUtf8(c.Args).substr(0, 40) + ")";
    return text;
  }

  static bool Saw(const std::vector<TCommand>& seen, const std::u16string& command) {
    for (const TCommand& c : seen)
      if (c.Command == command) return true;
    return false;
  }
};

TEST_F(CommandAnswerTest, TheAnswerIsThereOnTheMoviesNextLine) {
  const std::vector<TCommandProbe> probes = {
      {"GetUserData", "sLogin", "sLogin"},
      {"GetUserList", "", "API._sCommand"},
      {"Copy", "", "copied"},  // the command reads the movie while the movie waits
  };
  for (const int version : {6, 7, 8}) {
    const std::string path =
        AddMovie("v" + std::to_string(version) + "/probe.swf", CommandProbeMovie(probes, Version(version)));
    std::vector<TCommand> seen;
    auto control = AnsweringControl(seen);
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"done"); })) << version << Seen(seen);
    EXPECT_EQ(Reads(seen), (std::vector<std::string>{"jean paul", "UserList;jean,marie", "1!"})) << version;
  }
  for (const std::string& line : log_) EXPECT_EQ(line.find("command goes on"), std::string::npos) << line;
}

TEST_F(CommandAnswerTest, FrameOneCommandsAreAnsweredOnTheNextLineInEveryVersion) {
  // A menu's opening: the learners, the tracking and a learner's data, each
  // read on the line after its command, in frame 1 and in init code.
  const std::vector<TCommandProbe> probes = {
      {"GetUserList", "", "API._sCommand"},
      {"GetTracking", "", "API._sCommand"},
      {"GetUserData", "sLogin", "sLogin"},
  };
  for (const int version : {5, 6, 7, 8}) {
    for (const bool init : {false, true}) {
      // Init code runs before the clip API is placed: only the variable can be there.
      const std::vector<TCommandProbe> asked = init ? std::vector<TCommandProbe>{probes[2]} : probes;
      const std::string name = "menu" + std::to_string(version) + (init ? "i" : "") + ".swf";
      const std::string path = AddMovie(name, FrameOneProbeMovie(asked, init, Version(version)));
      std::vector<TCommand> seen;
      auto control = AnsweringControl(seen);
      control->SetMovie(Wide(path));
      ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"done"); })) << name << Seen(seen);
      if (init)
        EXPECT_EQ(Reads(seen), (std::vector<std::string>{"jean paul"})) << name;
      else
        EXPECT_EQ(Reads(seen), (std::vector<std::string>{"UserList;jean,marie",
                                                         "onLoadTrackingCompleteEvent;<t/>", "jean paul"}))
            << name;
      // Nothing of the host is seen from the movie: its frame and its levels are its own.
      EXPECT_EQ(control->GetVariable(u"_currentframe"), u"1") << name;
      EXPECT_EQ(control->GetVariable(u"_level31999"), std::nullopt) << name;
    }
  }
}

TEST_F(CommandAnswerTest, CommandsAreAnsweredWhereverTheMovieKeepsItsCode) {
  const std::string path = AddMovie("places.swf", CommandPlacesMovie());
  std::vector<TCommand> seen;
  auto control = AnsweringControl(seen);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return Reads(seen).size() >= 5; })) << Seen(seen);
  std::vector<std::string> reads = Reads(seen);
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(reads, (std::vector<std::string>{"clip=jean paul", "frame=jean paul", "sprite=jean paul",
                                             "try=jean paul", "with=jean paul"}));
}

TEST_F(CommandAnswerTest, CommandsInEveryKindOfBlockAreAnsweredOnTheNextLine) {
  // WaitForFrame, branches that the hooks stretch past 32 KB, buttons of the
  // first form and, from version 8, placements with filters (PlaceObject3).
  for (const int version : {5, 6, 8}) {
    const std::string path = AddMovie("kinds" + std::to_string(version) + ".swf", HookedPlacesMovie(version));
    std::vector<TCommand> seen;
    auto control = AnsweringControl(seen);
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"placed") && (version < 8 || Reads(seen).size() >= 5); }))
        << version << Seen(seen);
    ClickAt(GTK_WIDGET(dynamic_cast<TRuffleMovieControl&>(*control).View()), Width / 2.0, Height / 2.0);
    ASSERT_TRUE(PumpUntil([&] { return Reads(seen).size() >= (version < 8 ? 5u : 6u); }))
        << version << Seen(seen);
    std::vector<std::string> reads = Reads(seen);
    std::sort(reads.begin(), reads.end());
    std::vector<std::string> expected = {"after=jean paul", "button=jean paul", "far=jean paul",
                                         "far=jean paul", "waited=jean paul"};
    if (version >= 8) expected.push_back("clip3=jean paul");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reads, expected) << version;
    EXPECT_FALSE(Saw(seen, u"never")) << version;
    int ticks = 0;
    for (const TCommand& c : seen) ticks += c.Command == u"tick";
    EXPECT_EQ(ticks, 1400) << version;
    for (const std::string& line : log_) EXPECT_EQ(line.find("answered late"), std::string::npos) << line;
  }
}

TEST_F(CommandAnswerTest, ABlockThatCannotTakeTheHooksIsNamedOnceAndItsCommandsAnsweredLater) {
  // ifFrameLoaded(1) over 100 commands: the hooks would make its skip count
  // pass 255. The frame's other block keeps its hooks.
  TActions waiting;
  for (int i = 0; i < 100; ++i) waiting.FsCommand("tick", "");
  TActions block;
  block.Op(0x8A, std::string("\x00\x00", 2) + static_cast<char>(100)).Append(waiting);
  TActions probe;
  probe.FsCommand("GetUserData", "sLogin").FsCommand("read", [](TActions& e) {
    e.Push("sLogin").GetVariable();
  });
  TSwfMovieBuilder b(6, 200, 150, 30);
  b.DoAction(block);
  b.DoAction(probe.Stop());
  b.ShowFrame();
  const std::string path = AddMovie("waiting.swf", b.Write());
  std::vector<TCommand> seen;
  auto control = AnsweringControl(seen);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"read"); })) << Seen(seen);
  EXPECT_EQ(Reads(seen), (std::vector<std::string>{"jean paul"}));
  int ticks = 0;
  for (const TCommand& c : seen) ticks += c.Command == u"tick";
  EXPECT_EQ(ticks, 100);
  int lines = 0;
  for (const std::string& line : log_) {
    if (line.find("answered late") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(line,
              "movie " + path +
                  ": commands answered late from frame 1 DoAction: a WaitForFrame would skip more than 255 "
                  "actions");
  }
  EXPECT_EQ(lines, 1);
}

TEST_F(CommandAnswerTest, AThousandCommandsInOneFrameAreEachAnsweredOnceAndInOrder) {
  constexpr int kCount = 1000;
  std::string expected;
  for (int i = 0; i < kCount; ++i) expected += ",n;" + std::to_string(i);
  for (const int version : {6, 8}) {
    const std::string path =
        AddMovie("loop" + std::to_string(version) + ".swf", CommandLoopMovie(kCount, Version(version)));
    std::vector<TCommand> seen;
    auto control = AnsweringControl(seen);
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"result"); }, 120000)) << version;
    EXPECT_EQ(Utf16ToUtf8(seen.back().Args), expected) << version;
    int counted = 0;
    for (const TCommand& c : seen) counted += c.Command == u"count";
    EXPECT_EQ(counted, kCount) << version;
  }
}

// Commands the handler only logs ("note", "read", "done") go together after
// the frame or before the next command it runs: each in its place among the
// others, while those it runs still answer on the movie's next line.
TEST_F(CommandAnswerTest, CommandsOnlyLoggedKeepTheirPlaceAmongTheCommandsRunAtOnce) {
  const std::vector<TCommandProbe> probes = {
      {"note", "a", "sLogin"},        {"GetUserData", "sLogin", "sLogin"},
      {"note", "b", "sLogin"},        {"GetUserList", "", "API._sCommand"},
      {"note", "c", "API._sCommand"},
  };
  for (const int version : {6, 7, 8}) {
    const std::string path =
        AddMovie("later" + std::to_string(version) + ".swf", CommandProbeMovie(probes, Version(version)));
    std::vector<TCommand> seen;
    auto control = AnsweringControl(seen);
    control->SetCommandsRunAtOnce({u"hello", u"GetUserData", u"GetUserList", u"Copy"});
    control->SetMovie(Wide(path));
    ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"done"); })) << version << Seen(seen);
    std::string order;
    for (const TCommand& c : seen)
      if (c.Command != u"read")
        order += Utf16ToUtf8(c.Command) + (c.Command == u"note" ? Utf16ToUtf8(c.Args) : "") + " ";
    EXPECT_EQ(order, "hello notea GetUserData noteb GetUserList notec done ") << version;
    const std::vector<std::string> reads = Reads(seen);
    ASSERT_EQ(reads.size(), 5u) << version << Seen(seen);
    EXPECT_EQ(
        std::vector<std::string>(reads.begin() + 1, reads.end()),
        (std::vector<std::string>{"jean paul", "jean paul", "UserList;jean,marie", "UserList;jean,marie"}))
        << version;
  }
}

TEST_F(CommandAnswerTest, ACommandThatOpensADialogLetsTheMovieGoOnAndAnswersLater) {
  TRuffleHostOptions options = HostOptions();
  options.CommandWaitMilliseconds = 200;
  RestartHost(options);
  const std::string path = AddMovie(
      "dialog.swf", CommandProbeMovie({{"Dialog", "", "copied"}, {"GetUserData", "sLogin", "sLogin"}}));
  std::vector<TCommand> seen;
  auto control = AnsweringControl(seen);
  control->SetMovie(Wide(path));
  ASSERT_TRUE(PumpUntil([&] { return Saw(seen, u"done"); })) << Seen(seen);
  // The movie did not wait for the dialog: its next line found nothing yet.
  // Every command was run once, in the movie's order, and the writes made
  // after the dialog reached the movie all the same.
  std::vector<std::u16string> order;
  for (const TCommand& c : seen) order.push_back(c.Command);
  EXPECT_EQ(order,
            (std::vector<std::u16string>{u"hello", u"Dialog", u"read", u"GetUserData", u"read", u"done"}));
  EXPECT_EQ(Reads(seen), (std::vector<std::string>{"undefined", "undefined"}));
  PumpFor(300);
  EXPECT_EQ(control->GetVariable(u"copied"), u"after the dialog");
  EXPECT_EQ(control->GetVariable(u"sLogin"), u"jean paul");
  int lines = 0;
  for (const std::string& line : log_) lines += line.find("command goes on") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace drovane::testing_support
