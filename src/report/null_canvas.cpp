/*
 * Runs one print job on a canvas of its own and keeps the page number reached, which is 1 when no
 * handler is set.
 */
#include "report/null_canvas.h"

namespace drovane {

void TNullReportSystem::Execute() {
  TNullReportCanvas canvas(paper_);
  canvas.BeginJob();
  if (OnPrint) OnPrint(canvas);
  canvas.EndJob();
  pages_ = canvas.PageNumber();
}

}  // namespace drovane
