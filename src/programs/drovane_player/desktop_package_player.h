// The player of standard packages put together on the desktop: the outline
// window, the package's web view beside the outline and the learner chooser,
// given to the core's TPackagePlayer as its TPackagePlayerView. Tests build the
// same object on a package folder of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/package/api_log.h"
#include "app/package/package_player.h"
#include "desktop/package/api_log_panel.h"
#include "desktop/package/package_view.h"
#include "desktop/package/package_window.h"
#include "desktop/package/results_window.h"
#include "desktop/ui/dialogs.h"

namespace drovane {

struct TDesktopPackageOptions {
  std::string PackageFolder;  // 8-bit, with its trailing "/"
  std::string RuntimeFolder;  // the runtime folder, whose "package/" holds the launcher page
  bool Debug =
      false;  // DROVANE_DEBUG=1: the view's log and console on the standard streams, the API log shown
  TPackageStoreSettings Store;  // the package's identifier is filled in from the manifest when empty
};

// The desktop player of standard packages: the windows of TPackagePlayer.
class TDesktopPackagePlayer final : public TPackagePlayerView {
 public:
  TDesktopPackagePlayer(const TDesktopPackageOptions& options, TScormPackage package);
  ~TDesktopPackagePlayer() override;
  TDesktopPackagePlayer(const TDesktopPackagePlayer&) = delete;
  TDesktopPackagePlayer& operator=(const TDesktopPackagePlayer&) = delete;

  // The learner chooser, then the window with the item left last; false
  // when the learner cancelled (nothing was shown).
  bool Start();
  // The window has gone: the player has saved and ended.
  void SetOnClosed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }

  TPackageWindow& Window() { return window_; }
  // What the content pane says while no lesson is shown; empty while the view shows.
  std::string ShownNotice() const;
  TPackageView& View() { return *view_; }
  TPackagePlayer& Player() { return *player_; }
  // Tests answer the learner chooser and message boxes through these.
  void SetChooserHook(TDialogHook hook) { chooser_hook_ = std::move(hook); }
  void SetMessageHook(TDialogHook hook) { message_hook_ = std::move(hook); }
  // The API log: every call of the page; ShowApiLog shows its panel below
  // the content and writes it to its file (ApiLogPath), as the window's
  // "API log" entry does.
  TApiLog& ApiLog() { return api_log_; }
  void ShowApiLog();
  TApiLogPanel* ApiLogPanel() { return log_panel_.get(); }
  // The results window, on the learner playing now, as the "Results" entry opens it.
  void ShowResults();
  TResultsWindow* Results() { return results_.get(); }
  // The results window's dialogs and boxes go through this hook.
  void SetResultsHook(TDialogHook hook) { results_hook_ = std::move(hook); }
  // The lines the view and the player logged (UTF-8), one each.
  const std::string& LogText() const { return log_; }

  // TPackagePlayerView
  std::optional<std::u16string> ChooseLearner(const std::vector<std::u16string>& learners) override;
  void ShowOutline(const TOutlineState& state) override;
  void ShowContent(const std::u16string& launch_href) override;
  void ShowMessage(std::string_view utf8) override;
  void Close() override;

 private:
  bool debug_;
  std::u16string title_;
  TPackageWindow window_;
  TApiLog api_log_;
  std::unique_ptr<TApiLogPanel> log_panel_;
  GtkWidget* content_ = nullptr;  // the view above, the API log's panel below once shown
  std::u16string package_id_;
  TPackageStoreSettings store_settings_;
  std::unique_ptr<TResultsWindow> results_;
  TDialogHook results_hook_;
  GtkWidget* pane_ = nullptr;    // the content pane: the view, or the notice in its place
  GtkWidget* notice_ = nullptr;  // the label that says what happened
  std::unique_ptr<TPackageView> view_;
  std::unique_ptr<TPackagePlayer> player_;
  TDialogHook chooser_hook_, message_hook_;
  std::function<void()> on_closed_;
  std::string log_;
  bool closed_ = false;

  void Log(const std::string& line);
  void Leave();
  void Guarded(const std::function<void()>& action);
};

}  // namespace drovane
