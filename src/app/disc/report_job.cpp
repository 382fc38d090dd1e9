#include "app/disc/report_job.h"

#include "report/reportprinter.h"

namespace drovane {

void TReportJob::RunReport(std::string_view ansi_markup, const TReportDestination& destination,
                           double margin_inches) {
  const std::unique_ptr<TReportSystem> system = systems_ ? systems_(destination) : nullptr;
  if (!system) return;
  TReportPrinter printer;
  printer.SetDocumentText(std::string(ansi_markup));
  printer.SetReportSystem(system.get());
  printer.SetMargins(margin_inches, margin_inches, margin_inches, margin_inches);
  printer.SetMediaRenderer(media_);
  printer.Execute();
}

}  // namespace drovane
