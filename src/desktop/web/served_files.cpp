#include "desktop/web/served_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/text/ascii.h"
#include "base/text/percent.h"

namespace drovane {

namespace {

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The entry of folder named like level, exactly first, else without regard to ASCII case.
std::optional<std::string> MatchLevel(const std::string& folder, const std::string& level) {
  struct stat st;
  if (::lstat((folder + "/" + level).c_str(), &st) == 0) return level;
  struct TCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, TCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (::strcasecmp(name.c_str(), level.c_str()) == 0 && (!best || name < *best)) best = name;
  }
  return best;
}

bool Inside(const std::string& real_root, const std::string& real_path) {
  if (real_root == "/") return true;
  return real_path.size() > real_root.size() && real_path.compare(0, real_root.size(), real_root) == 0 &&
         real_path[real_root.size()] == '/';
}

}  // namespace

std::string CourseKey(const std::string& course_folder) {
  const std::string path = RealPath(course_folder).value_or(course_folder);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  const char* hex = kLowerHexDigits;
  std::string key = "c";
  for (int shift = 60; shift >= 0; shift -= 4) key += hex[(hash >> shift) & 15];
  return key;
}

TOpenFile::~TOpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

TOpenFile& TOpenFile::operator=(TOpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    size_ = other.size_;
    fd_ = other.Release();
  }
  return *this;
}

std::optional<TOpenFile> OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  TOpenFile file(fd, 0);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Reads of a regular file never wait on O_NONBLOCK; clear it all the same
  // for whoever reads the descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return TOpenFile(file.Release(), static_cast<std::int64_t>(st.st_size));
}

std::optional<std::string> ConfinedPath(const std::string& root, std::string_view encoded_path) {
  // A malformed escape or an encoded NUL is refused.
  const auto decoded = PercentDecode(encoded_path);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> levels;
  std::string level;
  for (std::size_t i = 0; i <= decoded->size(); ++i) {
    const char c = i < decoded->size() ? (*decoded)[i] : '/';
    if (c != '/' && c != '\\') {
      level += c;
      continue;
    }
    if (level == "." || level == "..") return std::nullopt;
    if (!level.empty()) levels.push_back(level);
    level.clear();
  }
  if (levels.empty()) return std::nullopt;

  const auto real_root = RealPath(root);
  if (!real_root) return std::nullopt;
  std::string path = *real_root;
  for (const std::string& name : levels) {
    const auto match = MatchLevel(path, name);
    if (!match) return std::nullopt;
    path += (path == "/" ? "" : "/") + *match;
  }
  const auto real = RealPath(path);
  struct stat st;
  if (!real || !Inside(*real_root, *real) || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return real;
}

std::optional<std::string> RelativeInside(const std::string& root, const std::string& file) {
  const auto real_root = RealPath(root);
  const auto real = RealPath(file);
  if (!real_root || !real || !Inside(*real_root, *real)) return std::nullopt;
  return real->substr(*real_root == "/" ? 1 : real_root->size() + 1);
}

std::string EncodePath(std::string_view path) {
  const char* hex = kUpperHexDigits;
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string ContentTypeOf(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(file_name.substr(dot + 1));
  ext = AsciiLowered(ext);
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"swf", "application/x-shockwave-flash"},
      {"xml", "text/xml"},
      {"txt", "text/plain"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"mp3", "audio/mpeg"},
      {"flv", "video/x-flv"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [name, type] : types)
    if (ext == name) return type;
  return "application/octet-stream";
}

}  // namespace drovane
