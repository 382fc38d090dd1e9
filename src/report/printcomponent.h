// The base of the components that print one element of the report markup (in
// the reports of both players and drovane_report), and the reading of numbers
// from the markup's attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/xml.h"
#include "report/reportelement.h"

namespace drovane {

class TReportPrinter;

// The base of the print components (TPC...): the element it prints and the
// printer whose page model it shares.
class TPrintComponent : public TReportElement {
 public:
  static constexpr int ScreenDPI = 96;

  TPrintComponent(TReportCanvas* canvas, const TXmlNode* node) : TReportElement(canvas), node_(node) {}

  void SetPrinter(TReportPrinter* printer) { printer_ = printer; }
  const TXmlNode* Node() const { return node_; }
  TReportPrinter* Printer() const { return printer_; }

  // RawText of the element's first child node when it has one (the CDATA
  // section that carries a paragraph's text), else its own RawText.
  static std::string ElementText(const TXmlNode* element);

 private:
  const TXmlNode* node_;
  TReportPrinter* printer_ = nullptr;
};

// Attribute values read as numbers: a decimal number written with the
// user's decimal separator, or a whole number. A value that is not one
// raises EConvertError naming the element and the attribute.
double AttributeFloat(const TXmlNode& element, std::string_view name);
std::int32_t AttributeInteger(const TXmlNode& element, std::string_view name);

// The justification of text that "align" asks for: "center" or "right",
// written exactly so; left for any other value and without the attribute.
TJustify TextJustify(const TXmlNode& element);

// Inches to whole pixels at ScreenDPI, rounded to the nearest, held to the
// range of an int (a billion-inch picture does not overflow).
int InchesToPixels(double inches);

}  // namespace drovane
