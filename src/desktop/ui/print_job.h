// A report job of either player sent to the printer chosen in the print
// dialog. The report is laid out once on the chosen page setup's paper, in
// its orientation (recorded pages); the pages are then painted onto the
// surface of a GTK print job made from the dialog's own printer, settings and
// page setup, and the job is sent. The job is never looked up again by the
// printer's name, so a print system that does not answer cannot hold it:
// sending has a bounded time, during which the main loop runs (the movies
// keep playing) and the program's own events wait. GTK's "Print to File"
// printer writes the file named in the dialog, in the format chosen there,
// without any print server.
#pragma once

#include "desktop/ui/dialogs.h"
#include "report/report_canvas.h"

namespace drovane {

class TGtkPrintReportSystem final : public TReportSystem {
 public:
  // How long the print system may take to accept a job.
  static constexpr int kDefaultSendTimeoutMs = 30000;

  explicit TGtkPrintReportSystem(const TPrinterChoice& choice, int send_timeout_ms = kDefaultSendTimeoutMs)
      : choice_(choice), send_timeout_ms_(send_timeout_ms) {}
  // Returns when the print system has accepted the job (or the file is
  // written); raises EInOutError with the system's message when the job
  // fails or is not accepted in time.
  void Execute() override;

 private:
  const TPrinterChoice& choice_;
  int send_timeout_ms_;
};

}  // namespace drovane
