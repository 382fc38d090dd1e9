// The main window of the player of Flash course discs on GTK 3: undecorated,
// maximised, black; the movie area fills it; below it the debug panel (the
// "Home" button and the log), hidden unless DROVANE_DEBUG=1, which also
// copies every log line to standard error.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "app/form_host.h"
#include "desktop/glib/glib_owners.h"

namespace drovane {

class TMainWindow final : public TFormWindow, public TDebugLog {
 public:
  // debug: show the debug panel and mirror the log to standard error.
  explicit TMainWindow(bool debug);
  ~TMainWindow() override;
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  // True when DROVANE_DEBUG is "1".
  static bool DebugFromEnvironment();

  GtkWidget* Window() const { return window_.get(); }
  // The container that the movie view fills.
  GtkWidget* MovieArea() const { return movie_area_; }
  // The "Home" button's click.
  void SetOnHome(std::function<void()> on_home) { on_home_ = std::move(on_home); }
  // The window is gone (closed by the user or by Close()).
  void SetOnClosed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }
  void Show();

  // TFormWindow
  void SetBorderless() override;
  void SetColor(std::uint32_t rgb) override;
  void SetDebugPanelVisible(bool visible) override;
  void Close() override;

  // TDebugLog: ANSI text, shown in the log (UTF-8).
  void AppendLine(std::string_view ansi_line) override;
  // A line of the host's own (UTF-8), e.g. from the movie backend.
  void AppendUtf8Line(std::string_view utf8_line);
  // Everything logged so far (UTF-8), one line each.
  std::string LogText() const;
  bool DebugPanelVisible() const { return gtk_widget_get_visible(debug_panel_); }

 private:
  bool debug_;
  TGObjectRef<GtkWidget> window_;  // sunk and held: valid until the destructor, whatever GTK destroyed
  GtkWidget* paned_ = nullptr;
  GtkWidget* movie_area_ = nullptr;
  GtkWidget* debug_panel_ = nullptr;
  GtkWidget* log_view_ = nullptr;
  TGObjectRef<GtkCssProvider> css_;
  std::function<void()> on_home_;
  std::function<void()> on_closed_;
  guint close_source_ = 0;
};

}  // namespace drovane
