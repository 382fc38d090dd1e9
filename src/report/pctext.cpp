#include "report/pctext.h"

#include "report/memo_buf.h"
#include "report/reportprinter.h"

namespace drovane {

void TPCText::Print() {
  TReportCanvas& canvas = *Canvas();
  TReportPrinter& printer = *Printer();
  const TXmlNode& node = *Node();
  if (node.HasAttribute("fontsize")) canvas.SetFontSize(AttributeFloat(node, "fontsize"));
  const double indent = node.HasAttribute("indent") ? AttributeFloat(node, "indent") / 72.0 : 0.0;
  TMemoBuf memo(canvas, canvas.MarginLeft() + indent, canvas.PageWidth() - canvas.MarginRight());
  memo.Append(ReportTextToUtf8(ElementText(&node)));
  memo.SetJustify(TextJustify(node));

  // A page this paragraph has just begun is not given up again for want of
  // room: with margins that leave half an inch or less on a whole page, the
  // rest prints there, past the bottom margin, instead of page after page.
  bool on_new_page = false;
  while (memo.HeightLeft() > 0) {
    const double height = memo.HeightLeft();
    if (printer.FitsOnPage(height) || (on_new_page && printer.RemainingHeight() <= kMinStartRoom)) {
      memo.PrintHeight(height);
    } else {
      if (printer.RemainingHeight() > kMinStartRoom) memo.PrintHeight(printer.RemainingHeight());
      printer.NewPage();
      on_new_page = true;
    }
  }
  canvas.SetFontSize(TReportCanvas::kDefaultFontSize);
  canvas.AdjustLine();
}

}  // namespace drovane
