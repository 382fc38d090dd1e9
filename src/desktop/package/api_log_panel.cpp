/*
 * Builds a box with a header label above a read-only text view, and adds log entries to the view's
 * buffer as lines. The panel owns the box and the buffer; the label, the view and the error tag
 * are plain pointers that live through those two. A line count kept beside the buffer decides when
 * the oldest line has to go.
 */
#include "desktop/package/api_log_panel.h"

namespace drovane {

TApiLogPanel::TApiLogPanel() {
  // Sinking the floating reference makes it the panel's own, so the box does not depend on being
  // put in a container.
  box_.reset(static_cast<GtkWidget*>(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 2))));
  gtk_widget_set_name(box_.get(), "api-log");
  header_ = gtk_label_new("API log");
  gtk_label_set_xalign(GTK_LABEL(header_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(header_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_selectable(GTK_LABEL(header_), TRUE);
  gtk_box_pack_start(GTK_BOX(box_.get()), header_, FALSE, FALSE, 2);
  buffer_.reset(gtk_text_buffer_new(nullptr));
  error_tag_ = gtk_text_buffer_create_tag(buffer_.get(), "error", "foreground", "#b00020", nullptr);
  text_ = gtk_text_view_new_with_buffer(buffer_.get());
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text_), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(text_), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_), GTK_WRAP_NONE);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), text_);
  gtk_box_pack_start(GTK_BOX(box_.get()), scroller, TRUE, TRUE, 0);
  gtk_widget_show_all(box_.get());
}

// Destroying takes the box out of its parent along with its children; the panel's own reference is
// dropped only afterwards, with the member.
TApiLogPanel::~TApiLogPanel() { gtk_widget_destroy(box_.get()); }

void TApiLogPanel::SetHeader(const std::string& utf8) {
  gtk_label_set_text(GTK_LABEL(header_), utf8.c_str());
}

// The count matches the buffer only while ApiLogLine gives text without a line break.
void TApiLogPanel::Append(const TApiLogEntry& entry) {
  // As many lines as the log keeps: the oldest go first.
  if (lines_ >= static_cast<int>(TApiLog::kKeptEntries)) {
    GtkTextIter start, second;
    gtk_text_buffer_get_start_iter(buffer_.get(), &start);
    gtk_text_buffer_get_iter_at_line(buffer_.get(), &second, 1);
    gtk_text_buffer_delete(buffer_.get(), &start, &second);
    --lines_;
  }
  // Fetched after the deletion, because changing the buffer invalidates iterators.
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer_.get(), &end);
  const std::string line = ApiLogLine(entry) + "\n";
  // An error of "0" means success, as an empty one does, so neither is shown in red.
  if (!entry.Error.empty() && entry.Error != u"0")
    gtk_text_buffer_insert_with_tags(buffer_.get(), &end, line.c_str(), -1, error_tag_, nullptr);
  else
    gtk_text_buffer_insert(buffer_.get(), &end, line.c_str(), -1);
  ++lines_;
  gtk_text_buffer_get_end_iter(buffer_.get(), &end);
  // The end lies after the last newline, at column 0, so a long line does not pull the view
  // sideways. The mark is deleted after use, or one would be left per entry.
  GtkTextMark* mark = gtk_text_buffer_create_mark(buffer_.get(), nullptr, &end, FALSE);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(text_), mark);
  gtk_text_buffer_delete_mark(buffer_.get(), mark);
}

std::string TApiLogPanel::Text() const {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer_.get(), &start, &end);
  const TGChars text(gtk_text_buffer_get_text(buffer_.get(), &start, &end, FALSE));
  return text ? text.get() : "";
}

std::string TApiLogPanel::Header() const { return gtk_label_get_text(GTK_LABEL(header_)); }

}  // namespace drovane
