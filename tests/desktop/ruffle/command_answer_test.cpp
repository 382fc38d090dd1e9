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
