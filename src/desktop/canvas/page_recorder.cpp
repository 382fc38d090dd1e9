/*
 * Each page is a recording surface of its own: BeginPage opens a context on it and EndPage drops
 * that context. The surfaces stay until the destructor, so PaintPage can replay a page repeatedly.
 */
#include "desktop/canvas/page_recorder.h"

namespace drovane {

TCairoPageRecorder::~TCairoPageRecorder() {
  if (cr_) cairo_destroy(cr_);
  for (cairo_surface_t* page : pages_) cairo_surface_destroy(page);
}

cairo_t* TCairoPageRecorder::BeginPage() {
  const cairo_rectangle_t extents{0, 0, paper_.Width * 72.0, paper_.Height * 72.0};
  pages_.push_back(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
  cr_ = cairo_create(pages_.back());
  return cr_;
}

void TCairoPageRecorder::EndPage() {
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
}

void TCairoPageRecorder::PaintPage(int index, cairo_t* cr) const {
  // An index outside the recorded pages paints nothing.
  if (index < 0 || index >= PageCount()) return;
  cairo_save(cr);
  cairo_set_source_surface(cr, pages_[static_cast<std::size_t>(index)], 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace drovane
