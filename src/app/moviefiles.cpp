#include "app/moviefiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/text/ascii.h"

namespace drovane {
namespace {

std::vector<std::string> Levels(std::string_view path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) levels.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

bool IsHidden(std::string_view level) { return level.starts_with('.') && level != "." && level != ".."; }

std::optional<std::string> CurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return std::string(cwd.get());
}

// The real name of a path whose last levels may not exist yet: the longest
// existing part with its links resolved, then the missing levels as written.
// nullopt when a missing level is ".." or a link that leads nowhere, or the
// existing part cannot be resolved.
std::optional<std::string> RealName(std::string_view path) {
  std::string absolute(path);
  if (!absolute.starts_with('/')) {
    const auto cwd = CurrentFolder();
    if (!cwd) return std::nullopt;
    absolute = *cwd + "/" + absolute;
  }
  const std::vector<std::string> levels = Levels(absolute);
  std::string existing = "/";
  std::size_t found = 0;
  for (; found < levels.size(); ++found) {
    const std::string next = (existing == "/" ? "/" : existing + "/") + levels[found];
    struct stat st;
    if (::stat(next.c_str(), &st) != 0) break;
    existing = next;
  }
  char resolved[PATH_MAX];
  if (!::realpath(existing.c_str(), resolved)) return std::nullopt;
  std::string real = resolved;
  std::string written = existing;
  for (std::size_t i = found; i < levels.size(); ++i) {
    if (levels[i] == "..") return std::nullopt;
    if (levels[i] == ".") continue;
    written += "/" + levels[i];
    struct stat st;
    if (::lstat(written.c_str(), &st) == 0) return std::nullopt;  // a dangling link
    real += (real == "/" ? "" : "/") + levels[i];
  }
  return real;
}

// The part of path below folder (empty for the folder itself), or nullopt
// when path does not lie in it.
std::optional<std::string_view> Below(std::string_view path, std::string_view folder) {
  if (path == folder) return std::string_view();
  if (!path.starts_with(folder) || path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size() + 1);
}

}  // namespace

void TMovieFilePlaces::Allow(std::string_view system_folder, TSource source) {
  if (!system_folder.starts_with('/') || system_folder.find('\0') != std::string_view::npos ||
      system_folder.size() >= PATH_MAX)
    return;
  const auto real = RealName(system_folder);
  if (!real || *real == "/") return;
  if (source == TSource::Movie)
    for (const std::string& level : Levels(*real))
      if (IsHidden(level)) return;
  folders_.push_back(*real);
}

std::optional<std::string> TMovieFilePlaces::Refusal(std::string_view system_path) const {
  if (system_path.find('\0') != std::string_view::npos) return "the name holds a NUL character";
  // Also keeps the walk over the levels short: a movie's name may be megabytes long.
  if (system_path.size() >= PATH_MAX) return "the name is longer than the system allows";
  const auto real = RealName(system_path);
  if (!real) return "the path cannot be followed (a missing level \"..\" or a link that leads nowhere)";
  for (const std::string& folder : folders_) {
    const auto rest = Below(*real, folder);
    if (!rest) continue;
    for (const std::string& level : Levels(*rest))
      if (IsHidden(level)) return "it leads into the hidden " + level + " of " + folder;
    return std::nullopt;
  }
  return "it leads to " + *real + ", outside the course, documents, tracking, temporary and chosen folders";
}

bool IsWebOrMailAddress(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (StartsWithAsciiLower(text, scheme)) return true;
  }
  return false;
}

}  // namespace drovane
