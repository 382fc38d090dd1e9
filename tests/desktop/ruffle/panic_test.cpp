// A movie that makes the runtime panic costs that movie only: the next movie
// of the movie area plays on a fresh page. A movie whose start fails starts
// once more on a fresh page before the failure shows.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

TEST_F(RuffleTest, AfterARuntimePanicTheNextMoviePlaysOnAFreshPage) {
  const std::string menu_movie = AddMovie("cdrom/cdrom.swf", FsCommandSenderMovie({{"menu", "shown"}}));
  const std::string lesson = AddMovie("SCO_0001/player.swf", PanicMovie());
  std::vector<TCommand> menu_commands, lesson_commands;
  {
    auto menu = Control(menu_commands);
    menu->SetMovie(Wide(menu_movie));
    ASSERT_TRUE(PumpUntil([&] { return !menu_commands.empty(); }));
    menu->SetVisible(false);
    auto sco = Control(lesson_commands);
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(sco.get());
    ASSERT_NE(ruffle, nullptr);
    sco->SetMovie(Wide(lesson));
    ASSERT_TRUE(PumpUntil([&] { return ruffle->Panicked(); }, 30000));
  }
  // "Home": the menu again, on a new control, as the form makes it.
  menu_commands.clear();
  auto menu = Control(menu_commands);
  menu->SetMovie(Wide(menu_movie));
  ASSERT_TRUE(PumpUntil([&] { return !menu_commands.empty(); }, 30000));
  EXPECT_EQ(menu_commands[0].Args, u"shown");
  EXPECT_EQ(menu->ReadyState(), 4);
  EXPECT_FALSE(dynamic_cast<TRuffleMovieControl*>(menu.get())->Panicked());
}

// The runtime of the test's page fails every start (a load that rejects,
// with a console line); a fresh page has the real runtime again.
const char* const kBreakThisPage =
    "(() => { const api = Object.getPrototypeOf(document.querySelector('.movie').ruffle());"
    " api.load = function () { console.error('forced start failure'); return Promise.reject(new "
    "Error('forced')); }; return 'broken'; })()";

TEST_F(RuffleTest, AStartThatFailsIsTriedOnceMoreOnAFreshPageAndItsConsoleIsKept) {
  TempDir data;
  TRuffleHostOptions options = HostOptions();
  options.DataFolder = data.path();
  RestartHost(options);
  const std::string menu_movie = AddMovie("cdrom/cdrom.swf", FsCommandSenderMovie({{"menu", "shown"}}));
  std::vector<TCommand> commands;
  auto menu = Control(commands);
  auto* ruffle = dynamic_cast<TRuffleMovieControl*>(menu.get());
  ASSERT_NE(ruffle, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ruffle->EvaluatePageScript(kBreakThisPage) == "broken"; }));
  menu->SetMovie(Wide(menu_movie));
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }, 30000));
  EXPECT_EQ(commands[0].Args, u"shown");
  EXPECT_EQ(menu->ReadyState(), 4);
  EXPECT_EQ(ruffle->Renderer(), "webgl") << "the second start is on a fresh page, not on another renderer";
  const auto count = [&](const std::string& what) {
    return std::count_if(log_.begin(), log_.end(),
                         [&](const std::string& line) { return line.find(what) != std::string::npos; });
  };
  EXPECT_EQ(count("it starts once more on a fresh page"), 1);
  EXPECT_EQ(count("page console: error: forced start failure"), 1);
  std::ifstream kept(data / "failed-start.log");
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_NE(text.str().find("forced start failure"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Flash runtime failed (webgl renderer): Error: forced"), std::string::npos)
      << text.str();
}

// The runtime of the test's page exhausts its stack in WebAssembly while a
// movie starts, out of one of its callbacks, as the runtime's own code
// rarely does at a start: no panic, no failed load, a runtime locked for
// good. The host hears of it and starts the movie again on a fresh page.
TEST_F(RuffleTest, AStackExhaustedInTheRuntimeWhileAMovieStartsStartsItOnceMoreOnAFreshPage) {
  const std::string menu_movie = AddMovie("cdrom/cdrom.swf", FsCommandSenderMovie({{"menu", "shown"}}));
  std::vector<TCommand> commands;
  auto menu = Control(commands);
  auto* ruffle = dynamic_cast<TRuffleMovieControl*>(menu.get());
  ASSERT_NE(ruffle, nullptr);
  // (module (func $f (call $f)) (export "f" (func $f)))
  const char* const overflow =
      "(() => { const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 7, "
      "5,"
      " 1, 1, 102, 0, 0, 10, 6, 1, 4, 0, 16, 0, 11]);"
      " const recurse = new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports.f;"
      " const api = Object.getPrototypeOf(document.querySelector('.movie').ruffle());"
      " api.load = function () { setTimeout(recurse, 50); return new Promise(() => {}); };"
      " return 'broken'; })()";
  ASSERT_TRUE(PumpUntil([&] { return ruffle->EvaluatePageScript(overflow) == "broken"; }));
  menu->SetMovie(Wide(menu_movie));
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }, 30000));
  EXPECT_EQ(commands[0].Args, u"shown");
  const auto failed = std::find_if(log_.begin(), log_.end(), [](const std::string& line) {
    return line.find("Flash runtime failed (webgl renderer): RangeError") == 0;
  });
  EXPECT_NE(failed, log_.end());
  EXPECT_EQ(std::count(log_.begin(), log_.end(),
                       "Flash runtime: the movie did not start; it starts once more on a fresh page"),
            1);
}

TEST_F(RuffleTest, AStartThatFailsAgainOnTheFreshPageIsTriedNoMore) {
  const std::string menu_movie = AddMovie("cdrom/cdrom.swf", FsCommandSenderMovie({{"menu", "shown"}}));
  std::vector<TCommand> commands;
  auto menu = Control(commands);
  auto* ruffle = dynamic_cast<TRuffleMovieControl*>(menu.get());
  ASSERT_NE(ruffle, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ruffle->EvaluatePageScript(kBreakThisPage) == "broken"; }));
  // Every page loaded from now on breaks as well.
  const std::string every_page =
      std::string("(() => { const api = Object.getPrototypeOf(") +
      "window.RufflePlayer.newest().createPlayer().ruffle());" +
      " api.load = function () { return Promise.reject(new Error('forced')); }; })()";
  WebKitUserScript* script =
      webkit_user_script_new(every_page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(ruffle->View()), script);
  webkit_user_script_unref(script);
  menu->SetMovie(Wide(menu_movie));
  const auto count = [&](const std::string& what) {
    return std::count_if(log_.begin(), log_.end(),
                         [&](const std::string& line) { return line.find(what) == 0; });
  };
  // Failed on the page, on the fresh page, then on the other renderer: no more.
  ASSERT_TRUE(PumpUntil([&] { return count("Flash runtime failed (canvas renderer)") >= 1; }, 30000));
  PumpFor(1500);
  EXPECT_EQ(count("Flash runtime failed (webgl renderer)"), 2);
  EXPECT_EQ(count("Flash runtime failed (canvas renderer)"), 1);
  EXPECT_EQ(count("Flash runtime: the movie did not start; it starts once more on a fresh page"), 1);
  EXPECT_TRUE(commands.empty());
}

}  // namespace
}  // namespace drovane::testing_support
