// The common base of the report printer, its components and the table rows
// and cells (in the reports of both players and drovane_report): each holds
// the canvas of the running job (not owned).
#pragma once

#include "report/report_canvas.h"

namespace drovane {

class TReportElement {
 public:
  TReportElement() = default;
  explicit TReportElement(TReportCanvas* canvas) : canvas_(canvas) {}

  TReportCanvas* Canvas() const { return canvas_; }
  void SetCanvas(TReportCanvas* canvas) { canvas_ = canvas; }

 private:
  TReportCanvas* canvas_ = nullptr;
};

}  // namespace drovane
