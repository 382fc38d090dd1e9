/*
 * Builds the window as a vertical split, movie area above and debug panel below, and passes its
 * events on through two callbacks. Clicks on the button go through the event gate, while Close
 * defers its work to an idle source whose id is kept so that the destructor can cancel it. Colours
 * are set through a style sheet that finds the widgets by name. Log lines end up in the text view
 * as UTF-8, which LogText reads back.
 */
#include "desktop/disc/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/ui/event_gate.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

constexpr int kDebugPanelHeight = 118;
constexpr int kCommandRowHeight = 41;

}  // namespace

bool TMainWindow::DebugFromEnvironment() {
  const char* value = std::getenv("DROVANE_DEBUG");
  return value && std::string(value) == "1";
}

TMainWindow::TMainWindow(bool debug) : debug_(debug) {
  window_.reset(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  gtk_window_set_title(GTK_WINDOW(window_.get()), "DVP");
  // SetColor's style sheet selects the window by this name, as it does the movie area by its own;
  // renaming either loses the background colour.
  gtk_widget_set_name(window_.get(), "dvp");
  gtk_window_set_default_size(GTK_WINDOW(window_.get()), 1024, 768);

  paned_ = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
  gtk_paned_set_wide_handle(GTK_PANED(paned_), TRUE);  // the 7-pixel splitter
  movie_area_ = gtk_event_box_new();
  gtk_widget_set_name(movie_area_, "movie-area");
  gtk_widget_set_hexpand(movie_area_, TRUE);
  gtk_widget_set_vexpand(movie_area_, TRUE);
  // The movie area takes the extra height when the window grows; the panel is packed without
  // resize and keeps its own.
  gtk_paned_pack1(GTK_PANED(paned_), movie_area_, TRUE, FALSE);

  debug_panel_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(debug_panel_, -1, kDebugPanelHeight);
  GtkWidget* command_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_size_request(command_row, -1, kCommandRowHeight);
  GtkWidget* home = gtk_button_new_with_label("Home");
  g_signal_connect(home, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* w = static_cast<TMainWindow*>(self);
                     // The callback is looked up on delivery, not on the click, so the one set at
                     // that moment runs.
                     TEventGate::Deliver([w] {
                       if (w->on_home_) w->on_home_();
                     });
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(command_row), home, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(debug_panel_), command_row, FALSE, FALSE, 0);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
  log_view_ = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(log_view_), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(log_view_), TRUE);
  gtk_container_add(GTK_CONTAINER(scroller), log_view_);
  gtk_box_pack_start(GTK_BOX(debug_panel_), scroller, TRUE, TRUE, 0);
  gtk_paned_pack2(GTK_PANED(paned_), debug_panel_, FALSE, FALSE);
  gtk_container_add(GTK_CONTAINER(window_.get()), paned_);

  css_.reset(gtk_css_provider_new());
  // The provider applies to the whole screen, not just to this window, hence the destructor has to
  // take it off again.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Needs css_ to exist, since it loads the rule into that provider.
  SetColor(0x000000);

  g_signal_connect(window_.get(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<TMainWindow*>(self);
                     if (w->on_closed_) w->on_closed_();
                   }),
                   this);
}

TMainWindow::~TMainWindow() {
  // A pending idle call holds a bare pointer to this object and must not run after it is gone.
  if (close_source_) g_source_remove(close_source_);
  // Disconnecting first keeps the destroy below from calling on_closed_ while the object is being
  // torn down.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(window_.get());
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_.get()));
}

void TMainWindow::Show() {
  gtk_widget_show_all(window_.get());
  gtk_window_maximize(GTK_WINDOW(window_.get()));
  // Has to follow gtk_widget_show_all, which makes the panel visible along with everything else.
  SetDebugPanelVisible(debug_);
}

void TMainWindow::SetBorderless() { gtk_window_set_decorated(GTK_WINDOW(window_.get()), FALSE); }

void TMainWindow::SetColor(std::uint32_t rgb) {
  char css[160];
  // The mask drops the top byte, so 0xFF102030 becomes #102030 and the colour always has six
  // digits.
  std::snprintf(css, sizeof css, "#dvp, #movie-area { background-color: #%06X; }", rgb & 0xFFFFFFu);
  gtk_css_provider_load_from_data(css_.get(), css, -1, nullptr);
}

void TMainWindow::SetDebugPanelVisible(bool visible) {
  // With DROVANE_DEBUG=1 the panel stays in sight whatever the form asks.
  gtk_widget_set_visible(debug_panel_, visible || debug_);
}

void TMainWindow::Close() {
  // Not inside the running event: the window goes from the main loop.
  if (close_source_) return;
  // Repeated calls before the idle source runs are absorbed by the check on close_source_, so one
  // request hides the window and reports the closing once.
  close_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* w = static_cast<TMainWindow*>(self);
        // Cleared before the callback, since returning G_SOURCE_REMOVE ends this source: the
        // destructor then has no old id to remove, and a new Close can be scheduled.
        w->close_source_ = 0;
        // Hiding leaves the widgets in place; destroying them is left to the destructor.
        gtk_widget_hide(w->window_.get());
        if (w->on_closed_) w->on_closed_();
        return G_SOURCE_REMOVE;
      },
      this);
}

void TMainWindow::AppendLine(std::string_view ansi_line) { AppendUtf8Line(AnsiToUtf8(ansi_line)); }

void TMainWindow::AppendUtf8Line(std::string_view utf8_line) {
  std::string line(utf8_line);
  // A GTK text buffer accepts only valid UTF-8, so a line that fails the check is taken as ANSI
  // and converted.
  if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) line = AnsiToUtf8(utf8_line);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(log_view_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, (line + "\n").c_str(), -1);
  if (debug_) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // Flushed line by line, so the mirrored log is complete up to the last line even if the
    // process then stops abruptly.
    std::fflush(stderr);
  }
}

std::string TMainWindow::LogText() const {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(log_view_));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // GTK returns a newly allocated copy, which TGChars frees after the string is built from it.
  const TGChars text(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
  return text ? text.get() : "";
}

}  // namespace drovane
