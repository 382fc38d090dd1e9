// A course maker's and a teacher's tools in the package window, on the real
// "Golf Explained" sample in real WebKitGTK: the API log shown from the window's
// "More" menu with real keys, holding the page's calls with their errors and
// written to its file; the results window on the learner's stored progress,
// and its PDF export through the real save dialog, read back with poppler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/package/api_log.h"
#include "course/package/scorm_package.h"
#include "lib/file_io.h"
#include "programs/drovane_player/desktop_package_player.h"
#include "support/main_loop.h"
#include "support/pdf_words.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

// After gtest: X11 defines None and Status.
#include <gdk/gdkx.h>
#undef Status
#undef None

namespace drovane::testing_support {
namespace {

const std::string kMinimumCalls =
    std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12/";

bool Xdotool(const std::string& args) { return std::system(("timeout 60 xdotool " + args).c_str()) == 0; }

std::string Xid(GtkWidget* window) {
  gdk_display_sync(gdk_display_get_default());
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
}

// Real key presses into a window, once it has the focus.
bool Keys(GtkWidget* window, const std::string& keys) {
  const std::string id = Xid(window);
  return Xdotool("windowfocus --sync " + id) && Xdotool("key --clearmodifiers --delay 80 " + keys);
}

class PackageResultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  void SetUp() override {
    for (const char* name :
         {"HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const std::string value = name == std::string("HOME") ? home_.path() : home_ / name;
      env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
    env_.push_back(std::make_unique<ScopedEnv>("DROVANE_REGISTRY_USER", (home_ / "user.sqlite").c_str()));
    env_.push_back(
        std::make_unique<ScopedEnv>("DROVANE_REGISTRY_MACHINE", (home_ / "machine.sqlite").c_str()));
  }

  void TearDown() override {
    if (player_ && HasFailure()) std::fprintf(stderr, "log:\n%s\n", player_->LogText().c_str());
    player_.reset();
    PumpFor(50);
  }

  // The player on the golf sample, the learner chosen in the chooser as a
  // name typed (the dialog's entry filled, then OK).
  void Start(const std::string& learner) {
    TDesktopPackageOptions options;
    options.PackageFolder = kMinimumCalls;
    options.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    options.Store.TrackPath = Utf8ToUtf16(home_ / "progress");
    player_ = std::make_unique<TDesktopPackagePlayer>(options, ReadScormPackage(kMinimumCalls));
    player_->SetChooserHook([learner, done = std::make_shared<bool>(false)](GtkDialog* dialog) {
      if (*done) return;
      *done = true;
      const std::string id = Xid(GTK_WIDGET(dialog));
      Xdotool("windowfocus --sync " + id);
      Xdotool("key ctrl+a");
      Xdotool("type --delay 20 '" + learner + "'");
      Xdotool("key Return");
    });
    player_->SetMessageHook([](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_OK); });
    ASSERT_TRUE(player_->Start());
  }

  // The page's own calls on window.API, made by a script of the launcher page.
  void PageCalls(const std::string& script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(
        player_->View().View(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
    ASSERT_TRUE(PumpUntil([&] { return done; }, 10000));
  }

  std::size_t Logged(const std::string& function) const {
    std::size_t n = 0;
    for (const TApiLogEntry& entry : player_->ApiLog().Entries())
      n += Utf16ToUtf8(entry.Function) == function;
    return n;
  }

  void Screenshot(GtkWidget* window, const std::string& name) {
    const char* folder = std::getenv("DROVANE_SCREENSHOTS");
    if (!folder) return;
    PumpFor(300);
    GdkWindow* w = gtk_widget_get_window(window);
    if (GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w))) {
      gdk_pixbuf_save(shot, (std::string(folder) + "/" + name).c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  }

  TempDir home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<TDesktopPackagePlayer> player_;
};

TEST_F(PackageResultsTest, TheApiLogAndTheResultsWindowFromTheMoreMenuAndAPdfExport) {
  Start("Ada Lovelace");
  ASSERT_TRUE(PumpUntil([&] { return Logged("LMSInitialize") == 1; }, 20000));
  PageCalls(
      "API.LMSSetValue('cmi.core.score.raw', '85'); API.LMSSetValue('cmi.core.score.max', '100');"
      "API.LMSSetValue('cmi.core.session_time', '00:12:30');"
      "API.LMSSetValue('cmi.objectives.0.id', 'rules'); API.LMSSetValue('cmi.objectives.0.status', 'passed');"
      "API.LMSSetValue('cmi.interactions.0.id', 'q1'); API.LMSSetValue('cmi.interactions.0.type', 'choice');"
      "API.LMSSetValue('cmi.interactions.0.student_response', 'b');"
      "API.LMSSetValue('cmi.interactions.0.result', 'correct');"
      "API.LMSSetValue('cmi.core.lesson_status', 'done'); API.LMSGetLastError();"
      "API.LMSSetValue('cmi.core.lesson_status', 'passed'); API.LMSCommit(''); API.LMSFinish('');");
  // The finish moves on to the next lesson, which initialises as it loads.
  ASSERT_TRUE(PumpUntil([&] { return Logged("LMSInitialize") == 2; }, 20000));
  EXPECT_EQ(player_->ApiLogPanel(), nullptr);  // not shown until asked for

  // Alt+M opens the "More" menu, A its "API log".
  GtkWidget* window = player_->Window().Window();
  ASSERT_TRUE(Keys(window, "alt+m"));
  PumpFor(500);
  ASSERT_TRUE(Xdotool("key a"));
  ASSERT_TRUE(PumpUntil([&] { return player_->ApiLogPanel() != nullptr; }, 5000));
  TApiLogPanel& panel = *player_->ApiLogPanel();
  EXPECT_TRUE(gtk_widget_is_visible(panel.Widget()));
  const std::string refused =
      "[playing_playing_item] LMSSetValue(\"cmi.core.lesson_status\", \"done\") = \"false\" error 405 "
      "(Incorrect data type: cmi.core.lesson_status: the value is not one of passed, completed, failed, "
      "incomplete, "
      "browsed)";
  EXPECT_NE(panel.Text().find(refused), std::string::npos) << panel.Text();
  EXPECT_NE(panel.Text().find("LMSGetLastError() = \"405\" error 405"), std::string::npos) << panel.Text();
  const std::string path = ApiLogPath(player_->Player().Package().Identifier);
  EXPECT_EQ(panel.Header(), "API log, written to " + path);
  EXPECT_EQ(path.rfind(home_ / "XDG_STATE_HOME/drovane_player/api-log/", 0), 0u) << path;
  // Calls after the panel was shown reach both.
  PageCalls("API.LMSGetValue('cmi.core.student_name');");
  ASSERT_TRUE(PumpUntil(
      [&] {
        return panel.Text().find("\"Lovelace, Ada\"") != std::string::npos ||
               panel.Text().find("\"Ada Lovelace\"") != std::string::npos;
      },
      5000))
      << panel.Text();
  const std::string file = ReadFileBytes(path);
  EXPECT_NE(file.find(refused), std::string::npos) << file;
  EXPECT_NE(file.find("LMSGetValue(\"cmi.core.student_name\")"), std::string::npos) << file;
  Screenshot(window, "package_api_log.png");

  // Alt+M, R: the results of the learner playing, from the stored progress.
  ASSERT_TRUE(Keys(window, "alt+m"));
  PumpFor(500);
  ASSERT_TRUE(Xdotool("key r"));
  ASSERT_TRUE(PumpUntil([&] { return player_->Results() != nullptr; }, 5000));
  TResultsWindow& results = *player_->Results();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(results.Window()); }, 5000));
  const std::string rows = results.LessonRows();
  EXPECT_NE(rows.find("How to Play\tpassed\t85 / 100\t0:12:30\t1\t20"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Par\tnot attempted\t\t\t\t20"), std::string::npos)
      << rows;  // visited, nothing saved yet
  EXPECT_NE(rows.find("Playing the Game\t\t\t\t\t\n"), std::string::npos) << rows;  // a heading
  const std::string details = results.DetailRows();
  EXPECT_NE(details.find("objective\trules\tpassed\t"), std::string::npos) << details;
  EXPECT_NE(details.find("interaction\tq1\tcorrect\t\tchoice\tb\t\t\t1"), std::string::npos) << details;
  Screenshot(results.Window(), "package_results.png");

  // Alt+P: "Export PDF...", the name given in the save dialog.
  const std::string pdf = home_ / "ada.pdf";
  // Answered each time it is seen while it stays up, as the player's own tests do.
  bool answered = false;
  player_->SetResultsHook([&](GtkDialog* dialog) {
    if (!GTK_IS_FILE_CHOOSER(dialog)) return;
    answered = true;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), home_.path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "ada.pdf");
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  player_->ShowResults();  // a new window, with the hook
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(player_->Results()->Window()); }, 5000));
  ASSERT_TRUE(Keys(player_->Results()->Window(), "alt+p"));
  ASSERT_TRUE(PumpUntil([&] { return FileExists(pdf); }, 20000));
  EXPECT_TRUE(answered);
  const TPdfText text = ReadPdfText(pdf);
  EXPECT_GE(text.Pages, 1);
  for (const char* word :
       {"Results", "Ada", "How", "passed", "85", "0:12:30", "rules", "q1", "choice", "correct"})
    EXPECT_NE(text.Find(word), nullptr) << word;
  if (const char* folder = std::getenv("DROVANE_SCREENSHOTS"))
    std::system(("pdftoppm -png -r 60 '" + pdf + "' '" + std::string(folder) + "/results_pdf'").c_str());

  // The CSV of every learner, as the button writes it.
  const std::string all_csv = home_ / "all.csv";
  player_->Results()->SetAllLearners(true);
  ASSERT_TRUE(player_->Results()->ExportCsv(Utf8ToUtf16(all_csv)));
  const std::string csv = ReadFileBytes(all_csv);
  EXPECT_NE(
      csv.find("\r\nlesson,Ada Lovelace,playing_playing_item,How to Play,,passed,85,,100,0000:12:30,1,"),
      std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\r\ninteraction,Ada Lovelace,playing_playing_item,How to Play,q1,correct,"),
            std::string::npos)
      << csv;
}

}  // namespace
}  // namespace drovane::testing_support
