// A report job sent to the printer chosen in the print dialog: the report
// is laid out once on the printer's paper (recorded pages), then GTK's print
// job asks for the pages one by one and each is painted on its context.
// GTK's own "Print to File" printer works without CUPS.
#pragma once

#include "platform/ui/dialogs.h"
#include "report/ReportCanvas.h"

namespace drovane {

class TGtkPrintReportSystem final : public TReportSystem {
 public:
  TGtkPrintReportSystem(GtkWindow* owner, const TPrinterChoice& choice) : owner_(owner), choice_(choice) {}
  // Raises EInOutError when the job fails.
  void Execute() override;

 private:
  GtkWindow* owner_;
  const TPrinterChoice& choice_;
};

}  // namespace drovane
