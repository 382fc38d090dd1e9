// The report job behind the print and capture operations of the player of
// Flash course discs (and of its headless driver): the markup is run through
// a TReportPrinter on the report system that serves the destination (a PDF
// file on cairo, the printer chosen in the dialog).
#pragma once

#include <functional>
#include <memory>

#include "app/form_host.h"
#include "report/report_canvas.h"

namespace drovane {

class TMediaRenderer;

// The report system that writes a job to a destination; nullptr when the
// host serves no such destination (the job then prints nothing).
using TReportSystemFactory = std::function<std::unique_ptr<TReportSystem>(const TReportDestination&)>;

class TReportJob final : public TReportRunner {
 public:
  // media: the movie player for movie frames and formulas; may be none.
  explicit TReportJob(TReportSystemFactory systems, TMediaRenderer* media = nullptr)
      : systems_(std::move(systems)), media_(media) {}

  // One printer for one job: text, system, margins, then Execute, which
  // returns when the pages are written. Errors of the markup and of the job
  // leave to the caller.
  void RunReport(std::string_view ansi_markup, const TReportDestination& destination,
                 double margin_inches) override;

 private:
  TReportSystemFactory systems_;
  TMediaRenderer* media_;
};

}  // namespace drovane
