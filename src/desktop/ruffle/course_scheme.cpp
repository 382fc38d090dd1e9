#include "desktop/ruffle/course_scheme.h"

#include <strings.h>

namespace drovane {

TSchemeRequest ParseSchemeUri(std::string_view uri) {
  const std::string prefix = std::string(kPlayerOrigin) + "/";
  if (uri.size() < prefix.size() || ::strncasecmp(uri.data(), prefix.data(), prefix.size()) != 0) return {};
  std::string_view path = uri.substr(prefix.size());
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  const auto slash = path.find('/');
  const std::string_view area = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  if (area == "runtime") return {TSchemeArea::Runtime, std::string(rest)};
  if (area == "course") return {TSchemeArea::Course, std::string(rest)};
  if (area == "movie") return {TSchemeArea::Movie, std::string(rest)};
  if (area == "command") return {TSchemeArea::Command, std::string(rest)};
  if (area.empty()) return {};
  return {TSchemeArea::Root, std::string(path)};
}

}  // namespace drovane
