#include "desktop/web/page_values.h"

#include "base/text/ascii.h"
#include "desktop/glib/glib_owners.h"

namespace drovane {

std::string JsString(std::u16string_view text) {
  const char* hex = kLowerHexDigits;
  std::string out = "\"";
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'<' && c != u'>') {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    }
  }
  return out + "\"";
}

std::string JsValueText(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
  const TGChars text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

std::string JsStringProperty(JSCValue* object, const char* name) {
  const TGObjectRef<JSCValue> value(jsc_value_object_get_property(object, name));
  return JsValueText(value.get());
}

int JsIntProperty(JSCValue* object, const char* name) {
  const TGObjectRef<JSCValue> value(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_int32(value.get()) : -1;
}

TScriptEnd FinishPageScript(GObject* view, GAsyncResult* result) {
  GError* raw_error = nullptr;
  const TGObjectRef<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  const TGErrorRef error(raw_error);
  TScriptEnd end;
  if (error) {
    end.Error = error->message;
  } else if (value && !jsc_value_is_null(value.get()) && !jsc_value_is_undefined(value.get())) {
    end.Value = JsValueText(value.get());
  }
  return end;
}

}  // namespace drovane
