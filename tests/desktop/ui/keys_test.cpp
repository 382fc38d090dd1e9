// Keys of the desktop player: pressed on the real keyboard (xdotool, through
// the X server) without a click, right after start and right after a change
// of SCO (onto a fresh page), they reach the shown movie's Key listener.
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "support/test_movies.h"

// After gtest: X11 defines None.
#include <gdk/gdkx.h>

namespace drovane::testing_support {
namespace {

const std::string kDemoCourse = std::string(DROVANE_BINARY_DIR) + "/demo-course/";

bool Xdotool(const std::vector<std::string>& args) {
  std::string command = "xdotool";
  for (const std::string& a : args) command += " '" + a + "'";
  return std::system(command.c_str()) == 0;
}

std::string WindowId(GtkWidget* window) {
  PumpUntil([&] { return gtk_widget_get_mapped(window); }, 5000);
  gdk_display_sync(gdk_display_get_default());
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
}

// The X focus to the window, as a window manager gives it to a window that
// is mapped or that a dialog goes back to.
bool FocusWindow(GtkWidget* window) { return Xdotool({"windowfocus", "--sync", WindowId(window)}); }

class KeysTest : public DesktopTest {
 protected:
  // The demo course with movies that report their keys as menu and SCO 1.
  void StartKeyCourse() {
    ASSERT_TRUE(FileExists(kDemoCourse + "cdrom/cdrom.swf")) << "the demo course is built with the tree";
    std::filesystem::copy(kDemoCourse, course_.path(), std::filesystem::copy_options::recursive);
    TTestMovieOptions stage;
    stage.Width = 800;
    stage.Height = 600;
    WriteFile(course_ / "cdrom/cdrom.swf", KeyListenerMovie(stage));
    WriteFile(course_ / "SCO_0001/player.swf", KeyListenerMovie(stage));
    Start(course_.path() + "/");
    ASSERT_TRUE(FocusWindow(player_->Window().Window()));
    window_ = WindowId(player_->Window().Window());
  }

  // Keys through the X server to the player's window (sent to it, so that
  // other tests' windows on the same display cannot take them).
  bool Press(const std::string& keys) { return Xdotool({"key", "--window", window_, keys}); }
  bool Type(const std::string& text) { return Xdotool({"type", "--window", window_, "--delay", "80", text}); }

  std::string window_;

  TempDir course_;
};

TEST_F(KeysTest, KeysReachTheShownMovieWithoutAClick) {
  StartKeyCourse();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("keys : "); }, 60000));
  ASSERT_TRUE(Press("a"));
  EXPECT_TRUE(PumpUntil([&] { return LogHas("key : 65"); }, 5000)) << "the menu did not hear the key";

  // A message box (a document that cannot be opened) takes the focus; once
  // it is answered the keys go to the movie again.
  player_->Messages().SetHook([this](GtkDialog* dialog) {
    FocusWindow(GTK_WIDGET(dialog));
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  });
  Form().MenuMovieFSCommand(u"OnOpenDocument", u"missing.pdf");
  ASSERT_TRUE(FocusWindow(player_->Window().Window()));
  ASSERT_TRUE(Press("m"));
  EXPECT_TRUE(PumpUntil([&] { return LogHas("key : 77"); }, 5000)) << "the menu lost the keys to the dialog";

  // The lesson starts on the fresh page prepared behind the menu's, which
  // takes the keys from then on.
  ASSERT_TRUE(PumpUntil([&] { return player_->Movies().FreshPageReady(); }, 30000));
  WebKitWebView* menu_page = player_->Movies().MovieView();
  Form().MenuMovieFSCommand(u"GoToSCO", u"1");
  ASSERT_TRUE(PumpUntil([&] { return Form().PlayerMovie && Form().PlayerMovie->ReadyState() == 4; }));
  EXPECT_NE(player_->Movies().MovieView(), menu_page);
  ASSERT_TRUE(PumpUntil([&] { return !Form().MenuMovie; }));
  ASSERT_TRUE(Press("q"));
  EXPECT_TRUE(PumpUntil([&] { return LogHas("key : 81"); }, 5000)) << "the SCO did not hear the key";
}

TEST_F(KeysTest, CtrlWithALetterTypesNothingInATextField) {
  StartKeyCourse();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("keys : "); }, 60000));
  PumpFor(300);
  ASSERT_TRUE(Type("xy"));
  ASSERT_TRUE(PumpUntil([&] { return LogHas("entry : xy"); }, 5000));
  ASSERT_TRUE(Press("ctrl+b"));
  ASSERT_TRUE(Type("z"));
  ASSERT_TRUE(PumpUntil(
      [&] { return LogHas("entry : xy") && (LogHas("entry : xyz") || LogHas("entry : xyb")); }, 5000));
  PumpFor(200);
  EXPECT_TRUE(LogHas("entry : xyz"));
  EXPECT_FALSE(LogHas("entry : xyb"));
  EXPECT_TRUE(LogHas("key : 17")) << "the Key listener hears Ctrl";
}

}  // namespace
}  // namespace drovane::testing_support
