// The outline window and the learner chooser of standard packages on real
// GTK: the outline nested and marked as the player's state says, the
// learner's clicks and keys (through the X server) reaching the player's
// actions, and the chooser answered with the keyboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop/package/learner_chooser.h"
#include "desktop/package/package_window.h"
#include "support/main_loop.h"
#include "support/xdotool.h"
#include "system/codepage/codepage.h"

// After gtest: X11 defines None.
#include <gdk/gdkx.h>
#undef Status

namespace drovane::testing_support {
namespace {

std::string WindowId(GtkWidget* window) {
  PumpUntil([&] { return gtk_widget_get_mapped(window); }, 5000);
  gdk_display_sync(gdk_display_get_default());
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
}

TOutlineEntry Entry(const char16_t* title, int depth, const char16_t* status, bool available = true) {
  TOutlineEntry e;
  e.Identifier = std::u16string(title) + u"_id";
  e.Title = title;
  e.Depth = depth;
  e.Launchable = *status != 0;
  e.Sco = e.Launchable;
  e.Available = e.Launchable && available;
  e.Status = status;
  return e;
}

TOutlineState GolfState() {
  TOutlineState s;
  s.Title = u"Golf Explained";
  s.Learner = u"Zo\u00eb M\u00fcller";
  s.Entries = {Entry(u"Playing the Game", 0, u""),    Entry(u"How to Play", 1, u"completed"),
               Entry(u"Par", 1, u"incomplete"),       Entry(u"Playing Golf Quiz", 1, u"not attempted", false),
               Entry(u"Etiquette", 0, u""),           Entry(u"Taking Care of the Course", 1, u"passed"),
               Entry(u"Etiquette Quiz", 1, u"failed")};
  s.Current = 2;
  s.CanPrevious = true;
  s.CanNext = false;
  return s;
}

class OutlineWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  void SetUp() override {
    content_ = gtk_label_new("the package's pages");
    window_.SetContent(content_);
    window_.SetOnChoose([this](int entry) { chosen_.push_back(entry); });
    window_.SetOnPrevious([this] { ++previous_; });
    window_.SetOnNext([this] { ++next_; });
    window_.SetOnExit([this] { ++exits_; });
    window_.Show(GolfState());
    window_.Present();
    id_ = WindowId(window_.Window());
    PumpFor(200);
  }

  // The centre of an entry's row in the window's coordinates.
  bool RowCentre(int entry, int& x, int& y) {
    GtkTreePath* path = window_.PathOf(entry);
    if (!path) return false;
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(window_.Tree()), path,
                                gtk_tree_view_get_column(GTK_TREE_VIEW(window_.Tree()), 0), &cell);
    gtk_tree_path_free(path);
    int wx = 0, wy = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(window_.Tree()), cell.x + cell.width / 2,
                                                      cell.y + cell.height / 2, &wx, &wy);
    return gtk_widget_translate_coordinates(window_.Tree(), window_.Window(), wx, wy, &x, &y);
  }

  bool ClickAt(int x, int y) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(window_.Window()), &ox, &oy);
    return Xdotool("mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1");
  }

  bool Keys(const std::string& keys) {
    return Xdotool("windowfocus --sync " + id_) && Xdotool("key --window " + id_ + " " + keys);
  }

  TPackageWindow window_;
  GtkWidget* content_ = nullptr;
  std::string id_;
  std::vector<int> chosen_;
  int previous_ = 0, next_ = 0, exits_ = 0;
};

TEST_F(OutlineWindowTest, ShowsTheItemsNestedWithTheirStatusesAndTheButtonsAsThePlayerSays) {
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_.Window())),
               "Golf Explained \u2014 Zo\u00eb M\u00fcller");
  EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(window_.Window())));
  EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(window_.Window())));
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_.Window()), &width, &height);
  EXPECT_LE(width, 1280);
  EXPECT_LE(height, 800);

  // Each child under its topic.
  struct TNesting {
    int Entry, Parent;
  };
  for (const TNesting n : {TNesting{1, 0}, TNesting{3, 0}, TNesting{5, 4}, TNesting{6, 4}}) {
    GtkTreePath* path = window_.PathOf(n.Entry);
    GtkTreePath* parent = window_.PathOf(n.Parent);
    ASSERT_TRUE(path && parent);
    EXPECT_EQ(gtk_tree_path_get_depth(path), 2) << n.Entry;
    EXPECT_TRUE(gtk_tree_path_is_descendant(path, parent)) << n.Entry;
    gtk_tree_path_free(path);
    gtk_tree_path_free(parent);
  }
  struct TShown {
    int Entry;
    std::string Status;
    bool Sensitive;
  };
  for (const TShown& s : {TShown{0, "", true}, TShown{1, "\u2713 completed", true},
                          TShown{2, "\u25D0 incomplete", true}, TShown{3, "\u25CB not attempted", false},
                          TShown{5, "\u2713 passed", true}, TShown{6, "\u2717 failed", true}}) {
    EXPECT_EQ(window_.ShownStatus(s.Entry), s.Status) << s.Entry;
    EXPECT_EQ(window_.ShownSensitive(s.Entry), s.Sensitive) << s.Entry;
  }
  EXPECT_TRUE(gtk_widget_get_sensitive(window_.PreviousButton()));
  EXPECT_FALSE(gtk_widget_get_sensitive(window_.NextButton()));
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(window_.Tree()), &cursor, nullptr);
  GtkTreePath* current = window_.PathOf(2);
  ASSERT_TRUE(cursor && current);
  EXPECT_EQ(gtk_tree_path_compare(cursor, current), 0);
  gtk_tree_path_free(cursor);
  gtk_tree_path_free(current);

  // The player's next state: the same items, a status and the buttons changed.
  TOutlineState next = GolfState();
  next.Entries[2].Status = u"completed";
  next.Entries[3].Available = true;
  next.Current = 3;
  next.CanNext = true;
  window_.Show(next);
  EXPECT_EQ(window_.ShownStatus(2), "\u2713 completed");
  EXPECT_TRUE(window_.ShownSensitive(3));
  EXPECT_TRUE(gtk_widget_get_sensitive(window_.NextButton()));
  EXPECT_TRUE(chosen_.empty()) << "the player's own choice is not the learner's";

  PumpFor(300);
  GdkWindow* gdk_window = gtk_widget_get_window(window_.Window());
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                               gdk_window_get_height(gdk_window));
  ASSERT_TRUE(shot);
  if (const char* folder = std::getenv("DROVANE_SCREENSHOTS"))
    gdk_pixbuf_save(shot, (std::string(folder) + "/outline_window.png").c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
}

TEST_F(OutlineWindowTest, ClicksAndKeysOfTheLearnerReachThePlayer) {
  int x = 0, y = 0;
  ASSERT_TRUE(RowCentre(5, x, y));
  ASSERT_TRUE(ClickAt(x, y));
  ASSERT_TRUE(PumpUntil([&] { return !chosen_.empty(); }, 5000));
  EXPECT_EQ(chosen_, std::vector<int>{5});

  // A heading has no content: a click opens or closes it, nothing is chosen.
  ASSERT_TRUE(RowCentre(4, x, y));
  ASSERT_TRUE(ClickAt(x, y));
  GtkTreePath* heading = window_.PathOf(4);
  EXPECT_TRUE(
      PumpUntil([&] { return !gtk_tree_view_row_expanded(GTK_TREE_VIEW(window_.Tree()), heading); }, 3000));
  gtk_tree_path_free(heading);
  EXPECT_EQ(chosen_, std::vector<int>{5});

  // Enter on the row under the cursor.
  GtkTreePath* path = window_.PathOf(1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(window_.Tree()), path, nullptr, FALSE);
  gtk_tree_path_free(path);
  gtk_widget_grab_focus(window_.Tree());
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(PumpUntil([&] { return chosen_.size() == 2; }, 5000));
  EXPECT_EQ(chosen_.back(), 1);

  // Alt+Left and Alt+Right as in a browser, only where the buttons allow.
  TOutlineState state = GolfState();
  state.CanNext = true;
  state.CanPrevious = false;
  window_.Show(state);
  ASSERT_TRUE(Keys("alt+Right"));
  ASSERT_TRUE(PumpUntil([&] { return next_ == 1; }, 5000));
  ASSERT_TRUE(Keys("alt+Left"));
  PumpFor(300);
  EXPECT_EQ(previous_, 0);

  // The close button of the window is the learner's Exit: the window stays for the player to close.
  gtk_window_close(GTK_WINDOW(window_.Window()));
  ASSERT_TRUE(PumpUntil([&] { return exits_ == 1; }, 5000));
  EXPECT_TRUE(gtk_widget_get_visible(window_.Window()));
  bool closed = false;
  window_.SetOnClosed([&] { closed = true; });
  window_.Close();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(gtk_widget_get_visible(window_.Window()));
}

TEST(LearnerChooserTest, TheKeyboardChoosesTypesOrCancels) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  struct TCase {
    std::vector<std::u16string> Learners;
    std::u16string Preselect;
    std::vector<std::string> Keys;  // xdotool commands, in turn
    std::optional<std::u16string> Chosen;
  };
  const TCase cases[] = {
      {{}, u"", {"type --delay 30 '  Ada Lovelace '", "key Return"}, u"Ada Lovelace"},
      {{u"Ada Lovelace", u"Zo\u00eb M\u00fcller"},
       u"Zo\u00eb M\u00fcller",
       {"key Return"},
       u"Zo\u00eb M\u00fcller"},
      {{u"Ada Lovelace"}, u"Ada Lovelace", {"key ctrl+a", "type --delay 30 'Grace'", "key Return"}, u"Grace"},
      {{u"Ada Lovelace"}, u"", {"type --delay 30 'Grace'", "key Escape"}, std::nullopt},
      // Enter without a name keeps the dialog up.
      {{}, u"", {"key Return", "key Escape"}, std::nullopt},
  };
  for (const TCase& c : cases) {
    bool answered = false;
    const auto chosen =
        RunLearnerChooser(nullptr, u"Golf Explained", c.Learners, c.Preselect, [&](GtkDialog* dialog) {
          if (answered) return;
          answered = true;
          const std::string id = WindowId(GTK_WIDGET(dialog));
          const char* folder = std::getenv("DROVANE_SCREENSHOTS");
          if (folder && !c.Preselect.empty()) {
            PumpFor(200);
            GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(dialog));
            if (GdkPixbuf* shot =
                    gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w))) {
              gdk_pixbuf_save(shot, (std::string(folder) + "/learner_chooser.png").c_str(), "png", nullptr,
                              nullptr);
              g_object_unref(shot);
            }
          }
          Xdotool("windowfocus --sync " + id);
          for (const std::string& keys : c.Keys) {
            const auto space = keys.find(' ');
            Xdotool(keys.substr(0, space) + " --window " + id + keys.substr(space));
            PumpFor(150);
          }
        });
    EXPECT_TRUE(answered);
    EXPECT_EQ(chosen, c.Chosen) << (c.Keys.empty() ? "" : c.Keys.front());
  }
}

}  // namespace
}  // namespace drovane::testing_support
