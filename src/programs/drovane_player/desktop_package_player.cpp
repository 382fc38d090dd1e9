#include "programs/drovane_player/desktop_package_player.h"

#include <cstdio>

#include "desktop/package/learner_chooser.h"
#include "desktop/ui/shell_open.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

TPackageStoreSettings StoreFor(const TDesktopPackageOptions& options, const TScormPackage& package) {
  TPackageStoreSettings store = options.Store;
  if (store.PackageId.empty()) store.PackageId = package.Identifier;
  return store;
}

}  // namespace

TDesktopPackagePlayer::TDesktopPackagePlayer(const TDesktopPackageOptions& options, TScormPackage package)
    : debug_(options.Debug), title_(package.Title) {
  TPackageViewOptions view;
  view.PackageFolder = SystemPath(options.PackageFolder);
  view.PageFolder = options.RuntimeFolder + "package/";
  view.Call = [this](std::u16string_view function, std::u16string_view first, std::u16string_view second) {
    // The log names the call and the element, never a value the learner's record holds.
    Log("call: " + Utf16ToUtf8(function) +
        (function == u"LMSGetValue" || function == u"LMSSetValue" ? " " + Utf16ToUtf8(first)
                                                                  : std::string()));
    return player_ ? api_log_.Call(*player_, function, first, second) : std::u16string(u"false");
  };
  view.ContentUnloaded = [this] {
    if (player_) player_->ContentUnloaded();
  };
  view.OpenExternal = OpenInBrowser;
  view.OpenFile = OpenWithDefaultApplication;
  view.Log = [this](const std::string& line) { Log(line); };
  view.ConsoleToStdout = options.Debug;
  view.Title = Utf16ToUtf8(title_);
  view.DialogHook = [this](GtkDialog* dialog) {
    if (message_hook_) message_hook_(dialog);
  };
  view_ = std::make_unique<TPackageView>(view);
  // The pane shows the lesson, or after a suspend or the last lesson what
  // happened and what the learner may do, on the window's own background.
  pane_ = gtk_stack_new();
  notice_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(notice_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(notice_), 60);
  gtk_label_set_justify(GTK_LABEL(notice_), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(notice_), TRUE);
  gtk_widget_set_name(notice_, "package-notice");
  gtk_stack_add_named(GTK_STACK(pane_), view_->Widget(), "view");
  gtk_stack_add_named(GTK_STACK(pane_), notice_, "notice");
  gtk_widget_show_all(pane_);
  gtk_stack_set_visible_child_name(GTK_STACK(pane_), "view");
  // The API log's panel goes below the pane once it is asked for.
  content_ = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
  gtk_paned_pack1(GTK_PANED(content_), pane_, TRUE, FALSE);
  window_.SetContent(content_);

  const TPackageStoreSettings store = StoreFor(options, package);
  package_id_ = store.PackageId;
  store_settings_ = store;
  player_ = std::make_unique<TPackagePlayer>(options.PackageFolder, std::move(package), store, *this);
  window_.SetOnChoose([this](int entry) { Guarded([&] { player_->Choose(entry); }); });
  window_.SetOnNewAttempt([this](int entry) { Guarded([&] { player_->NewAttempt(entry); }); });
  window_.SetOnBrowse([this](bool on) { Guarded([&] { player_->SetBrowse(on); }); });
  window_.SetOnPrevious([this] { Guarded([&] { player_->Previous(); }); });
  window_.SetOnNext([this] { Guarded([&] { player_->Next(); }); });
  window_.SetOnExit([this] { Guarded([&] { Leave(); }); });
  window_.AddMenuEntry("_Results\u2026", [this] { Guarded([&] { ShowResults(); }); });
  window_.AddMenuEntry("_API log", [this] { ShowApiLog(); });
  if (options.Debug) ShowApiLog();
  window_.SetOnClosed([this] {
    closed_ = true;
    if (on_closed_) on_closed_();
  });
}

TDesktopPackagePlayer::~TDesktopPackagePlayer() {
  window_.SetOnClosed(nullptr);
  api_log_.OnEntry = nullptr;
  results_.reset();
  player_.reset();  // before the view whose calls it answers
  view_.reset();
}

bool TDesktopPackagePlayer::Start() {
  if (!player_->Start()) return false;
  window_.Present();
  return true;
}

// The learner leaves (Exit, or the window's close button). The player has
// the page go first (what its unload handlers do is kept, and their
// LMSFinish does not move on), then ends the attempt, saves and closes the
// window.
void TDesktopPackagePlayer::Leave() {
  if (closed_) return;
  player_->Exit();
}

// An error that escapes the learner's action (a store that cannot be
// written) ends the action and is told; it never leaves GTK's signal.
void TDesktopPackagePlayer::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
}

// The panel below the content, with the calls kept so far; the file from now on.
void TDesktopPackagePlayer::ShowApiLog() {
  if (!log_panel_) {
    log_panel_ = std::make_unique<TApiLogPanel>();
    for (const TApiLogEntry& entry : api_log_.Entries()) log_panel_->Append(entry);
    api_log_.OnEntry = [this](const TApiLogEntry& entry) { log_panel_->Append(entry); };
    gtk_paned_pack2(GTK_PANED(content_), log_panel_->Widget(), FALSE, TRUE);
    const int height = gtk_widget_get_allocated_height(content_);
    gtk_paned_set_position(GTK_PANED(content_), height > 400 ? height * 2 / 3 : 400);
    std::string failure;
    const std::string path = ApiLogPath(package_id_);
    log_panel_->SetHeader(api_log_.WriteTo(path, failure) ? "API log, written to " + path
                                                          : "API log (not written: " + failure + ")");
  }
  gtk_widget_show(log_panel_->Widget());
}

// A new window each time, so that the learners and their progress are read as they are now.
void TDesktopPackagePlayer::ShowResults() {
  TResultsWindowOptions options;
  options.Owner = GTK_WINDOW(window_.Window());
  options.PackageTitle = player_->Package().Title;
  options.Learners = PackageLearners(player_->Package(), store_settings_);
  options.Learner = player_->Learner();
  options.Hook = results_hook_;
  const TScormPackage* package = &player_->Package();
  const TPackageStoreSettings settings = store_settings_;
  options.Load = [package, settings](const std::vector<std::u16string>& learners) {
    return LoadPackageResults(*package, settings, learners);
  };
  results_.reset();
  results_ = std::make_unique<TResultsWindow>(std::move(options));
  results_->Present();
}

void TDesktopPackagePlayer::Log(const std::string& line) {
  log_ += line + "\n";
  if (debug_) std::fprintf(stderr, "%s\n", line.c_str());
}

std::optional<std::u16string> TDesktopPackagePlayer::ChooseLearner(
    const std::vector<std::u16string>& learners) {
  return RunLearnerChooser(nullptr, title_, learners, {}, chooser_hook_);
}

void TDesktopPackagePlayer::ShowOutline(const TOutlineState& state) {
  window_.Show(state);
  gtk_label_set_text(GTK_LABEL(notice_), state.Notice.c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(pane_), state.Notice.empty() ? "view" : "notice");
}

std::string TDesktopPackagePlayer::ShownNotice() const {
  const char* shown = gtk_stack_get_visible_child_name(GTK_STACK(pane_));
  return shown && std::string(shown) == "notice" ? gtk_label_get_text(GTK_LABEL(notice_)) : "";
}

void TDesktopPackagePlayer::ShowContent(const std::u16string& launch_href) {
  Log("content: " + Utf16ToUtf8(launch_href));
  view_->ShowContent(launch_href);
}

void TDesktopPackagePlayer::ShowMessage(std::string_view utf8) {
  Log("message: " + std::string(utf8));
  RunMessageBox(GTK_WINDOW(window_.Window()), GTK_MESSAGE_WARNING, std::string(utf8), message_hook_,
                Utf16ToUtf8(title_));
}

// The player has ended (Exit, or a SCO's "logout"): nothing more is shown,
// also when the content was about to change from inside the page's call.
void TDesktopPackagePlayer::Close() {
  if (results_) gtk_widget_hide(results_->Window());
  view_->ShowContent(u"");
  window_.Close();
}

}  // namespace drovane
