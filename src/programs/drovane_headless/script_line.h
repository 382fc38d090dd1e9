// The lines of a headless driver's script (for both kinds of course): fields
// separated by one tab; in a text field "\t", "\n", "\r", "\\" and "\uHHHH"
// stand for a tab, a line feed, a carriage return, a backslash and any UTF-16
// code unit. Any other backslash stands for itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovane {

// The fields of a line (a trailing CR dropped). The last of at most
// max_fields fields takes the rest of the line, tabs included.
std::vector<std::string_view> SplitScriptLine(std::string_view line, std::size_t max_fields);

// A text field (UTF-8) with its escapes resolved.
std::u16string UnescapeField(std::string_view utf8);

}  // namespace drovane
