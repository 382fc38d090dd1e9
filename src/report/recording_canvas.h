// The headless twin of the report canvas, for the tests, benchmarks and fuzz
// targets of reports: it draws nothing and records every drawing operation
// with its exact position in inches. Its font has fixed metrics, so that
// layouts can be checked to the last digit:
//   every code point is FontSize / 120 inch wide (10 points: 1/12 inch);
//   the descent is FontSize / 360 inch (10 points: 1/36 inch).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/report_canvas.h"

namespace drovane {

// One drawing operation as the recording canvas keeps it.
struct TCanvasOp {
  enum class TKind : std::uint8_t { Page, Text, Line, Bitmap };
  TKind Kind = TKind::Page;
  int Page = 0;  // the page the operation lands on, from 1
  // Text: x, y (baseline). Line: from (X1, Y1) to (X2, Y2). Bitmap: the rectangle.
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double FontSize = 0;
  std::string Text;  // UTF-8
  int BitmapWidth = 0, BitmapHeight = 0;
  std::uint32_t BitmapPixel = 0;  // the top-left pixel
};

class TRecordingCanvas : public TReportCanvas {
 public:
  explicit TRecordingCanvas(TPaperSize paper = {});

  const std::vector<TCanvasOp>& Ops() const { return ops_; }
  std::vector<TCanvasOp> OpsOf(TCanvasOp::TKind kind) const;
  int PageCount() const { return pages_; }
  // Operations beyond this many are counted but not kept (fuzzing keeps
  // memory bounded this way); 0 keeps everything.
  void SetMaxOps(std::size_t max_ops) { max_ops_ = max_ops; }
  std::size_t OpCount() const { return op_count_; }

 protected:
  double MeasureText(std::string_view utf8) const override;
  double MeasureDescent() const override;
  void StartPage() override;
  void FinishPage() override {}
  void DrawText(double x, double y, std::string_view utf8) override;
  void DrawLine(double x1, double y1, double x2, double y2) override;
  void DrawBitmap(double x1, double y1, double x2, double y2, const TBitmap& bitmap) override;

 private:
  static TCanvasOp Shape(TCanvasOp::TKind kind, double x1, double y1, double x2, double y2);
  void Record(TCanvasOp op);

  std::vector<TCanvasOp> ops_;
  int pages_ = 0;
  std::size_t max_ops_ = 0;
  std::size_t op_count_ = 0;
};

// A report system whose job draws on a recording canvas, kept for inspection.
class TRecordingReportSystem : public TReportSystem {
 public:
  explicit TRecordingReportSystem(TPaperSize paper = {}) : paper_(paper) {}
  void Execute() override;
  // The canvas of the last job; nullptr before the first.
  const TRecordingCanvas* Canvas() const { return canvas_.get(); }
  int JobCount() const { return jobs_; }
  void SetMaxOps(std::size_t max_ops) { max_ops_ = max_ops; }

 private:
  TPaperSize paper_;
  std::unique_ptr<TRecordingCanvas> canvas_;
  int jobs_ = 0;
  std::size_t max_ops_ = 0;
};

}  // namespace drovane
