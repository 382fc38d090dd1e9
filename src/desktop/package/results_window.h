// TResultsWindow, in the player of standard packages: the results of a
// package's learners, in a window of the package window: a learner chosen
// above; each lesson's status, score, time, attempts and last visit; below,
// the objectives and interactions of the lesson selected; and the results
// taken away, of the learner shown or of every learner, as CSV, as a PDF
// report or printed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/package/package_results.h"
#include "desktop/glib/glib_owners.h"
#include "desktop/ui/dialogs.h"

namespace drovane {

struct TResultsWindowOptions {
  GtkWindow* Owner = nullptr;
  std::u16string PackageTitle;
  std::vector<std::u16string> Learners;
  std::u16string Learner;  // shown first
  // The results of the learners named, every learner when none, read now.
  std::function<std::vector<TLearnerResults>(const std::vector<std::u16string>& learners)> Load;
  TDialogHook Hook;  // sees the save and print dialogs and the message boxes
};

class TResultsWindow {
 public:
  explicit TResultsWindow(TResultsWindowOptions options);
  ~TResultsWindow();
  TResultsWindow(const TResultsWindow&) = delete;
  TResultsWindow& operator=(const TResultsWindow&) = delete;

  GtkWidget* Window() const { return window_.get(); }
  void Present();
  // Shows a learner's results, read again from the store.
  void ShowLearner(const std::u16string& learner);
  // Selects a lesson (its index in the results); its details show below.
  void SelectLesson(int lesson);
  // Whether the exports take every learner (the "All learners" box).
  void SetAllLearners(bool all);

  // What the buttons do, after their dialog: false with a box that says why.
  bool ExportCsv(const std::u16string& path);
  bool ExportPdf(const std::u16string& path);
  void Print();

  // What the views hold, for tests: one line per row, cells by tabs.
  std::string LessonRows() const;
  std::string DetailRows() const;

 private:
  std::vector<TLearnerResults> Exported() const;
  void Fill();
  void ShowDetails(int lesson);
  void SaveAs(bool pdf);
  void Tell(const std::string& utf8);

  TResultsWindowOptions options_;
  TLearnerResults shown_;
  TGObjectRef<GtkWidget> window_;
  GtkWidget* learner_ = nullptr;
  GtkWidget* all_ = nullptr;
  GtkWidget* lessons_ = nullptr;
  GtkWidget* details_ = nullptr;
  TGObjectRef<GtkTreeStore> lesson_store_;
  TGObjectRef<GtkListStore> detail_store_;
  bool updating_ = false;  // the learner chooser is set, not chosen
};

}  // namespace drovane
