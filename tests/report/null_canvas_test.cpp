// The null report system: the job runs its layout on a canvas that measures
// and draws nothing.
#include "report/null_canvas.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "report/recording_canvas.h"
#include "report/reportprinter.h"

namespace drovane {
namespace {

void Print(TReportSystem& system, const std::string& markup) {
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.Execute();
}

// Lines that fit move down by the line height alone: the pages break where
// they break on a canvas that measures.
TEST(NullReportSystemTest, PagesBreakByLineHeightAsOnACanvasThatMeasures) {
  std::string markup = "<r>";
  for (int line = 0; line < 150; ++line) markup += "<p>line " + std::to_string(line) + "</p>";
  markup += "</r>";
  TNullReportSystem nothing;
  TRecordingReportSystem recording;
  Print(nothing, markup);
  Print(recording, markup);
  ASSERT_NE(recording.Canvas(), nullptr);
  EXPECT_GT(recording.Canvas()->PageCount(), 2);
  EXPECT_EQ(nothing.PageCount(), recording.Canvas()->PageCount());
}

TEST(NullReportSystemTest, AnErrorOfTheJobLeavesExecute) {
  TNullReportSystem system;
  system.OnPrint = [](TReportCanvas&) { throw std::runtime_error("the job failed"); };
  EXPECT_THROW(system.Execute(), std::runtime_error);
}

}  // namespace
}  // namespace drovane
