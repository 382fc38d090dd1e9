// The null twins of the report canvas and the report system. The canvas
// measures every text as 0 inch wide with no descent and draws nothing; the
// layout rules of TReportCanvas (positions, lines, pages) still run. The
// system's job runs its handler on such a canvas and writes nothing: for
// benchmarks and tests of the layout alone.
#pragma once

#include <string_view>

#include "report/report_canvas.h"

namespace drovane {

class TNullReportCanvas final : public TReportCanvas {
 public:
  explicit TNullReportCanvas(TPaperSize paper = {}) : TReportCanvas(paper) {}

 protected:
  double MeasureText(std::string_view) const override { return 0; }
  double MeasureDescent() const override { return 0; }
  void StartPage() override {}
  void FinishPage() override {}
  void DrawText(double, double, std::string_view) override {}
  void DrawLine(double, double, double, double) override {}
  void DrawBitmap(double, double, double, double, const TBitmap&) override {}
};

class TNullReportSystem final : public TReportSystem {
 public:
  explicit TNullReportSystem(TPaperSize paper = {}) : paper_(paper) {}
  // The job on a fresh null canvas; the pages it began are kept.
  void Execute() override;
  int PageCount() const { return pages_; }

 private:
  TPaperSize paper_;
  int pages_ = 0;
};

}  // namespace drovane
