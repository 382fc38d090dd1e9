// The prerequisites of an item of a standard package, for the player of
// standard packages: the SCORM 1.2 script of identifiers and operators ("&",
// "|", "~", parentheses, and "n*{a,b,c}": at least n of the set) that decides
// whether the item may be launched yet.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace drovane {

// The status of the item with an identifier, as its lesson_status says
// ("passed", "completed", "failed", "incomplete", "browsed", "not attempted").
using TItemStatus = std::function<std::u16string(std::u16string_view identifier)>;

// Whether the expression holds. An identifier holds when its item is
// "passed" or "completed"; "id=status" and "id<>status" compare with a
// status (also by its first letter, as AICC scripts write them). An empty
// expression holds. A malformed one raises EConvertError naming where.
bool PrerequisitesMet(std::u16string_view expression, const TItemStatus& status);

}  // namespace drovane
