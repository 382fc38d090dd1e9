// The values that both players hand to a page's script and read back from
// it: string literals that carry any UTF-16 text exactly, the values and
// properties a page sent, and the end of a script run in a page.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace drovane {

// A JavaScript string literal, in double quotes, ASCII only: every code unit
// outside printable ASCII (and ", \, <, >) as \uXXXX, lone surrogates too.
std::string JsString(std::u16string_view text);

// What a page's script handed over: a value as text (empty for undefined
// or null), an object's property as text, or as a whole number (-1 when it
// is none).
std::string JsValueText(JSCValue* value);
std::string JsStringProperty(JSCValue* object, const char* name);
int JsIntProperty(JSCValue* object, const char* name);

// How a script run in a page (webkit_web_view_evaluate_javascript) ended:
// the engine's message when it failed, else its value as text (nothing for
// undefined or null).
struct TScriptEnd {
  std::optional<std::string> Error;
  std::optional<std::string> Value;
};
TScriptEnd FinishPageScript(GObject* view, GAsyncResult* result);

}  // namespace drovane
