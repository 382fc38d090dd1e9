// The window of the player of standard packages: an ordinary, resizable GTK
// window with the course outline (the organization's items, nested, each
// SCO's status, items not available yet greyed), the learner's name,
// Previous / Next / Exit, and the package's view beside the outline. The
// learner's actions reach the program through the event gate, so that none
// runs inside a wait of the view.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "app/package/package_player.h"
#include "desktop/glib/glib_owners.h"

namespace drovane {

class TPackageWindow {
 public:
  TPackageWindow();
  ~TPackageWindow();
  TPackageWindow(const TPackageWindow&) = delete;
  TPackageWindow& operator=(const TPackageWindow&) = delete;

  GtkWidget* Window() const { return window_.get(); }
  GtkWidget* Tree() const { return tree_; }
  GtkWidget* PreviousButton() const { return previous_; }
  GtkWidget* NextButton() const { return next_; }
  GtkWidget* ExitButton() const { return exit_; }
  GtkWidget* NewAttemptButton() const { return new_attempt_; }
  GtkWidget* BrowseCheck() const { return browse_; }
  GtkWidget* ModeLabel() const { return mode_; }
  // Puts the content (the package's view) beside the outline.
  void SetContent(GtkWidget* content);

  // The outline as the player has it now: entries, statuses, the current
  // one selected, the buttons' sensitivity, the title and the learner.
  void Show(const TOutlineState& state);
  void Present();

  // The learner chose an entry with content (its index in
  // TOutlineState::Entries); activating a heading opens or closes it.
  void SetOnChoose(std::function<void(int entry)> on_choose) { on_choose_ = std::move(on_choose); }
  // "New attempt" on the lesson shown (passed or completed, in review).
  void SetOnNewAttempt(std::function<void(int entry)> on_new_attempt) {
    on_new_attempt_ = std::move(on_new_attempt);
  }
  // "Browse without credit" checked or not.
  void SetOnBrowse(std::function<void(bool on)> on_browse) { on_browse_ = std::move(on_browse); }
  void SetOnPrevious(std::function<void()> on_previous) { on_previous_ = std::move(on_previous); }
  void SetOnNext(std::function<void()> on_next) { on_next_ = std::move(on_next); }
  // Exit, or the window's close button: the window stays until Close().
  void SetOnExit(std::function<void()> on_exit) { on_exit_ = std::move(on_exit); }
  // The window has gone.
  void SetOnClosed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }
  void Close();
  // An entry of the window's "More" menu (below the buttons), its action
  // delivered through the event gate as the buttons' are.
  void AddMenuEntry(const std::string& label, std::function<void()> action);

  // The window's title for a package and a learner.
  static std::string TitleFor(const TOutlineState& state);
  // What the outline shows of a status ("✓ completed"), with the attempts
  // when there were more than one ("✓ passed · 3 attempts").
  static std::string StatusText(std::u16string_view status);
  static std::string StatusText(std::u16string_view status, int attempts);
  // What the mode label says of the lesson shown; empty in normal mode.
  static std::string ModeText(std::u16string_view mode);

  // The row of an entry in the tree, for tests.
  GtkTreePath* PathOf(int entry) const;
  // The status text shown for an entry, and whether it is greyed.
  std::string ShownStatus(int entry) const;
  bool ShownSensitive(int entry) const;

 private:
  TGObjectRef<GtkWidget> window_;
  GtkWidget* paned_ = nullptr;
  GtkWidget* tree_ = nullptr;
  TGObjectRef<GtkTreeStore> store_;
  GtkWidget* learner_ = nullptr;
  GtkWidget* previous_ = nullptr;
  GtkWidget* next_ = nullptr;
  GtkWidget* exit_ = nullptr;
  GtkWidget* outline_ = nullptr;
  GtkWidget* menu_button_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<std::unique_ptr<std::function<void()>>> menu_actions_;
  GtkWidget* new_attempt_ = nullptr;
  GtkWidget* browse_ = nullptr;
  GtkWidget* mode_ = nullptr;
  int current_ = -1;                         // the entry shown
  std::vector<std::u16string> identifiers_;  // of the entries the tree holds
  std::vector<bool> launchable_;             // whether each entry has content
  bool updating_ = false;                    // the selection is being set, not chosen
  std::function<void(int)> on_choose_, on_new_attempt_;
  std::function<void(bool)> on_browse_;
  std::function<void()> on_previous_, on_next_, on_exit_, on_closed_;

  void Rebuild(const TOutlineState& state);
  bool FindEntry(int entry, GtkTreeIter* iter) const;
  void Activated(GtkTreePath* path);
  static void Deliver(const std::function<void()>& action);
};

}  // namespace drovane
