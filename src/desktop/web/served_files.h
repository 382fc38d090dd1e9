// The files that both players' views serve on the player's scheme: paths
// confined to one folder, opened only when they are regular files, the key
// that names a folder in its addresses, and the content types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drovane {

// The key of a course or package folder in its addresses: "c" and 16 hex
// digits of a hash of its real path, the same in every run.
std::string CourseKey(const std::string& course_folder);

// An open file, closed when the object goes.
class TOpenFile {
 public:
  TOpenFile() = default;
  TOpenFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ~TOpenFile();
  TOpenFile(TOpenFile&& other) noexcept : fd_(other.Release()), size_(other.size_) {}
  TOpenFile& operator=(TOpenFile&& other) noexcept;
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  int Fd() const { return fd_; }
  std::int64_t Size() const { return size_; }
  // Hands the descriptor over (to a stream that closes it).
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// Opens a file for reading when it is a regular file, else nullopt. The
// open does not block (a named pipe without a writer, a device) and the
// kind is checked on the opened descriptor, so nothing but a regular file
// is ever read, whatever the path names by the time it is opened.
std::optional<TOpenFile> OpenRegularFile(const std::string& path);

// The file below root that a percent-encoded relative path names, or nullopt:
// each level is decoded, "\" counts as a separator, "." and ".." levels and
// NUL bytes are refused, a level that does not exist exactly is matched
// without regard to ASCII letter case, and the real path (symbolic links
// resolved) must lie inside the real root. Only regular files are served.
std::optional<std::string> ConfinedPath(const std::string& root, std::string_view encoded_path);

// The path of a file relative to root when the file lies inside it (real
// paths compared), else nullopt; "/"-separated, no leading "/".
std::optional<std::string> RelativeInside(const std::string& root, const std::string& file);

// Percent-encodes a "/"-separated relative path for an address (the "/" kept).
std::string EncodePath(std::string_view path);

// The Content-Type header for a file name: "application/wasm" for .wasm,
// "text/html; charset=utf-8", "text/javascript", "application/x-shockwave-flash" ...
std::string ContentTypeOf(std::string_view file_name);

}  // namespace drovane
