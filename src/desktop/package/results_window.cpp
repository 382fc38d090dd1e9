/*
 * Shows a learner's results in two linked tables and sends results to a CSV file, a PDF or a
 * printer. ShowLearner() loads a learner into shown_, and Fill() builds the lesson tree from it;
 * the kIndex of a selected row leads back to shown_.Lessons, from which ShowDetails() fills the
 * lower list. Exporting and printing do not read the tables: Exported() calls options_.Load again.
 * That callback must already be set when the window is made with a learner, since the constructor
 * shows that learner.
 */
#include "desktop/package/results_window.h"

#include <algorithm>
#include <exception>

#include "desktop/canvas/paper.h"
#include "desktop/canvas/pdf_report.h"
#include "desktop/ui/print_job.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// Both enums give the order of the store's types and of the titles passed to AddColumns(). kIndex,
// the row's place in shown_.Lessons, is an integer without a title; it comes after the text
// columns so that Rows() can read those as one run.
enum TLessonColumn { kTitle, kStatus, kScore, kTime, kAttempts, kVisit, kIndex, kLessonColumns };
enum TDetailColumn {
  kKind,
  kId,
  kOutcome,
  kDetailScore,
  kType,
  kResponse,
  kCorrect,
  kLatency,
  kAttempt,
  kDetailColumns
};

std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// The title at position n shows model column n, so the titles must follow the enum from its first
// value without gaps. The first column takes the spare width and shortens its text.
void AddColumns(GtkTreeView* view, std::initializer_list<const char*> titles) {
  int column = 0;
  for (const char* title : titles) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* c = gtk_tree_view_column_new_with_attributes(title, cell, "text", column, nullptr);
    gtk_tree_view_column_set_resizable(c, TRUE);
    if (column == 0) {
      g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
      gtk_tree_view_column_set_expand(c, TRUE);
    }
    gtk_tree_view_append_column(view, c);
    ++column;
  }
}

GtkWidget* Scrolled(GtkWidget* child) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), child);
  return scroller;
}

// The rows of a model, depth first, each "cell\tcell...".
void Rows(GtkTreeModel* model, GtkTreeIter* parent, int columns, std::string& out) {
  // A null parent stands for the top level. The columns below the count must hold strings, since
  // their values are read into a gchar*. Cells that were not set come out empty, and nesting
  // leaves no trace in the text.
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_iter_children(model, &iter, parent); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    for (int c = 0; c < columns; ++c) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &iter, c, &text, -1);
      const TGChars owned(text);
      out += (c ? "\t" : "") + std::string(owned ? owned.get() : "");
    }
    out += "\n";
    Rows(model, &iter, columns, out);
  }
}

}  // namespace

TResultsWindow::TResultsWindow(TResultsWindowOptions options) : options_(std::move(options)) {
  window_.reset(static_cast<GtkWidget*>(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  gtk_widget_set_name(window_.get(), "results-window");
  gtk_window_set_title(GTK_WINDOW(window_.get()), ("Results \u2014 " + U8(options_.PackageTitle)).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_.get()), 900, 620);
  if (options_.Owner) gtk_window_set_transient_for(GTK_WINDOW(window_.get()), options_.Owner);
  // Closing hides it: the package window keeps it for the next time.
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(top), gtk_label_new_with_mnemonic("_Learner:"), FALSE, FALSE, 0);
  learner_ = gtk_combo_box_text_new();
  for (const std::u16string& name : options_.Learners)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(learner_), nullptr, U8(name).c_str());
  gtk_box_pack_start(GTK_BOX(top), learner_, FALSE, FALSE, 0);
  all_ = gtk_check_button_new_with_mnemonic("Export and print _all learners");
  gtk_box_pack_end(GTK_BOX(top), all_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), top, FALSE, FALSE, 0);

  lesson_store_.reset(gtk_tree_store_new(kLessonColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                         G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT));
  lessons_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(lesson_store_.get()));
  AddColumns(GTK_TREE_VIEW(lessons_), {"Lesson", "Status", "Score", "Time", "Attempts", "Last visit"});
  detail_store_.reset(gtk_list_store_new(kDetailColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                         G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                         G_TYPE_STRING, G_TYPE_STRING));
  details_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(detail_store_.get()));
  AddColumns(GTK_TREE_VIEW(details_), {"Objective / interaction", "Id", "Status / result", "Score", "Type",
                                       "Response", "Correct", "Latency", "Attempt"});
  // The first column says which kind the row is: the id column is the one to widen.
  gtk_tree_view_column_set_expand(gtk_tree_view_get_column(GTK_TREE_VIEW(details_), 0), FALSE);
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
  gtk_paned_pack1(GTK_PANED(paned), Scrolled(lessons_), TRUE, FALSE);
  gtk_paned_pack2(GTK_PANED(paned), Scrolled(details_), TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(paned), 360);
  gtk_box_pack_start(GTK_BOX(box), paned, TRUE, TRUE, 0);

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  struct TButton {
    const char* label;
    void (*action)(TResultsWindow*);
  };
  for (const TButton& b : {TButton{"Export _CSV\u2026", [](TResultsWindow* w) { w->SaveAs(false); }},
                           TButton{"Export _PDF\u2026", [](TResultsWindow* w) { w->SaveAs(true); }},
                           TButton{"P_rint\u2026", [](TResultsWindow* w) { w->Print(); }},
                           TButton{"_Close", [](TResultsWindow* w) { gtk_widget_hide(w->window_.get()); }}}) {
    GtkWidget* button = gtk_button_new_with_mnemonic(b.label);
    // The table's entries last only as long as the loop, so the function pointer is stored on the
    // button itself and fetched by the shared handler at the click. The lambdas capture nothing,
    // which is what lets them be plain pointers.
    g_object_set_data(G_OBJECT(button), "action", reinterpret_cast<gpointer>(b.action));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* clicked, gpointer self) {
                       auto action = reinterpret_cast<void (*)(TResultsWindow*)>(
                           g_object_get_data(G_OBJECT(clicked), "action"));
                       action(static_cast<TResultsWindow*>(self));
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(buttons), button);
  }
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_.get()), box);

  g_signal_connect(learner_, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer self) {
                     auto* w = static_cast<TResultsWindow*>(self);
                     // ShowLearner() moves the chooser itself, which emits "changed" too; without
                     // this test the same learner would be loaded again.
                     if (w->updating_) return;
                     const TGChars text(gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo)));
                     if (text) w->ShowLearner(Utf8ToUtf16(text.get()));
                   }),
                   this);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(lessons_)), "changed",
                   G_CALLBACK(+[](GtkTreeSelection* selection, gpointer self) {
                     GtkTreeModel* model = nullptr;
                     GtkTreeIter iter;
                     // Nothing is selected, for instance after Fill() has cleared the rows; Fill()
                     // empties the details itself.
                     if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
                     int index = -1;
                     gtk_tree_model_get(model, &iter, kIndex, &index, -1);
                     static_cast<TResultsWindow*>(self)->ShowDetails(index);
                   }),
                   this);
  gtk_widget_show_all(box);
  ShowLearner(options_.Learner);
}

TResultsWindow::~TResultsWindow() {
  // Disconnected before the widgets go, so that a change of the chooser or the selection during
  // their teardown cannot call into this object.
  g_signal_handlers_disconnect_by_data(learner_, this);
  g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(lessons_)), this);
  gtk_widget_destroy(window_.get());
}

void TResultsWindow::Present() { gtk_window_present(GTK_WINDOW(window_.get())); }

void TResultsWindow::ShowLearner(const std::u16string& learner) {
  if (learner.empty()) return;
  const auto results = options_.Load({learner});
  // Without results the learner still gets a record holding the name, so that the previous
  // learner's rows disappear and Exported() asks for the right one.
  shown_ = results.empty() ? TLearnerResults{learner, {}, {}} : results.front();
  // The chooser follows without telling again.
  for (std::size_t i = 0; i < options_.Learners.size(); ++i)
    if (options_.Learners[i] == learner &&
        gtk_combo_box_get_active(GTK_COMBO_BOX(learner_)) != static_cast<int>(i)) {
      // Skipped when the call came from the chooser, whose active index is then already i. A
      // learner missing from the list leaves the chooser where it was.
      updating_ = true;
      gtk_combo_box_set_active(GTK_COMBO_BOX(learner_), static_cast<int>(i));
      updating_ = false;
    }
  Fill();
}

void TResultsWindow::Fill() {
  gtk_tree_store_clear(lesson_store_.get());
  gtk_list_store_clear(detail_store_.get());
  if (!shown_.Problem.empty()) {
    // The problem takes the place of the lessons as a single row. Its index of -1 matches no
    // lesson, so selecting it leaves the details empty.
    GtkTreeIter iter;
    gtk_tree_store_append(lesson_store_.get(), &iter, nullptr);
    gtk_tree_store_set(lesson_store_.get(), &iter, kTitle,
                       ("The progress cannot be read: " + shown_.Problem).c_str(), kIndex, -1, -1);
    return;
  }
  std::vector<GtkTreeIter> parents;  // the last row of each depth
  int first_with_details = -1;
  for (std::size_t i = 0; i < shown_.Lessons.size(); ++i) {
    const TLessonResult& lesson = shown_.Lessons[i];
    // The depth cannot exceed the number of open levels. With depths 0, 2, 1 the second row is
    // placed at 1, under the first, and the third at 1 as well, beside the second. Once parents is
    // cut to that depth, its last element is the new row's parent.
    const std::size_t depth = std::min(static_cast<std::size_t>(std::max(lesson.Depth, 0)), parents.size());
    parents.resize(depth);
    GtkTreeIter iter;
    gtk_tree_store_append(lesson_store_.get(), &iter, depth ? &parents.back() : nullptr);
    parents.push_back(iter);
    const bool shown = lesson.Launchable;
    // The store copies the strings during the call, so the temporaries behind c_str(), which last
    // to the end of the statement, are enough. A heading shows neither status nor attempts, and a
    // count of 0 is left blank.
    gtk_tree_store_set(lesson_store_.get(), &iter, kTitle, U8(lesson.Title).c_str(), kStatus,
                       shown ? U8(lesson.Status).c_str() : "", kScore, U8(ScoreText(lesson)).c_str(), kTime,
                       U8(TimeText(lesson.TotalTime)).c_str(), kAttempts,
                       shown && lesson.Attempts ? std::to_string(lesson.Attempts).c_str() : "", kVisit,
                       U8(VisitText(lesson.LastVisit)).c_str(), kIndex, static_cast<int>(i), -1);
    // The first lesson with something for the lower list is selected once the tree is complete; if
    // there is none, the details stay empty.
    if (first_with_details < 0 && (!lesson.Objectives.empty() || !lesson.Interactions.empty()))
      first_with_details = static_cast<int>(i);
  }
  gtk_tree_view_expand_all(GTK_TREE_VIEW(lessons_));
  if (first_with_details >= 0) SelectLesson(first_with_details);
}

void TResultsWindow::SelectLesson(int lesson) {
  GtkTreeModel* model = GTK_TREE_MODEL(lesson_store_.get());
  // Depth first, as the rows were added.
  std::vector<GtkTreeIter> stack;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_first(model, &iter)) return;
  // Goes down before it goes across, with the parents on the stack. If lesson 0 contains lesson 1
  // and lesson 2 follows them, the search for 2 stacks 0, visits 1, finds nothing after it, takes
  // 0 back and moves on to 2.
  for (;;) {
    int index = -1;
    gtk_tree_model_get(model, &iter, kIndex, &index, -1);
    if (index == lesson) {
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(lessons_)), &iter);
      // Selecting a new row already leads here through "changed", but a row that was selected
      // before emits nothing. Filling twice does no harm, as ShowDetails() clears the list first.
      ShowDetails(lesson);
      return;
    }
    GtkTreeIter child;
    if (gtk_tree_model_iter_children(model, &child, &iter)) {
      stack.push_back(iter);
      iter = child;
      continue;
    }
    // gtk_tree_model_iter_next() makes the iterator invalid when there is no next row, so the walk
    // resumes from the parent on the stack. An empty stack means that no row has the index, and
    // the selection stays as it was.
    while (!gtk_tree_model_iter_next(model, &iter)) {
      if (stack.empty()) return;
      iter = stack.back();
      stack.pop_back();
    }
  }
}

void TResultsWindow::ShowDetails(int lesson) {
  // Cleared before the range check, so that an index of -1 empties the list.
  gtk_list_store_clear(detail_store_.get());
  if (lesson < 0 || lesson >= static_cast<int>(shown_.Lessons.size())) return;
  const TLessonResult& l = shown_.Lessons[static_cast<std::size_t>(lesson)];
  GtkTreeIter iter;
  for (const TObjectiveResult& o : l.Objectives) {
    gtk_list_store_append(detail_store_.get(), &iter);
    gtk_list_store_set(detail_store_.get(), &iter, kKind, "objective", kId, U8(o.Id).c_str(), kOutcome,
                       U8(o.Status).c_str(), kDetailScore, U8(ScoreText(o)).c_str(), -1);
  }
  // Both kinds share the columns: under "Score" an interaction shows its weighting, while an
  // objective leaves the columns from kType on unset.
  for (const TInteractionResult& i : l.Interactions) {
    gtk_list_store_append(detail_store_.get(), &iter);
    gtk_list_store_set(detail_store_.get(), &iter, kKind, "interaction", kId, U8(i.Id).c_str(), kOutcome,
                       U8(i.Result).c_str(), kDetailScore, U8(i.Weighting).c_str(), kType, U8(i.Type).c_str(),
                       kResponse, U8(i.Response).c_str(), kCorrect, U8(i.Correct).c_str(), kLatency,
                       U8(TimeText(i.Latency)).c_str(), kAttempt, std::to_string(i.Attempt).c_str(), -1);
  }
}

void TResultsWindow::SetAllLearners(bool all) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(all_), all); }

// Loads afresh instead of reusing shown_, so an export holds what Load returns at that moment,
// which may be newer than the table on screen. An empty argument stands for all learners.
std::vector<TLearnerResults> TResultsWindow::Exported() const {
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(all_))) return options_.Load({});
  return options_.Load({shown_.Learner});
}

bool TResultsWindow::ExportCsv(const std::u16string& path) {
  std::string reason;
  if (WriteStringToFile(ResultsToCsv(Exported()), path, &reason)) return true;
  Tell("The results could not be written to " + U8(path) + ": " + reason);
  return false;
}

bool TResultsWindow::ExportPdf(const std::u16string& path) {
  // Loading the results is inside the try as well, so an exception from it ends in the same
  // message as one from creating or printing the report.
  try {
    TPdfReportSystem pdf(SystemPath(path), DefaultPaper());
    PrintResultsReport(options_.PackageTitle, Exported(), pdf);
    return true;
  } catch (const std::exception& e) {
    Tell("The report could not be written to " + U8(path) + ": " + e.what());
    return false;
  }
}

void TResultsWindow::Print() {
  // choice links the two steps: the dialog is given it, and the job is made from it once Execute()
  // has accepted. Cancelling returns before the results are loaded.
  TPrinterChoice choice;
  TGtkPrintDialog dialog(GTK_WINDOW(window_.get()), choice);
  dialog.SetHook(options_.Hook);
  if (!dialog.Execute()) return;
  try {
    TGtkPrintReportSystem job(choice);
    PrintResultsReport(options_.PackageTitle, Exported(), job);
  } catch (const std::exception& e) {
    Tell(std::string("The results could not be printed: ") + e.what());
  }
}

void TResultsWindow::SaveAs(bool pdf) {
  TGtkSaveDialog dialog(GTK_WINDOW(window_.get()));
  dialog.SetHook(options_.Hook);
  TSaveDialogOptions save;
  save.DefaultExt = pdf ? u"pdf" : u"csv";
  save.Filter = pdf ? u"PDF report (*.pdf)|*.pdf" : u"CSV table (*.csv)|*.csv";
  const bool all = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(all_));
  // With "Ann" shown, the name proposed is "results-Ann.csv"; with the box for all learners
  // checked it is "results.csv".
  save.FileName = (all ? u"results" : u"results-" + shown_.Learner) + (pdf ? u".pdf" : u".csv");
  const auto chosen = dialog.Execute(save);
  if (!chosen) return;
  // The return values can be dropped here, since both exports tell the user of the failures they
  // report with false.
  if (pdf)
    ExportPdf(*chosen);
  else
    ExportCsv(*chosen);
}

void TResultsWindow::Tell(const std::string& utf8) {
  RunMessageBox(GTK_WINDOW(window_.get()), GTK_MESSAGE_WARNING, utf8, options_.Hook);
}

std::string TResultsWindow::LessonRows() const {
  std::string out;
  // The count is kIndex, not kLessonColumns: columns 0 to 5 are text, and the integer after them
  // cannot be read as a string.
  Rows(GTK_TREE_MODEL(lesson_store_.get()), nullptr, kIndex, out);
  return out;
}

std::string TResultsWindow::DetailRows() const {
  std::string out;
  // All the detail columns are strings, so the full count applies here. The store is a flat list,
  // and the recursion in Rows() finds no children.
  Rows(GTK_TREE_MODEL(detail_store_.get()), nullptr, kDetailColumns, out);
  return out;
}

}  // namespace drovane
