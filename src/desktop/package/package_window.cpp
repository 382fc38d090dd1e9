/*
 * Builds the outline panel once and then keeps it in step with the player: Show() compares the
 * entries of a TOutlineState with the rows held, has Rebuild() lay out the tree again when they
 * differ, and refreshes texts, buttons and selection. A row carries the index of its entry in that
 * state, which clicks and FindEntry() work with. Clicks and keys hand the callbacks set by the
 * program to TEventGate, while on_closed_ is called directly. updating_ marks the changes that
 * Show() makes itself, so that the handlers do not take them for the learner's.
 */
#include "desktop/package/package_window.h"

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <vector>

#include "desktop/ui/event_gate.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// Fits a 1280 by 800 desktop with its panels.
constexpr int kDefaultWidth = 1200;
constexpr int kDefaultHeight = 720;
constexpr int kOutlineWidth = 320;

// The tree store's columns, in the order of the types given to gtk_tree_store_new(). kEntry is the
// row's index in TOutlineState::Entries, written by Rebuild(); Show() refreshes the other columns.
enum TColumn { kTitle, kStatus, kSensitive, kEntry, kWeight, kColumns };

using TTreePathRef = std::unique_ptr<GtkTreePath, TGRelease<gtk_tree_path_free>>;

}  // namespace

// The dash appears when both names are there: "Safety" and "Ann" give "Safety — Ann", a learner
// alone gives "Ann", and with neither the window keeps the program's name.
std::string TPackageWindow::TitleFor(const TOutlineState& state) {
  std::string title = Utf16ToUtf8(state.Title);
  if (!state.Learner.empty()) title += (title.empty() ? "" : " \u2014 ") + Utf16ToUtf8(state.Learner);
  return title.empty() ? "drovane_player" : title;
}

// Empty for a mode other than these two, which makes Show() hide the label.
std::string TPackageWindow::ModeText(std::u16string_view mode) {
  if (mode == u"review")
    return "Review: what you do now is not recorded. \u201cNew attempt\u201d starts afresh.";
  if (mode == u"browse") return "Browsing without credit: nothing is recorded but that you looked.";
  return {};
}

std::string TPackageWindow::StatusText(std::u16string_view status, int attempts) {
  std::string text = StatusText(status);
  if (attempts > 1) text += " \u00b7 " + std::to_string(attempts) + " attempts";
  return text;
}

std::string TPackageWindow::StatusText(std::u16string_view status) {
  struct TMark {
    std::u16string_view Status;
    const char* Text;
  };
  static const TMark marks[] = {
      {u"not attempted", "\u25CB not attempted"},
      {u"incomplete", "\u25D0 incomplete"},
      {u"completed", "\u2713 completed"},
      {u"passed", "\u2713 passed"},
      {u"failed", "\u2717 failed"},
      {u"browsed", "\u25CF browsed"},
  };
  for (const TMark& mark : marks)
    if (status == mark.Status) return mark.Text;
  // A status outside the table is shown as it stands, without a mark. The match is exact, so
  // "Passed" with a capital ends here too.
  return Utf16ToUtf8(status);
}

void TPackageWindow::Deliver(const std::function<void()>& action) {
  if (action) TEventGate::Deliver(action);
}

TPackageWindow::TPackageWindow() {
  // GTK owns a new top-level window, so g_object_ref_sink() adds a reference for window_. Dropping
  // that one alone would not end the window, which is why the destructor calls
  // gtk_widget_destroy() as well.
  window_.reset(static_cast<GtkWidget*>(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  gtk_window_set_title(GTK_WINDOW(window_.get()), "drovane_player");
  gtk_window_set_default_size(GTK_WINDOW(window_.get()), kDefaultWidth, kDefaultHeight);
  gtk_widget_set_name(window_.get(), "package-window");

  GtkWidget* outline = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(outline), 6);
  learner_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(learner_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(learner_), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(outline), learner_, FALSE, FALSE, 0);

  store_.reset(
      gtk_tree_store_new(kColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_INT));
  tree_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_.get()));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree_), FALSE);
  gtk_tree_view_set_activate_on_single_click(GTK_TREE_VIEW(tree_), TRUE);
  // Otherwise typing in the tree would open GTK's search box.
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree_), FALSE);
  GtkCellRenderer* title = gtk_cell_renderer_text_new();
  g_object_set(title, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn* title_column = gtk_tree_view_column_new_with_attributes(
      "Item", title, "text", kTitle, "sensitive", kSensitive, "weight", kWeight, nullptr);
  gtk_tree_view_column_set_expand(title_column, TRUE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(tree_), title_column);
  GtkCellRenderer* status = gtk_cell_renderer_text_new();
  g_object_set(status, "scale", 0.85, "foreground", "#555555", nullptr);
  gtk_tree_view_append_column(GTK_TREE_VIEW(tree_),
                              gtk_tree_view_column_new_with_attributes("Status", status, "text", kStatus,
                                                                       "sensitive", kSensitive, nullptr));
  g_signal_connect(tree_, "row-activated",
                   G_CALLBACK(+[](GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
                     static_cast<TPackageWindow*>(self)->Activated(path);
                   }),
                   this);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), tree_);
  gtk_box_pack_start(GTK_BOX(outline), scroller, TRUE, TRUE, 0);

  mode_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(mode_), 0);
  gtk_label_set_line_wrap(GTK_LABEL(mode_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(mode_), 40);
  // Keeps the gtk_widget_show_all() at the end from showing an empty label; Show() sets its
  // visibility by the mode.
  gtk_widget_set_no_show_all(mode_, TRUE);
  gtk_box_pack_start(GTK_BOX(outline), mode_, FALSE, FALSE, 0);
  GtkWidget* attempts = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  browse_ = gtk_check_button_new_with_mnemonic("_Browse without credit");
  new_attempt_ = gtk_button_new_with_mnemonic("New _attempt");
  gtk_widget_set_sensitive(new_attempt_, FALSE);
  gtk_box_pack_start(GTK_BOX(attempts), browse_, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(attempts), new_attempt_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outline), attempts, FALSE, FALSE, 0);
  g_signal_connect(new_attempt_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* w = static_cast<TPackageWindow*>(self);
                     // current_ is -1 while no entry is shown. The callback and the index are
                     // copied before delivery, so the action concerns the lesson shown at the
                     // click even if Show() has moved current_ by the time it runs.
                     if (!w->on_new_attempt_ || w->current_ < 0) return;
                     const auto action = w->on_new_attempt_;
                     const int entry = w->current_;
                     TEventGate::Deliver([action, entry] { action(entry); });
                   }),
                   this);
  g_signal_connect(browse_, "toggled", G_CALLBACK(+[](GtkToggleButton* check, gpointer self) {
                     auto* w = static_cast<TPackageWindow*>(self);
                     // gtk_toggle_button_set_active() emits "toggled" as a click does. Without the
                     // test of updating_, Show() adjusting the check would come back to the
                     // program as a choice of the learner.
                     if (w->updating_ || !w->on_browse_) return;
                     const auto action = w->on_browse_;
                     const bool on = gtk_toggle_button_get_active(check);
                     TEventGate::Deliver([action, on] { action(on); });
                   }),
                   this);

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_EXPAND);
  previous_ = gtk_button_new_with_mnemonic("_Previous");
  next_ = gtk_button_new_with_mnemonic("_Next");
  exit_ = gtk_button_new_with_mnemonic("E_xit");
  for (GtkWidget* button : {previous_, next_, exit_}) gtk_container_add(GTK_CONTAINER(buttons), button);
  gtk_widget_set_sensitive(previous_, FALSE);
  gtk_widget_set_sensitive(next_, FALSE);
  g_signal_connect(previous_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     Deliver(static_cast<TPackageWindow*>(self)->on_previous_);
                   }),
                   this);
  g_signal_connect(next_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     Deliver(static_cast<TPackageWindow*>(self)->on_next_);
                   }),
                   this);
  g_signal_connect(exit_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     Deliver(static_cast<TPackageWindow*>(self)->on_exit_);
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(outline), buttons, FALSE, FALSE, 0);
  outline_ = outline;

  paned_ = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  // The outline keeps its width when the window is resized; the room gained goes to the content in
  // the second pane.
  gtk_paned_pack1(GTK_PANED(paned_), outline, FALSE, FALSE);
  gtk_paned_set_position(GTK_PANED(paned_), kOutlineWidth);
  gtk_container_add(GTK_CONTAINER(window_.get()), paned_);

  // Alt+Left and Alt+Right go back and on, as in a browser, wherever the focus is.
  g_signal_connect(window_.get(), "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer self) -> gboolean {
                     auto* w = static_cast<TPackageWindow*>(self);
                     // The default mask leaves out Caps Lock, so it does not disturb the shortcut.
                     // The comparison is exact: Ctrl+Alt+Left does not match and goes on to the
                     // focused widget.
                     const auto mods = key->state & gtk_accelerator_get_default_mod_mask();
                     if (mods != GDK_MOD1_MASK) return FALSE;
                     if (key->keyval == GDK_KEY_Left || key->keyval == GDK_KEY_KP_Left) {
                       // The key is consumed even when the button is greyed, so that the focused
                       // page does not receive it instead.
                       if (gtk_widget_get_sensitive(w->previous_)) Deliver(w->on_previous_);
                       return TRUE;
                     }
                     if (key->keyval == GDK_KEY_Right || key->keyval == GDK_KEY_KP_Right) {
                       if (gtk_widget_get_sensitive(w->next_)) Deliver(w->on_next_);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   this);
  // Closing the window is the learner's Exit; the player closes it once it has saved.
  g_signal_connect(window_.get(), "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<TPackageWindow*>(self);
                     // TRUE keeps GTK from destroying the window, which then waits for Close().
                     // With no exit callback set, FALSE lets GTK destroy it at once, and the
                     // "destroy" handler below tells on_closed_.
                     if (!w->on_exit_) return FALSE;
                     Deliver(w->on_exit_);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<TPackageWindow*>(self);
                     if (w->on_closed_) w->on_closed_();
                   }),
                   this);
  gtk_widget_show_all(paned_);
}

TPackageWindow::~TPackageWindow() {
  // Disconnected first: gtk_widget_destroy() emits "destroy", whose handler would otherwise call
  // on_closed_ while this object is being deleted.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(window_.get());
}

void TPackageWindow::SetContent(GtkWidget* content) {
  gtk_widget_set_hexpand(content, TRUE);
  gtk_widget_set_vexpand(content, TRUE);
  gtk_paned_pack2(GTK_PANED(paned_), content, TRUE, FALSE);
  // The content arrives after the constructor's gtk_widget_show_all(), so it has to be shown
  // separately.
  gtk_widget_show(content);
}

void TPackageWindow::AddMenuEntry(const std::string& label, std::function<void()> action) {
  // Made with the first entry, so that a window without entries has no empty "More" button.
  if (!menu_button_) {
    menu_button_ = gtk_menu_button_new();
    gtk_button_set_label(GTK_BUTTON(menu_button_), "_More");
    gtk_button_set_use_underline(GTK_BUTTON(menu_button_), TRUE);
    menu_ = gtk_menu_new();
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(menu_button_), menu_);
    gtk_box_pack_start(GTK_BOX(outline_), menu_button_, FALSE, FALSE, 0);
    gtk_widget_show(menu_button_);
  }
  // The signal is given the function's address, not a copy. The unique_ptr keeps that address
  // fixed while menu_actions_ grows; functions held directly in the vector would move when it
  // reallocates, leaving earlier items with a dangling pointer.
  menu_actions_.push_back(std::make_unique<std::function<void()>>(std::move(action)));
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer entry_action) {
                     Deliver(*static_cast<std::function<void()>*>(entry_action));
                   }),
                   menu_actions_.back().get());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  gtk_widget_show(item);
}

void TPackageWindow::Present() {
  gtk_widget_show(window_.get());
  gtk_window_present(GTK_WINDOW(window_.get()));
}

void TPackageWindow::Close() {
  if (gtk_widget_get_visible(window_.get())) gtk_widget_hide(window_.get());
  if (on_closed_) {
    // Moved out before the call, so that a second Close() or a later "destroy" finds no callback
    // and the end is told once. No member is read after the call.
    auto closed = std::move(on_closed_);
    on_closed_ = nullptr;
    closed();
  }
}

void TPackageWindow::Show(const TOutlineState& state) {
  gtk_window_set_title(GTK_WINDOW(window_.get()), TitleFor(state).c_str());
  gtk_label_set_text(GTK_LABEL(learner_), ("Learner: " + Utf16ToUtf8(state.Learner)).c_str());
  gtk_widget_set_sensitive(previous_, state.CanPrevious);
  gtk_widget_set_sensitive(next_, state.CanNext);
  current_ = state.Current;
  // -1 means no current entry; any other value must be an index below Entries.size(), as it is not
  // checked further.
  const bool review = state.Current >= 0 && state.Entries[static_cast<std::size_t>(state.Current)].Review;
  gtk_widget_set_sensitive(new_attempt_, review);
  const std::string mode = ModeText(state.Mode);
  gtk_label_set_text(GTK_LABEL(mode_), mode.c_str());
  gtk_widget_set_visible(mode_, !mode.empty());
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(browse_)) != state.Browse) {
    updating_ = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(browse_), state.Browse);
    updating_ = false;
  }

  // Rows are compared by identifier, in order. While they match, the tree is kept, and with it the
  // headings the learner has opened or closed; a rebuild opens them all. Held "a, b, c" against
  // new "a, b, d" differ at index 2 and cause one.
  bool same = identifiers_.size() == state.Entries.size();
  for (std::size_t i = 0; same && i < state.Entries.size(); ++i)
    same = identifiers_[i] == state.Entries[i].Identifier;
  if (!same) Rebuild(state);
  launchable_.clear();
  for (const TOutlineEntry& entry : state.Entries) launchable_.push_back(entry.Launchable);
  for (int i = 0; i < static_cast<int>(state.Entries.size()); ++i) {
    const TOutlineEntry& entry = state.Entries[static_cast<std::size_t>(i)];
    GtkTreeIter iter;
    if (!FindEntry(i, &iter)) continue;
    // A heading has no content to wait for, so it is not greyed whatever its Available says.
    const bool greyed = entry.Launchable && !entry.Available;
    gtk_tree_store_set(store_.get(), &iter, kTitle, Utf16ToUtf8(entry.Title).c_str(), kStatus,
                       StatusText(entry.Status, entry.Attempts).c_str(), kSensitive, !greyed, kWeight,
                       i == state.Current ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, -1);
  }
  // Moving the cursor here is not a choice: Activated() ignores rows while updating_ is set. The
  // headings above the row are opened first, since a row inside a closed one is not on display.
  updating_ = true;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_));
  if (const TTreePathRef path(state.Current >= 0 ? PathOf(state.Current) : nullptr); path) {
    gtk_tree_view_expand_to_path(GTK_TREE_VIEW(tree_), path.get());
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree_), path.get(), nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(tree_), path.get(), nullptr, FALSE, 0, 0);
  } else {
    gtk_tree_selection_unselect_all(selection);
  }
  updating_ = false;
}

void TPackageWindow::Rebuild(const TOutlineState& state) {
  gtk_tree_store_clear(store_.get());
  identifiers_.clear();
  // The entries come in document order, each after its parent: the last row
  // of each depth is where a deeper one goes.
  std::vector<GtkTreeIter> at_depth;
  for (int i = 0; i < static_cast<int>(state.Entries.size()); ++i) {
    const TOutlineEntry& entry = state.Entries[static_cast<std::size_t>(i)];
    // The depth is held between 0 and the number of open levels, so a jump cannot ask for a parent
    // that does not exist. Depths 0, 1, 3, 1 are placed at 0, 1, 2, 1: the third row goes under
    // the second, and the fourth takes at_depth[0], the first row, as its parent again.
    const auto depth =
        static_cast<std::size_t>(std::max(0, std::min<int>(entry.Depth, static_cast<int>(at_depth.size()))));
    GtkTreeIter iter;
    gtk_tree_store_append(store_.get(), &iter, depth == 0 ? nullptr : &at_depth[depth - 1]);
    gtk_tree_store_set(store_.get(), &iter, kEntry, i, kSensitive, TRUE, kWeight, PANGO_WEIGHT_NORMAL, -1);
    // Deeper rows can have no more children once this one is added, so they leave the list. The
    // iterators kept stay valid as rows are added, because those of a GtkTreeStore persist.
    at_depth.resize(depth);
    at_depth.push_back(iter);
    identifiers_.push_back(entry.Identifier);
  }
  gtk_tree_view_expand_all(GTK_TREE_VIEW(tree_));
}

// Walks the rows depth first until kEntry matches, and copies the iterator out before the walk
// ends. Rebuild() adds rows in that same order, so entry 9 is met after ten rows. When the result
// is false, *found has not been written.
bool TPackageWindow::FindEntry(int entry, GtkTreeIter* found) const {
  struct TSearch {
    int Entry;
    GtkTreeIter* Found;
    bool Done = false;
  } search{entry, found};
  gtk_tree_model_foreach(
      GTK_TREE_MODEL(store_.get()),
      [](GtkTreeModel* model, GtkTreePath*, GtkTreeIter* iter, gpointer data) -> gboolean {
        auto* s = static_cast<TSearch*>(data);
        int index = -1;
        gtk_tree_model_get(model, iter, kEntry, &index, -1);
        if (index != s->Entry) return FALSE;
        *s->Found = *iter;
        s->Done = true;
        return TRUE;
      },
      &search);
  return search.Done;
}

// The caller owns the path and frees it with gtk_tree_path_free(), as TTreePathRef does in Show().
// Null when no row carries the index.
GtkTreePath* TPackageWindow::PathOf(int entry) const {
  GtkTreeIter iter;
  if (!FindEntry(entry, &iter)) return nullptr;
  return gtk_tree_model_get_path(GTK_TREE_MODEL(store_.get()), &iter);
}

std::string TPackageWindow::ShownStatus(int entry) const {
  GtkTreeIter iter;
  if (!FindEntry(entry, &iter)) return {};
  gchar* text = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store_.get()), &iter, kStatus, &text, -1);
  const TGChars owned(text);
  return owned ? owned.get() : "";
}

// True means not greyed. An index without a row gives false, as a greyed entry does.
bool TPackageWindow::ShownSensitive(int entry) const {
  GtkTreeIter iter;
  gboolean sensitive = FALSE;
  if (FindEntry(entry, &iter))
    gtk_tree_model_get(GTK_TREE_MODEL(store_.get()), &iter, kSensitive, &sensitive, -1);
  return sensitive;
}

void TPackageWindow::Activated(GtkTreePath* path) {
  if (updating_ || !on_choose_) return;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(store_.get()), &iter, path)) return;
  int entry = -1;
  gtk_tree_model_get(GTK_TREE_MODEL(store_.get()), &iter, kEntry, &entry, -1);
  // Having content is what decides here: a launchable entry goes to on_choose_ whether greyed or
  // not, and an index outside launchable_ is treated as a heading.
  if (entry < 0 || entry >= static_cast<int>(launchable_.size()) ||
      !launchable_[static_cast<std::size_t>(entry)]) {
    // A heading: its items open or close.
    GtkTreeView* tree = GTK_TREE_VIEW(tree_);
    if (gtk_tree_view_row_expanded(tree, path))
      gtk_tree_view_collapse_row(tree, path);
    else
      gtk_tree_view_expand_row(tree, path, FALSE);
    return;
  }
  // A copy, so that the delivered action does not depend on the window's own member.
  auto choose = on_choose_;
  TEventGate::Deliver([choose, entry] { choose(entry); });
}

}  // namespace drovane
