/*
 * Renders a formula into a bitmap of fixed size and prints it at the left margin, on a new page if
 * it does not fit. The source is either a movie that takes the formula in its query or the formula
 * text itself, depending on whether the movie file exists.
 */
#include "report/pcmathml.h"

#include "lib/file_io.h"
#include "report/mediaconverter.h"
#include "report/reportprinter.h"

namespace drovane {

std::string TPCMathml::FormulaQuery(const std::string& formula) {
  return std::string(kFormulaMovie) + "?sMML=" + formula + "&sWidth=" + std::to_string(kPixelWidth) +
         "&sHeight=" + std::to_string(kPixelHeight);
}

void TPCMathml::Print() {
  const TXmlNode* first = Node()->Child(0);
  if (!first) return;
  TReportCanvas& canvas = *Canvas();
  TReportPrinter& printer = *Printer();
  // 200 by 100 pixels at 96 to the inch give about 2.08 by 1.04 inches.
  const double width = kPixelWidth / static_cast<double>(ScreenDPI);
  const double height = kPixelHeight / static_cast<double>(ScreenDPI);
  formula_ = first->ToText();

  TMediaConverter converter(printer.MediaRenderer());
  converter.SetSize(kPixelWidth, kPixelHeight);
  converter.SetBasePath(printer.MathmlImageFolder());
  converter.SetZoomSize(kPixelWidth, kPixelHeight);
  // The folder and the file name are joined as they are, so the folder has to end with its path
  // separator.
  if (FileExists(printer.MathmlImageFolder() + kFormulaMovie))
    converter.LoadMedia(FormulaQuery(formula_));
  else
    converter.LoadFormula(formula_);
  const TBitmap bitmap = converter.GetBitmap();

  double y = canvas.YPos();
  if (!printer.FitsOnPage(height)) {
    printer.NewPage();
    y = canvas.MarginTop();
  }
  const double x = canvas.MarginLeft();
  canvas.PrintBitmapRect(x, y, x + width, y + height, bitmap);
  canvas.SetYPos(y + height);
  canvas.NewLine();
}

}  // namespace drovane
