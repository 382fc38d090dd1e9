/*
 * Turns an image element into a bitmap placed on the page. The size in inches is settled first,
 * because the horizontal position, the pixel size asked of the converter and the page-break test
 * all depend on it. The text position then moves to the picture's bottom edge and on by one line.
 */
#include "report/pcimage.h"

#include "lib/file_io.h"
#include "lib/graphic.h"
#include "report/mediaconverter.h"
#include "report/reportprinter.h"

namespace drovane {

void TPCImage::Print() {
  TReportCanvas& canvas = *Canvas();
  TReportPrinter& printer = *Printer();
  const TXmlNode& node = *Node();
  TMediaConverter converter(printer.MediaRenderer());
  path_ = node.Attribute("src");
  alignment_ = node.Attribute("align");
  if (node.HasAttribute("proportional")) proportional_ = AttributeInteger(node, "proportional") == 1;

  // One of the two attributes alone is ignored, and the size then comes from the file.
  if (node.HasAttribute("width") && node.HasAttribute("height")) {
    width_ = AttributeFloat(node, "width") / ScreenDPI;
    height_ = AttributeFloat(node, "height") / ScreenDPI;
  } else {
    int pixel_width = 0, pixel_height = 0;
    GetMediaSize(path_, pixel_width, pixel_height);
    width_ = pixel_width / static_cast<double>(ScreenDPI);
    height_ = pixel_height / static_cast<double>(ScreenDPI);
  }
  const double printable = printer.PrintableWidth();
  // The height is scaled before the width is overwritten, since the ratio needs the old width: 10
  // by 5 inches on 7.5 printable inches becomes 7.5 by 3.75.
  if (width_ >= height_ && printable < width_) {
    height_ = printable / width_ * height_;
    width_ = printable;
  }
  if (alignment_ == "center")
    x_ = (canvas.PageWidth() - width_) / 2;
  else if (alignment_ == "right")
    x_ = canvas.PageWidth() - width_ - canvas.MarginRight();
  else
    x_ = canvas.MarginLeft();

  converter.SetSize(InchesToPixels(width_), InchesToPixels(height_));
  converter.SetBasePath(ExtractFilePath(path_));
  converter.LoadMedia(ExtractFileName(path_));
  const TBitmap bitmap = converter.GetBitmap();

  if (printer.FitsOnPage(height_)) {
    y_ = canvas.YPos();
  } else {
    printer.NewPage();
    y_ = canvas.MarginTop();
  }
  canvas.PrintBitmapRect(x_, y_, x_ + width_, y_ + height_, bitmap);
  canvas.SetYPos(y_ + height_);
  canvas.NewLine();
}

}  // namespace drovane
