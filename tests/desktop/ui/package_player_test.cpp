// Standard packages in the desktop player, with the real "Golf Explained"
// samples in real WebKitGTK: the SCOs chosen in the outline with real clicks
// make their own calls (LMSInitialize on load, LMSFinish as they go), the
// outline and the store say completed, also for a second player after a
// restart; a quiz's parameters reach its page; drovane_player plays a zipped
// copy and refuses a zip that leaves its folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "course/package/scorm_package.h"
#include "lib/file_io.h"
#include "programs/drovane_player/desktop_package_player.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"
#include "support/xdotool.h"
#include "support/zip_writer.h"
#include "system/codepage/codepage.h"

// After gtest: X11 defines None and Status.
#include <gdk/gdkx.h>
#undef Status
#undef None

namespace drovane::testing_support {
namespace {

// Sample packages are played in a real player window, with the pointer and keyboard driven through
// xdotool, and the results are read from the call log, the outline and the stored progress.
// PackagePlayerTest gives each test a home folder and registries of its own; its Start builds a
// player over a store in that folder, so a second Start in the same test acts as a restart. Most
// waits count LMSInitialize calls, which shows that the chosen page has really loaded and run. The
// last test starts the program itself on zip files and reads its error output.
const std::string kPackages = std::string(DROVANE_FIXTURES) + "/scorm12-packages/";
const std::string kMinimumCalls = kPackages + "RuntimeMinimumCalls_SCORM12/";
const std::string kSingleSco = kPackages + "ContentPackagingSingleSCO_SCORM12/";

// The chooser answered as the learner would: a name typed, or one of the list.
TDialogHook TypeLearner(const std::string& name) {
  // The flag is shared, so every copy of the hook knows that the chooser has been answered and a
  // later call does nothing.
  return [name, done = std::make_shared<bool>(false)](GtkDialog* dialog) {
    if (*done) return;
    *done = true;
    // The X server must have handled the requests for the dialog's window before xdotool, a
    // separate client, can address it.
    gdk_display_sync(gdk_display_get_default());
    const std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog))));
    Xdotool("windowfocus --sync " + id);
    // Selecting everything first makes the typed name replace whatever the field already holds.
    Xdotool("key --window " + id + " ctrl+a");
    // The name stands in single quotes on a shell command line, so it must not contain one itself.
    Xdotool("type --window " + id + " --delay 20 '" + name + "'");
    Xdotool("key --window " + id + " Return");
  };
}

// The environment is set in SetUp before any player exists, and Start may be called several times
// in one test. Tests reach the player through player_, which is null until then.
class PackagePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  void SetUp() override {
    home_ = std::make_unique<ScopedEnv>("HOME", home_dir_.path().c_str());
    registry_ = std::make_unique<ScopedEnv>("DROVANE_REGISTRY_USER", (home_dir_ / "registry.sqlite").c_str());
    machine_registry_ = std::make_unique<ScopedEnv>("DROVANE_REGISTRY_MACHINE",
                                                    (home_dir_ / "machine-registry.sqlite").c_str());
  }

  void TearDown() override {
    // The log is printed only for a failed test, and before the player that owns it is dropped.
    if (player_ && HasFailure()) std::fprintf(stderr, "log:\n%s\n", player_->LogText().c_str());
    player_.reset();
    PumpFor(50);
  }

  // A player on the package as a learner; false when it did not start.
  bool Start(const std::string& folder, const std::string& learner) {
    // The previous player goes first, so two players never hold the same store at once. Its log
    // goes with it, and Calls counts from zero again.
    player_.reset();
    closed_ = false;
    TDesktopPackageOptions options;
    options.PackageFolder = folder;
    options.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    options.Debug = std::getenv("DROVANE_DEBUG") != nullptr;
    // The folder stays the same for the whole test, which is what lets a second Start find the
    // first one's progress.
    options.Store.TrackPath = Utf8ToUtf16(home_dir_ / "progress");
    TScormPackage package = ReadScormPackage(folder);
    player_ = std::make_unique<TDesktopPackagePlayer>(options, std::move(package));
    // The hooks are set before Start because the learner is asked for while it runs; without an
    // answer the test would hang there.
    player_->SetChooserHook(TypeLearner(learner));
    // Message boxes are simply confirmed. A test that wants to read them sets a hook of its own
    // after Start.
    player_->SetMessageHook([](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_OK); });
    player_->SetOnClosed([this] { closed_ = true; });
    return player_->Start();
  }

  // Counts the places in the current player's log where the text begins with the given name. A
  // shorter name also matches longer ones: "LMSSet" would count the LMSSetValue calls.
  int Calls(const std::string& function) const {
    int n = 0;
    const std::string& log = player_->LogText();
    for (std::size_t at = log.find("call: " + function); at != std::string::npos;
         at = log.find("call: " + function, at + 1))
      ++n;
    return n;
  }

  // A real click of the pointer on an outline entry.
  bool ClickEntry(int entry) {
    // Returns false when the entry has no row or xdotool fails. The click itself is handled only
    // once the main loop runs again, so callers follow it with PumpUntil.
    GtkTreeView* tree = GTK_TREE_VIEW(player_->Window().Tree());
    GtkTreePath* path = player_->Window().PathOf(entry);
    if (!path) return false;
    gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
    // The scroll takes effect in the main loop; read earlier, the cell's area could still be the
    // old one.
    PumpFor(100);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(tree, path, gtk_tree_view_get_column(tree, 0), &cell);
    gtk_tree_path_free(path);
    int x = 0, y = 0;
    // The cell's area is relative to the tree's inner window, below any header, so it is converted
    // to widget coordinates and then moved by the window's place on the screen. A cell at (20, 44)
    // of 100 by 24 has its middle at (70, 56); with no header or scrolling and a window at (300,
    // 200), the pointer goes to (370, 256).
    gtk_tree_view_convert_bin_window_to_widget_coords(tree, cell.x + cell.width / 2, cell.y + cell.height / 2,
                                                      &x, &y);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(tree)), &ox, &oy);
    gdk_display_sync(gdk_display_get_default());
    return Xdotool("mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1");
  }

  // Gives the entry's index in the outline, or -1 for an unknown identifier; StatusOf turns that
  // into an empty status.
  int EntryOf(const std::u16string& identifier) const {
    const auto& entries = player_->Player().Outline().Entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].Identifier == identifier) return static_cast<int>(i);
    return -1;
  }

  std::u16string StatusOf(const std::u16string& identifier) const {
    const int entry = EntryOf(identifier);
    return entry < 0 ? u"" : player_->Player().Outline().Entries[static_cast<std::size_t>(entry)].Status;
  }

  // Reads the visible text of the page inside the player's own page, by a script that looks into
  // the frame with the id "content". WebKit answers through a callback, so the main loop is run
  // until the reply is marked done. The result is empty when the script fails or no answer comes
  // within 5 seconds.
  std::optional<std::string> ContentText() {
    const std::string script = "document.getElementById('content').contentDocument.body.innerText";
    struct TReply {
      bool Done = false;
      std::optional<std::string> Text;
    } reply;
    webkit_web_view_evaluate_javascript(
        player_->View().View(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<TReply*>(data);
          // A failed script gives no value. Done is set all the same, so the wait ends at once and
          // Text stays empty.
          if (JSCValue* value =
                  webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            char* text = jsc_value_to_string(value);
            // The text is copied into the reply because the returned string belongs to the caller
            // and is freed on the next line.
            r->Text = text;
            g_free(text);
            g_object_unref(value);
          }
          r->Done = true;
        },
        &reply);
    PumpUntil([&] { return reply.Done; }, 5000);
    return reply.Text;
  }

  void Screenshot(const std::string& name) {
    // Pictures are taken only when DROVANE_SCREENSHOTS names a folder; no check depends on them.
    const char* folder = std::getenv("DROVANE_SCREENSHOTS");
    if (!folder) return;
    // Gives the window time to paint its latest state before it is copied.
    PumpFor(300);
    GdkWindow* w = gtk_widget_get_window(player_->Window().Window());
    if (GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w))) {
      gdk_pixbuf_save(shot, (std::string(folder) + "/" + name).c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  }

  // A real click of the pointer on a widget of the window (a button).
  bool ClickWidget(GtkWidget* widget) {
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    int x = 0, y = 0;
    // The widget's middle is expressed in its toplevel's coordinates first, since the origin taken
    // below is that of the toplevel's window.
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), area.width / 2, area.height / 2,
                                     &x, &y);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &ox, &oy);
    gdk_display_sync(gdk_display_get_default());
    return Xdotool("mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1");
  }

  // Declared first and therefore destroyed last, after the player and the environment settings
  // that point into this folder.
  TempDir home_dir_;
  std::unique_ptr<ScopedEnv> home_, registry_, machine_registry_;
  std::unique_ptr<TDesktopPackagePlayer> player_;
  bool closed_ = false;
};

// Visits every SCO by clicks, leaves with Exit and starts again as the same learner. The counts of
// calls are exact, so a page that initialises twice or leaves without finishing is noticed.
TEST_F(PackagePlayerTest, EveryMinimumCallsScoChosenInTheOutlineIsCompletedAndStaysCompletedAfterARestart) {
  ASSERT_TRUE(Start(kMinimumCalls, "Ada Lovelace"));
  // The first SCO is launched at the start and initialises on load.
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 1; }, 20000));
  EXPECT_TRUE(PumpUntil(
      [&] { return player_->View().ContentAddress() == player_->View().Root() + "Playing/Playing.html"; },
      5000))
      << player_->View().ContentAddress();
  Screenshot("package_player.png");

  // The learner clicks "Par": the page of "How to Play" finishes as it goes.
  ASSERT_TRUE(ClickEntry(EntryOf(u"playing_par_item")));
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 2; }, 20000));
  // The only finish so far is that of the first page, made as the click on "Par" replaced it.
  EXPECT_EQ(Calls("LMSFinish"), 1);
  EXPECT_EQ(StatusOf(u"playing_playing_item"), u"completed");
  EXPECT_EQ(player_->Window().ShownStatus(EntryOf(u"playing_playing_item")), "\u2713 completed");
  EXPECT_TRUE(PumpUntil(
      [&] { return player_->View().ContentAddress() == player_->View().Root() + "Playing/Par.html"; }, 5000))
      << player_->View().ContentAddress();

  // The quiz's parameters reach its page, whose script reads its questions by them.
  ASSERT_TRUE(ClickEntry(EntryOf(u"playing_quiz_item")));
  // The quiz is the third page opened. Its address must keep the query from the package, because
  // the page picks its questions by it.
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 3; }, 20000));
  EXPECT_TRUE(PumpUntil(
      [&] {
        return player_->View().ContentAddress() ==
               player_->View().Root() + "shared/assessmenttemplate.html?questions=Playing";
      },
      5000))
      << player_->View().ContentAddress();
  const auto text = ContentText();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("par"), std::string::npos) << "the Playing questions are on the page: " << *text;
  // "Par" counts as completed only now, since its page finished when the quiz took its place.
  EXPECT_EQ(StatusOf(u"playing_par_item"), u"completed");

  // Every other SCO in turn, each chosen with a click; the quiz stays for the end.
  std::vector<std::u16string> scos;
  // Entries that are not SCOs, such as headings, are left out: they have no page that would call
  // LMSInitialize.
  for (const TOutlineEntry& entry : player_->Player().Outline().Entries)
    if (entry.Sco) scos.push_back(entry.Identifier);
  ASSERT_EQ(scos.size(), 18u);
  for (const std::u16string& sco : scos) {
    if (sco == u"playing_playing_item" || sco == u"playing_par_item" || sco == u"playing_quiz_item") continue;
    // Waiting for exactly one more call keeps the visits apart; the next click comes only after
    // the chosen page has started.
    const int before = Calls("LMSInitialize");
    ASSERT_TRUE(ClickEntry(EntryOf(sco)));
    ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == before + 1; }, 20000)) << Utf16ToUtf8(sco);
  }
  ASSERT_TRUE(ClickEntry(EntryOf(u"playing_quiz_item")));
  // Three pages were opened at first and fifteen in the loop, which makes 18; the quiz opened
  // again is the nineteenth.
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 19; }, 20000));

  // Exit: the quiz's page finishes as it goes, and the player closes.
  gtk_button_clicked(GTK_BUTTON(player_->Window().ExitButton()));
  ASSERT_TRUE(PumpUntil([&] { return closed_; }, 10000));
  // Equal to the number of LMSInitialize calls, so every page opened has also finished, the last
  // one through Exit.
  EXPECT_EQ(Calls("LMSFinish"), 19);

  // A restart: the same learner, chosen from the list, finds the two SCOs completed.
  ASSERT_TRUE(Start(kMinimumCalls, "Ada Lovelace"));
  ASSERT_TRUE(PumpUntil([&] { return !player_->Player().Outline().Entries.empty(); }, 10000));
  // All eighteen are checked both in the outline's data and in the text shown, so a status that is
  // stored but not displayed fails as well.
  for (const std::u16string& sco : scos) {
    EXPECT_EQ(StatusOf(sco), u"completed") << Utf16ToUtf8(sco);
    EXPECT_EQ(player_->Window().ShownStatus(EntryOf(sco)), "\u2713 completed") << Utf16ToUtf8(sco);
  }
  Screenshot("package_player_restart.png");
  EXPECT_EQ(Utf16ToUtf8(player_->Player().Learner()), "Ada Lovelace");
  // The quiz's finish as the learner left did not move on: the visit resumes at the quiz.
  EXPECT_EQ(player_->Player().Outline().Current, EntryOf(u"playing_quiz_item"));
}

TEST_F(PackagePlayerTest, TheSingleScoPackageShowsItsFirstPage) {
  ASSERT_TRUE(Start(kSingleSco, "Grace Hopper"));
  // This page makes no API calls, so the wait is for the content's load and not for an
  // LMSInitialize.
  ASSERT_TRUE(PumpUntil([&] { return player_->View().ContentLoads() == 1; }, 20000));
  EXPECT_EQ(player_->View().ContentAddress(), player_->View().Root() + "shared/launchpage.html");
  const auto text = ContentText();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Not implemented yet"), std::string::npos) << *text;
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(player_->Window().Window())),
               "Golf Explained - CP Single SCO \u2014 Grace Hopper");
  EXPECT_EQ(player_->Window().ShownStatus(0), "\u25CB not attempted") << "the page never calls the API";
}

// A lesson done opens in review; "New attempt" starts it afresh; the
// attempts show in the outline.
TEST_F(PackagePlayerTest, ADoneLessonOpensInReviewAndANewAttemptStartsAfresh) {
  ASSERT_TRUE(Start(kMinimumCalls, "Ada Lovelace"));
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 1; }, 20000));
  // The button is off while the lesson is in its first, unfinished attempt; it comes on below once
  // a completed lesson is opened.
  EXPECT_FALSE(gtk_widget_get_sensitive(player_->Window().NewAttemptButton()));
  ASSERT_TRUE(ClickEntry(EntryOf(u"playing_par_item")));  // How to Play finishes as its page goes
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 2; }, 20000));
  ASSERT_EQ(StatusOf(u"playing_playing_item"), u"completed");

  // Going back to the completed lesson is the third page load, and it is this reopening that
  // brings review mode.
  ASSERT_TRUE(ClickEntry(EntryOf(u"playing_playing_item")));
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 3; }, 20000));
  EXPECT_EQ(player_->Player().Outline().Mode, u"review");
  EXPECT_TRUE(gtk_widget_get_visible(player_->Window().ModeLabel()));
  EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(player_->Window().ModeLabel()))).find("Review"),
            std::string::npos);
  EXPECT_TRUE(gtk_widget_get_sensitive(player_->Window().NewAttemptButton()));
  Screenshot("package_review.png");

  ASSERT_TRUE(ClickWidget(player_->Window().NewAttemptButton()));
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 4; }, 20000));
  EXPECT_EQ(player_->Player().Outline().Mode, u"normal");
  EXPECT_FALSE(gtk_widget_get_visible(player_->Window().ModeLabel()));
  // The new attempt takes the status back to incomplete, but the count of attempts is kept and
  // shown beside it.
  EXPECT_EQ(player_->Window().ShownStatus(EntryOf(u"playing_playing_item")),
            "\u25D0 incomplete \u00b7 2 attempts");
  // Browsing, from the check box.
  ASSERT_TRUE(ClickWidget(player_->Window().BrowseCheck()));
  // The check box has to have reached the player's state before the next lesson is chosen, since
  // that lesson's mode is expected to follow it.
  ASSERT_TRUE(PumpUntil([&] { return player_->Player().Outline().Browse; }, 5000));
  ASSERT_TRUE(ClickEntry(EntryOf(u"etiquette_course_item")));
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSInitialize") == 5; }, 20000));
  EXPECT_EQ(player_->Player().Outline().Mode, u"browse");
  Screenshot("package_browse.png");
  gtk_button_clicked(GTK_BUTTON(player_->Window().ExitButton()));
  ASSERT_TRUE(PumpUntil([&] { return closed_; }, 10000));
  // The next visit: the new attempt finished as its page went, the browsed lesson is marked so.
  ASSERT_TRUE(Start(kMinimumCalls, "Ada Lovelace"));
  ASSERT_TRUE(PumpUntil([&] { return !player_->Player().Outline().Entries.empty(); }, 10000));
  // A browsed lesson keeps a status of its own and is not turned into a completed one, although
  // its page finished in the same way as the others.
  EXPECT_EQ(StatusOf(u"etiquette_course_item"), u"browsed");
  EXPECT_EQ(player_->Window().ShownStatus(EntryOf(u"playing_playing_item")),
            "\u2713 completed \u00b7 2 attempts");
  Screenshot("package_attempts.png");
}

// After a suspend the content pane says what happened; a lesson kept closed
// by a prerequisite says which one, in a box titled with the package's title.
TEST_F(PackagePlayerTest, TheContentPaneAndTheMessagesSayWhatHappened) {
  // The package is written by hand: two SCOs, where Lesson B names Lesson A as its prerequisite.
  // Neither page reports A as completed, so B has to stay closed.
  const std::string folder = home_dir_ / "pkg/";
  WriteFile(folder + "imsmanifest.xml",
            "<?xml version=\"1.0\"?>\n<manifest identifier=\"suspends\" "
            "xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\"><organizations default=\"o\">"
            "<organization identifier=\"o\"><title>Suspending course</title>"
            "<item identifier=\"a\" identifierref=\"ra\"><title>Lesson A</title></item>"
            "<item identifier=\"b\" identifierref=\"rb\"><title>Lesson B</title>"
            "<adlcp:prerequisites type=\"aicc_script\">a</adlcp:prerequisites></item>"
            "</organization></organizations><resources>"
            "<resource identifier=\"ra\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"a.html\"/>"
            "<resource identifier=\"rb\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"b.html\"/>"
            "</resources></manifest>");
  // The page initialises on load and 200 ms later sets its exit to suspend and finishes by itself,
  // without any click. It never sets a status, which leaves the lesson incomplete.
  WriteFile(
      folder + "a.html",
      "<html><body><script>var api = parent.API; api.LMSInitialize('');"
      "setTimeout(function () { api.LMSSetValue('cmi.core.exit', 'suspend'); api.LMSFinish(''); }, 200);"
      "</script>A</body></html>");
  WriteFile(folder + "b.html", "<html><body>B</body></html>");
  ASSERT_TRUE(Start(folder, "Ada Lovelace"));
  std::vector<std::string> boxes;
  // Takes the place of the hook set in Start and records each box as "title: text" before
  // confirming it.
  player_->SetMessageHook([&](GtkDialog* dialog) {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    std::string text =
        children && GTK_IS_LABEL(children->data) ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
    // Only the list is freed; the widgets in it still belong to the dialog.
    g_list_free(children);
    boxes.push_back(std::string(gtk_window_get_title(GTK_WINDOW(dialog))) + ": " + text);
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  });
  ASSERT_TRUE(PumpUntil([&] { return Calls("LMSFinish") == 1; }, 20000));
  // The notice is awaited separately because it may appear later than the log line of the finish.
  ASSERT_TRUE(PumpUntil([&] { return !player_->ShownNotice().empty(); }, 10000));
  EXPECT_EQ(
      player_->ShownNotice(),
      "\"Lesson A\" is suspended: open it in the outline to go on where you left it, choose another lesson, "
      "or press Exit.");
  EXPECT_EQ(StatusOf(u"a"), u"incomplete");
  Screenshot("package_suspended.png");
  ASSERT_TRUE(ClickEntry(EntryOf(u"b")));
  ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 10000));
  // The whole list is compared, so a second box for the same click would fail the test too.
  EXPECT_EQ(boxes, std::vector<std::string>{"Suspending course: \"Lesson B\" cannot be started yet: it needs "
                                            "\"Lesson A\" to be passed or completed first."});
  // Opening A again shows it in place of the notice.
  ASSERT_TRUE(ClickEntry(EntryOf(u"a")));
  // An empty notice means that the lesson's page has taken the pane back.
  ASSERT_TRUE(PumpUntil([&] { return player_->ShownNotice().empty(); }, 10000));
}

// drovane_player as the learner starts it, on a zip.
int RunPlayer(const std::vector<std::string>& args, const std::function<void()>& while_running,
              std::string* err) {
  // A player that hangs is ended after 120 seconds, so the test fails by its status and does not
  // block.
  std::string command = "timeout 120 " + std::string(DROVANE_PLAYER_EXE);
  for (const std::string& a : args) command += " '" + a + "'";
  // HOME is the test's own folder here, so this is the same file that the test reads while the
  // player still runs.
  command += " 2>" + std::string(std::getenv("HOME")) + "/stderr.txt";
  // popen returns while the program is still running, which lets while_running operate its window;
  // pclose below then waits for the end.
  FILE* process = ::popen(command.c_str(), "r");
  if (!process) return -1;
  if (while_running) while_running();
  const int status = ::pclose(process);
  if (err) *err = ReadFile(std::string(std::getenv("HOME")) + "/stderr.txt");
  // A child ended by a signal gives -1, which matches no status the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Entry names are relative to the folder, so imsmanifest.xml lands at the top of the zip.
// Directories get no entries of their own, and an empty one is therefore lost.
std::string ZipOfFolder(const std::string& folder) {
  TZipBuilder zip;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    zip.Add({std::filesystem::relative(entry.path(), folder).string(), ReadFile(entry.path().string())});
  }
  return zip.Finish();
}

// Three runs of the real program: a packed sample played to the end, a zip with an entry outside
// its folder, and a zip without a manifest. The environment set here is inherited by each child.
TEST_F(PackagePlayerTest, DrovanePlayerPlaysAZippedCopyAndRefusesAZipThatLeavesItsFolder) {
  const ScopedEnv cache("XDG_CACHE_HOME", (home_dir_ / "cache").c_str());
  const ScopedEnv config("XDG_CONFIG_HOME", (home_dir_ / "config").c_str());
  const std::string zip = home_dir_ / "golf minimum calls.zip";
  WriteFile(zip, ZipOfFolder(kMinimumCalls));
  const ScopedEnv debug("DROVANE_DEBUG", "1");
  const std::string log = home_dir_ / "stderr.txt";
  std::string err;
  const int status = RunPlayer(
      {zip},
      [&] {
        // The learner types a name, waits for the first SCO's first call and leaves with Alt+X.
        ASSERT_TRUE(Xdotool(
            "search --sync --name 'Choose the learner' windowfocus --sync type --delay 20 'Ada Lovelace'"));
        ASSERT_TRUE(Xdotool("search --name 'Choose the learner' key Return"));
        ASSERT_TRUE(
            PumpUntil([&] { return ReadFile(log).find("call: LMSInitialize") != std::string::npos; }, 30000));
        ASSERT_TRUE(Xdotool("search --sync --name 'Minimum Run-time Calls' windowfocus --sync key alt+x"));
      },
      &err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("call: LMSFinish"), std::string::npos) << err;
  // The store's folder is named after the manifest's identifier and a digest of the package. The
  // digest is taken here from the unpacked original, so the zipped copy has to yield the same one.
  const std::string progress = home_dir_ / ("drovane_player/com.scorm.golfsamples.runtime.minimumcalls.12-" +
                                            Utf16ToUtf8(PackageDigest(ReadScormPackage(kMinimumCalls))) +
                                            "/Ada Lovelace/progress.xml");
  const std::string kept = ReadFile(progress);
  EXPECT_NE(kept.find("<item id=\"playing_playing_item\" sessions=\"1\""), std::string::npos) << kept;
  EXPECT_NE(kept.find("text=\"completed\""), std::string::npos) << kept;

  // A zip with an entry that climbs out of its folder: refused, said, status 1.
  TZipBuilder bad;
  // The manifest is a real one, so the refusal must be due to the second entry and not to a
  // missing course.
  bad.Add({"imsmanifest.xml", ReadFile(kMinimumCalls + "imsmanifest.xml")});
  bad.Add({"../outside.html", "<p>outside</p>"});
  const std::string bad_zip = home_dir_ / "bad.zip";
  WriteFile(bad_zip, bad.Finish());
  const ScopedEnv no_display("DISPLAY", nullptr);
  // No while_running is passed: the program has to end by itself, with nobody there to answer a
  // dialog.
  EXPECT_EQ(RunPlayer({bad_zip}, nullptr, &err), 1);
  EXPECT_NE(err.find("bad.zip"), std::string::npos) << err;
  EXPECT_NE(err.find(".."), std::string::npos) << err;
  // Besides the message, nothing of the climbing entry may have been written next to the zip.
  EXPECT_FALSE(std::filesystem::exists(home_dir_ / "outside.html"));

  // A zip without a manifest is no course: said, status 1, no window.
  TZipBuilder pages;
  pages.Add({"index.html", "<p>a page</p>"});
  const std::string pages_zip = home_dir_ / "pages.zip";
  WriteFile(pages_zip, pages.Finish());
  EXPECT_EQ(RunPlayer({pages_zip}, nullptr, &err), 1);
  EXPECT_NE(err.find("pages.zip is not a course package: it holds no imsmanifest.xml"), std::string::npos)
      << err;
}

}  // namespace
}  // namespace drovane::testing_support
