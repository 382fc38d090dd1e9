/*
 * Holds what the print components share: fetching an element's text, reading its attributes as
 * numbers or a justification, and converting inches to pixels. Both number readers pass a failed
 * conversion to one helper, which raises it again with the element and attribute named.
 */
#include "report/printcomponent.h"

#include <cmath>

#include "base/errors.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"
#include "system/locale/locale_clock.h"

namespace drovane {
namespace {

// Being noreturn, this lets the readers end in their catch block without returning a value.
[[noreturn]] void RaiseAttributeError(const TXmlNode& element, std::string_view name,
                                      const EConvertError& e) {
  throw EConvertError("Element \"" + AnsiToUtf8(element.Name()) + "\", attribute \"" + std::string(name) +
                      "\": " + e.what());
}

}  // namespace

std::string TPrintComponent::ElementText(const TXmlNode* element) {
  if (!element) return {};
  if (const TXmlNode* first = element->Child(0)) return first->RawText();
  return element->RawText();
}

double AttributeFloat(const TXmlNode& element, std::string_view name) {
  try {
    return StrToFloat(element.Attribute(name), DecimalSeparator());
  } catch (const EConvertError& e) {
    RaiseAttributeError(element, name, e);
  }
}

std::int32_t AttributeInteger(const TXmlNode& element, std::string_view name) {
  try {
    return StrToInt(element.Attribute(name));
  } catch (const EConvertError& e) {
    RaiseAttributeError(element, name, e);
  }
}

TJustify TextJustify(const TXmlNode& element) {
  const std::string align = element.Attribute("align");
  if (align == "center") return TJustify::Center;
  if (align == "right") return TJustify::Right;
  return TJustify::Left;
}

int InchesToPixels(double inches) {
  const double pixels = std::round(inches * TPrintComponent::ScreenDPI);
  // Casting a double outside the range of int is undefined, so both ends are cut off first. The
  // negated comparison also catches NaN, which gives 0.
  if (!(pixels > -2147483648.0)) return pixels != pixels ? 0 : -2147483647 - 1;
  if (pixels >= 2147483647.0) return 2147483647;
  return static_cast<int>(pixels);
}

}  // namespace drovane
