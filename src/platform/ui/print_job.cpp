#include "platform/ui/print_job.h"

#include "lib/errors.h"
#include "platform/canvas/CairoCanvas.h"
#include "platform/canvas/PageRecorder.h"
#include "platform/canvas/Paper.h"
#include "platform/ui/event_gate.h"

namespace drovane {

void TGtkPrintReportSystem::Execute() {
  TPaperSize paper = DefaultPaper();
  if (choice_.PageSetup)
    paper = {gtk_page_setup_get_paper_width(choice_.PageSetup, GTK_UNIT_INCH),
             gtk_page_setup_get_paper_height(choice_.PageSetup, GTK_UNIT_INCH)};
  TCairoPageRecorder pages(paper);
  {
    TCairoCanvas canvas(paper, pages);
    canvas.BeginJob();
    if (OnPrint) OnPrint(canvas);
    canvas.EndJob();
  }

  GtkPrintOperation* job = gtk_print_operation_new();
  if (choice_.Settings) gtk_print_operation_set_print_settings(job, choice_.Settings);
  if (choice_.PageSetup) gtk_print_operation_set_default_page_setup(job, choice_.PageSetup);
  gtk_print_operation_set_job_name(job, "DVP");
  gtk_print_operation_set_use_full_page(job, TRUE);
  gtk_print_operation_set_unit(job, GTK_UNIT_POINTS);
  gtk_print_operation_set_n_pages(job, pages.PageCount() > 0 ? pages.PageCount() : 1);
  g_signal_connect(job, "draw-page",
                   G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
                     auto* recorded = static_cast<TCairoPageRecorder*>(data);
                     if (page < recorded->PageCount())
                       recorded->PaintPage(page, gtk_print_context_get_cairo_context(context));
                   }),
                   &pages);
  GError* error = nullptr;
  GtkPrintOperationResult result;
  {
    TEventGate::THold hold;  // the job may run a nested loop (progress, a printer's answer)
    result = gtk_print_operation_run(job, GTK_PRINT_OPERATION_ACTION_PRINT, owner_, &error);
  }
  g_object_unref(job);
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    const std::string message = error ? error->message : "the printer refused the job";
    if (error) g_error_free(error);
    throw EInOutError("Cannot print: " + message);
  }
}

}  // namespace drovane
