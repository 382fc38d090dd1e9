// TApiLogPanel: the panel of the window of the player of standard packages
// that shows the API log to a course maker: the file it is written to, and
// one line per call of the page (the latest at the bottom, errors in red), as
// TApiLog keeps them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "app/package/api_log.h"
#include "desktop/glib/glib_owners.h"

namespace drovane {

class TApiLogPanel {
 public:
  TApiLogPanel();
  ~TApiLogPanel();
  TApiLogPanel(const TApiLogPanel&) = delete;
  TApiLogPanel& operator=(const TApiLogPanel&) = delete;

  GtkWidget* Widget() const { return box_.get(); }
  // What the header says of the file ("Written to ..." or why not).
  void SetHeader(const std::string& utf8);
  void Append(const TApiLogEntry& entry);
  // The text shown, for tests.
  std::string Text() const;
  std::string Header() const;

 private:
  TGObjectRef<GtkWidget> box_;
  GtkWidget* header_ = nullptr;
  GtkWidget* text_ = nullptr;
  TGObjectRef<GtkTextBuffer> buffer_;
  GtkTextTag* error_tag_ = nullptr;
  int lines_ = 0;
};

}  // namespace drovane
