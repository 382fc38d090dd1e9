/*
 * Cuts a script line into raw UTF-8 fields, then turns a text field into UTF-16. Splitting looks
 * only for real tab bytes, so an escaped tab stays inside its field until UnescapeField resolves
 * it. Neither step reports an error: a malformed escape comes through as text.
 */
#include "programs/drovane_headless/script_line.h"

#include "base/text/ascii.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// The code unit of "\uHHHH" at text[i] (the backslash), or -1.
long UnitEscape(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexDigitValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

std::vector<std::string_view> SplitScriptLine(std::string_view line, std::size_t max_fields) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  // A limit of 0 or 1 splits nothing, and an empty line still gives one empty field, so the result
  // is never empty.
  while (fields.size() + 1 < max_fields) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

std::u16string UnescapeField(std::string_view utf8) {
  std::u16string out;
  std::size_t plain = 0;  // start of the text not yet copied
  auto flush = [&](std::size_t end) { out += Utf8ToUtf16(utf8.substr(plain, end - plain)); };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '\\' || i + 1 == utf8.size()) continue;
    char16_t unit = 0;
    std::size_t length = 2;
    switch (utf8[i + 1]) {
      case 't':
        unit = u'\t';
        break;
      case 'n':
        unit = u'\n';
        break;
      case 'r':
        unit = u'\r';
        break;
      case '\\':
        unit = u'\\';
        break;
      case 'u': {
        const long code = UnitEscape(utf8, i);
        if (code < 0) continue;
        unit = static_cast<char16_t>(code);
        length = 6;
        break;
      }
      default:
        continue;
    }
    // For a\tb the backslash is at 1: flush copies "a", the tab is added, i becomes 2 and plain 3,
    // so copying resumes at "b".
    flush(i);
    out += unit;
    i += length - 1;
    plain = i + 1;
  }
  flush(utf8.size());
  return out;
}

}  // namespace drovane
