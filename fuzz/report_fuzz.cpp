// Whole report jobs on any markup, onto the recording canvas: no crash, no
// hang, every page accounted for and every printed text valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "report/recording_canvas.h"
#include "report/reportprinter.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  drovane::TRecordingReportSystem system;
  system.SetMaxOps(20000);
  drovane::TReportPrinter printer;
  printer.SetDocumentText(std::string(reinterpret_cast<const char*>(data), size));
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.SetMathmlImageFolder("/nonexistent/");
  try {
    printer.Execute();
  } catch (const drovane::EDrovaneError&) {
    return 0;  // malformed markup, a number that is not one, a memo without room
  }
  if (const drovane::TRecordingCanvas* canvas = system.Canvas()) {
    Check(canvas->PageCount() >= 1);
    for (const drovane::TCanvasOp& op : canvas->Ops()) {
      Check(op.Page >= 1 && op.Page <= canvas->PageCount());
      if (op.Kind == drovane::TCanvasOp::TKind::Text) Check(ValidUtf8(op.Text));
    }
  }
  return 0;
}
