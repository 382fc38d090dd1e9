// A page sink that keeps each page as a cairo recording surface, to be
// painted later onto any cairo context: the way a print job of either player,
// which asks for its pages one at a time, replays a report that was laid out
// in one go.
#pragma once

#include <cairo.h>

#include <vector>

#include "desktop/canvas/cairo_canvas.h"

namespace drovane {

class TCairoPageRecorder : public TCairoPageSink {
 public:
  explicit TCairoPageRecorder(TPaperSize paper) : paper_(paper) {}
  ~TCairoPageRecorder() override;
  TCairoPageRecorder(const TCairoPageRecorder&) = delete;
  TCairoPageRecorder& operator=(const TCairoPageRecorder&) = delete;

  cairo_t* BeginPage() override;
  void EndPage() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Paints page index (from 0) onto cr, whose user space is points from the
  // top-left corner of the paper.
  void PaintPage(int index, cairo_t* cr) const;

 private:
  TPaperSize paper_;
  std::vector<cairo_surface_t*> pages_;
  cairo_t* cr_ = nullptr;
};

}  // namespace drovane
