/*
 * Stores each drawing call as an operation in a list instead of drawing it. The overrides fill in
 * an operation and hand it to Record, which counts it, stamps the current page and applies the
 * limit. The report system makes a canvas for each job and holds on to it, so the operations can
 * be read after the job has ended.
 */
#include "report/recording_canvas.h"

namespace drovane {

TRecordingCanvas::TRecordingCanvas(TPaperSize paper) : TReportCanvas(paper) {}

std::vector<TCanvasOp> TRecordingCanvas::OpsOf(TCanvasOp::TKind kind) const {
  std::vector<TCanvasOp> out;
  for (const TCanvasOp& op : ops_)
    if (op.Kind == kind) out.push_back(op);
  return out;
}

double TRecordingCanvas::MeasureText(std::string_view utf8) const {
  std::size_t code_points = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++code_points;
  return static_cast<double>(code_points) * FontSize() / 120.0;
}

double TRecordingCanvas::MeasureDescent() const { return FontSize() / 360.0; }

void TRecordingCanvas::Record(TCanvasOp op) {
  ++op_count_;
  op.Page = pages_;
  if (max_ops_ == 0 || ops_.size() < max_ops_) ops_.push_back(std::move(op));
}

void TRecordingCanvas::StartPage() {
  // The page is counted before it is recorded, so its own operation already carries the new
  // number.
  ++pages_;
  TCanvasOp op;
  op.Kind = TCanvasOp::TKind::Page;
  Record(std::move(op));
}

void TRecordingCanvas::DrawText(double x, double y, std::string_view utf8) {
  TCanvasOp op;
  op.Kind = TCanvasOp::TKind::Text;
  op.X1 = x;
  op.Y1 = y;
  op.FontSize = FontSize();
  op.Text = std::string(utf8);
  Record(std::move(op));
}

TCanvasOp TRecordingCanvas::Shape(TCanvasOp::TKind kind, double x1, double y1, double x2, double y2) {
  TCanvasOp op;
  op.Kind = kind;
  op.X1 = x1;
  op.Y1 = y1;
  op.X2 = x2;
  op.Y2 = y2;
  return op;
}

void TRecordingCanvas::DrawLine(double x1, double y1, double x2, double y2) {
  Record(Shape(TCanvasOp::TKind::Line, x1, y1, x2, y2));
}

void TRecordingCanvas::DrawBitmap(double x1, double y1, double x2, double y2, const TBitmap& bitmap) {
  TCanvasOp op = Shape(TCanvasOp::TKind::Bitmap, x1, y1, x2, y2);
  op.BitmapWidth = bitmap.Width;
  op.BitmapHeight = bitmap.Height;
  // Reading the first pixel needs a bitmap that is not empty; PrintBitmapRect drops empty ones
  // before they get here.
  op.BitmapPixel = bitmap.Pixels.front();
  Record(std::move(op));
}

void TRecordingReportSystem::Execute() {
  // This destroys the previous job's canvas, so a pointer obtained from Canvas() earlier is no
  // longer valid.
  canvas_ = std::make_unique<TRecordingCanvas>(paper_);
  canvas_->SetMaxOps(max_ops_);
  ++jobs_;
  canvas_->BeginJob();
  if (OnPrint) OnPrint(*canvas_);
  canvas_->EndJob();
}

}  // namespace drovane
