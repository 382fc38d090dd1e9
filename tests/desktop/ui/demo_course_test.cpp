// The bundled demo course played in the desktop player, driven by clicks at
// the buttons' places.
#include <sys/wait.h>

#include <fstream>

#include "desktop_fixture.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

const std::string kDemoCourse = std::string(DROVANE_BINARY_DIR) + "/demo-course/";

// Centre of a button placed at (x, y) with the given size on the stage.
struct TButton {
  int X, Y, W, H;
};
const TButton kAddLearner{35, 198, 160, 34}, kLogIn{215, 198, 160, 34}, kSco2{35, 374, 340, 36},
    kMyProgress{425, 100, 150, 30}, kCompleted{35, 290, 160, 34}, kHome{605, 334, 160, 34},
    kPrintThisPage{35, 526, 170, 34};

void Click(GtkWidget* view, const TButton& b, bool menu) {
  const TStageMapping m = TStageMapping::For(view, menu);
  ClickAt(view, m.X(b.X + b.W / 2.0), m.Y(b.Y + b.H / 2.0));
}

TEST_F(DesktopTest, TheDemoCoursePlaysEndToEnd) {
  ASSERT_TRUE(FileExists(kDemoCourse + "cdrom/cdrom.swf")) << "the demo course is built with the tree";
  Start(kDemoCourse);
  EXPECT_FALSE(player_->Window().DebugPanelVisible() && !std::getenv("DROVANE_DEBUG"));
  ASSERT_TRUE(PumpUntil([&] { return Form().MenuMovie && Form().MenuMovie->ReadyState() == 4; }));
  PumpFor(300);

  // Log in: the name typed into the menu's field, then the buttons.
  Form().MenuMovie->SetVariable(u"inLogin", u"alice");
  Form().MenuMovie->SetVariable(u"inPassword", u"secret");
  Click(View(), kAddLearner, true);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("AddUser : alice"); }));
  EXPECT_FALSE(LogHas("secret"));
  Click(View(), kLogIn, true);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("LMSInitialize"); }));

  // SCO 2, with its look's background around the stage.
  Click(View(), kSco2, true);
  ASSERT_TRUE(PumpUntil([&] { return Form().PlayerMovie && Form().PlayerMovie->ReadyState() == 4; }));
  ASSERT_TRUE(PumpUntil([&] { return !Form().MenuMovie; }));
  EXPECT_NE(player_->Window().LogText().find("SCO_0002"), std::string::npos);
  PumpFor(500);
  {
    TScreenshot shot(player_->Window().Window());
    shot.Save(std::string(DROVANE_BINARY_DIR) + "/tests/desktop/ui/demo_sco2.png");
    const TStageMapping m = TStageMapping::For(View(), false);
    const std::string look = Utf16ToUtf8(Form().PlayerBGColor);
    ASSERT_EQ(look.size(), 7u);
    const unsigned background = static_cast<unsigned>(std::stoul(look.substr(1), nullptr, 16));
    GtkAllocation at;
    gtk_widget_get_allocation(View(), &at);
    EXPECT_TRUE(Near(shot.At(at.x + 3, at.y + 3), background)) << std::hex << shot.At(at.x + 3, at.y + 3);
    // The "Completed" button's green face.
    const unsigned face = shot.At(at.x + int(m.X(kCompleted.X + 20)), at.y + int(m.Y(kCompleted.Y + 5)));
    EXPECT_TRUE(Near(face, 0x2E8B57, 40)) << std::hex << face;
  }

  Click(View(), kCompleted, false);
  ASSERT_TRUE(PumpUntil([&] { return LogHas("lesson_status;completed"); }));
  Click(View(), kHome, false);
  ASSERT_TRUE(PumpUntil(
      [&] { return Form().MenuMovie && Form().MenuMovie->ReadyState() == 4 && !Form().PlayerMovie; }));

  // The tracking is on disk, and reaches the menu when asked for.
  const std::string tracking =
      SystemPath(WidenAnsi(home_dir_.path() + "/drovane_demo/demo-course/alice/tracking.xml"));
  if (!FileExists(tracking)) std::system(("find '" + home_dir_.path() + "' -type f >&2").c_str());
  ASSERT_TRUE(FileExists(tracking)) << tracking;
  EXPECT_NE(ReadFile(tracking).find("completed"), std::string::npos);
  PumpFor(300);
  Click(View(), kMyProgress, true);
  ASSERT_TRUE(PumpUntil([&] {
    const auto text = Form().MenuMovie->GetVariable(u"progressText");
    return text && text->find(u"onLoadTrackingCompleteEvent") != std::u16string::npos &&
           text->find(u"completed") != std::u16string::npos;
  }));
}

TEST_F(DesktopTest, CapturePageToPdfWritesOnePageOfThePictureAndRemovesTheCaptureFolder) {
  Start(kDemoCourse);
  ASSERT_TRUE(PumpUntil([&] { return Form().MenuMovie && Form().MenuMovie->ReadyState() == 4; }));
  // A click that lands while the menu still lays itself out is tried again.
  for (int attempt = 0; attempt < 3 && !Form().PlayerMovie; ++attempt) {
    PumpFor(300);
    Click(View(), kSco2, true);
    PumpUntil([&] { return Form().PlayerMovie != nullptr; }, 5000);
  }
  ASSERT_TRUE(PumpUntil([&] { return Form().PlayerMovie && Form().PlayerMovie->ReadyState() == 4; }));
  PumpFor(500);

  const std::string pdf = temp_dir_ / "page.pdf";
  bool asked = false;
  player_->SaveDialog().SetHook([&](GtkDialog* dialog) {
    asked = true;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), temp_dir_.path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog),
                                      "page");  // the extension comes from the dialog
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  const TBitmap frame = Form().PlayerMovie->CaptureFrame();
  ASSERT_FALSE(frame.Empty());
  Click(View(), kPrintThisPage, false);
  ASSERT_TRUE(PumpUntil([&] { return FileExists(pdf); }, 30000));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(LogHas("Capture dans : "));
  EXPECT_FALSE(FolderExists(temp_dir_ / "drovane_player1"));

  const std::string info = temp_dir_ / "info.txt", png = temp_dir_ / "page";
  ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + info + "'").c_str()), 0);
  const std::string details = ReadFile(info);
  const auto pages = details.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << details;
  EXPECT_EQ(std::stoi(details.substr(pages + 6)), 1) << details;
  ASSERT_EQ(std::system(("pdftoppm -r 50 -png -singlefile '" + pdf + "' '" + png + "'").c_str()), 0);
  GdkPixbuf* page = gdk_pixbuf_new_from_file((png + ".png").c_str(), nullptr);
  ASSERT_NE(page, nullptr);
  // The page holds the picture: its look colour, as in the frame, somewhere in the upper part.
  const std::string look = Utf16ToUtf8(Form().PlayerBGColor);
  const unsigned background = static_cast<unsigned>(std::stoul(look.substr(1), nullptr, 16));
  EXPECT_TRUE(Near(frame.At(2, 2) & 0xFFFFFF, background));
  int matches = 0;
  const int w = gdk_pixbuf_get_width(page), h = gdk_pixbuf_get_height(page);
  for (int y = 0; y < h / 2; y += 2)
    for (int x = 0; x < w; x += 2) {
      const guchar* p = gdk_pixbuf_get_pixels(page) + y * gdk_pixbuf_get_rowstride(page) +
                        x * gdk_pixbuf_get_n_channels(page);
      matches += Near((unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2], background, 16);
    }
  EXPECT_GT(matches, 200);
  g_object_unref(page);
  std::system(
      ("cp '" + png + ".png' '" + std::string(DROVANE_BINARY_DIR) + "/tests/desktop/ui/capture_page.png'")
          .c_str());
}

TEST(DesktopProgram, AMissingRuntimeStopsThePlayerWithTheFoldersItLookedIn) {
  TempDir bin;
  const std::string exe = bin / "drovane_player";
  ASSERT_EQ(std::system(("cp '" DROVANE_PLAYER_EXE "' '" + exe + "'").c_str()), 0);
  const std::string err = bin / "err.txt";
  const int status = std::system(
      ("env -u DISPLAY -u WAYLAND_DISPLAY '" + exe + "' '" + bin.path() + "' 2> '" + err + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string text = ReadFile(err);
  EXPECT_NE(text.find(bin.path() + "/ruffle/"), std::string::npos) << text;
  EXPECT_NE(text.find("/share/drovane_player/ruffle/"), std::string::npos) << text;
}

TEST(DesktopProgram, ACourseFolderThatHoldsNoCourseEndsWithStatusOneAndSaysWhatIsMissing) {
  TempDir dir;
  WriteFile(dir / "manifest_only/imsmanifest.xml", "<manifest/>");
  WriteFile(dir / "menu_only/cdrom/cdrom.swf", "");
  std::filesystem::create_directories(dir / "empty");
  // A menu that is a link leading out of the course, and one that leads to
  // another file inside it.
  WriteFile(dir / "elsewhere/cdrom.swf", "");
  WriteFile(dir / "menu_outside/imsmanifest.xml", "<manifest/>");
  std::filesystem::create_directories(dir / "menu_outside/cdrom");
  std::filesystem::create_symlink(dir / "elsewhere/cdrom.swf", dir / "menu_outside/cdrom/cdrom.swf");
  WriteFile(dir / "menu_inside/movies/menu.swf", "");
  std::filesystem::create_directories(dir / "menu_inside/cdrom");
  std::filesystem::create_symlink("../movies/menu.swf", dir / "menu_inside/cdrom/cdrom.swf");
  const struct {
    std::string folder;
    bool refused;  // else it is a course: the player goes on (and stops here for want of a display)
    bool outside;  // refused for its menu outside the course
  } cases[] = {{"empty", true, false},
               {"manifest_only", false, false},
               {"menu_only", false, false},
               {"menu_outside", true, true},
               {"menu_inside", false, false}};
  for (const auto& c : cases) {
    const std::string err = dir / "err.txt";
    const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY '" DROVANE_PLAYER_EXE "' '" +
                                    (dir / c.folder) + "' 2> '" + err + "'")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.folder;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.folder;
    const std::string text = ReadFile(err);
    EXPECT_EQ(text.find("holds no course: neither imsmanifest.xml nor cdrom/cdrom.swf is there") !=
                  std::string::npos,
              c.refused && !c.outside)
        << text;
    EXPECT_EQ(
        text.find("cdrom/cdrom.swf leads out of the course folder (to " + (dir / "elsewhere/cdrom.swf") +
                  "): the player plays only the files inside the course") != std::string::npos,
        c.outside)
        << text;
    EXPECT_EQ(text.find("cannot open the display") != std::string::npos, !c.refused) << text;
  }
}

}  // namespace
}  // namespace drovane::testing_support
