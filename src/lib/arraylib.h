// TWideStringArray and the four operations with which the command handlers of
// the player of Flash course discs take apart and rebuild the ";"-joined
// arguments that movies send.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovane {

// A zero-based, growable array of wide strings.
using TWideStringArray = std::vector<std::u16string>;

void AppendString(TWideStringArray& array, std::u16string text);

// Removes the element at index; an index outside the array is refused (no change).
void DeleteString(TWideStringArray& array, int index);

// The pieces of text between occurrences of separator (never empty). An empty
// text gives no piece; a text ending with the separator gets a trailing empty
// piece, judged on the text's last characters alone ("aaa" at "aa" gives
// "", "a", "").
TWideStringArray SplitString(std::u16string_view text, std::u16string_view separator);

std::u16string JoinStrings(const TWideStringArray& array, std::u16string_view separator);

}  // namespace drovane
