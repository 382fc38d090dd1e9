// A report job written to a PDF file through a cairo PDF surface, for both
// players, the headless driver and drovane_report. The pages go to a
// temporary file beside the target, which replaces the target only when the
// job has succeeded: a job stopped by an error leaves no partial PDF, and an
// existing file of that name stays as it was.
#pragma once

#include <string>

#include "report/report_canvas.h"

namespace drovane {

class TPdfReportSystem : public TReportSystem {
 public:
  // path: the file-system name (UTF-8) of the PDF to write.
  TPdfReportSystem(std::string path, TPaperSize paper) : path_(std::move(path)), paper_(paper) {}

  // Runs the job; raises EInOutError when the file cannot be written, and
  // lets an error of the print handler through, after removing the
  // temporary file either way.
  void Execute() override;

  const std::string& Path() const { return path_; }
  TPaperSize Paper() const { return paper_; }

 private:
  std::string path_;
  TPaperSize paper_;
};

}  // namespace drovane
