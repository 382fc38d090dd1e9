// TApiLogPanel: the panel of the window of the player of standard packages
// that shows the API log to a course maker: the file it is written to, and
// one line per call of the page (the latest at the bottom, errors in red), as
// TApiLog keeps them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "app/package/api_log.h"

namespace drovane {

class TApiLogPanel {
 public:
  TApiLogPanel();
  ~TApiLogPanel();
  TApiLogPanel(const TApiLogPanel&) = delete;
  TApiLogPanel& operator=(const TApiLogPanel&) = delete;

  GtkWidget* Widget() const { return box_; }
  // What the header says of the file ("Written to ..." or why not).
  void SetHeader(const std::string& utf8);
  void Append(const TApiLogEntry& entry);
  // The text shown, for tests.
  std::string Text() const;
  std::string Header() const;

 private:
  GtkWidget* box_ = nullptr;
  GtkWidget* header_ = nullptr;
  GtkWidget* text_ = nullptr;
  GtkTextBuffer* buffer_ = nullptr;
  GtkTextTag* error_tag_ = nullptr;
  int lines_ = 0;
};

}  // namespace drovane
