#include "base/text/percent.h"

namespace drovane {

std::optional<std::string> PercentDecode(std::string_view text, TPercentRules rules) {
  std::string out;
  out.reserve(text.size());
  const bool ok = WalkPercentText(
      text, rules, [&](char c) { out += c; }, [&](const std::string& run) { out += run; });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace drovane
