#include "lib/arraylib.h"

#include <cassert>

namespace drovane {

void AppendString(TWideStringArray& array, std::u16string text) { array.push_back(std::move(text)); }

void DeleteString(TWideStringArray& array, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return;
  array.erase(array.begin() + index);
}

TWideStringArray SplitString(std::u16string_view text, std::u16string_view separator) {
  assert(!separator.empty());
  TWideStringArray pieces;
  if (text.empty() || separator.empty()) {
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t hit = text.find(separator, p);
    const std::size_t end = hit == std::u16string_view::npos ? text.size() : hit;
    pieces.emplace_back(text.substr(p, end - p));
    p = end + separator.size();
  }
  if (text.size() >= separator.size() && text.ends_with(separator)) pieces.emplace_back();
  return pieces;
}

std::u16string JoinStrings(const TWideStringArray& array, std::u16string_view separator) {
  std::u16string out;
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (i > 0) out += separator;
    out += array[i];
  }
  return out;
}

}  // namespace drovane
