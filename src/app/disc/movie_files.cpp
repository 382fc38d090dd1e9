#include "app/disc/movie_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/text/ascii.h"
#include "lib/file_io.h"

namespace drovane {
namespace {

bool IsHidden(std::string_view level) { return level.starts_with('.') && level != "." && level != ".."; }

// The part of path below folder (empty for the folder itself), or nullopt
// when path does not lie in it.
std::optional<std::string_view> Below(std::string_view path, std::string_view folder) {
  if (path == folder) return std::string_view();
  if (!path.starts_with(folder) || path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size() + 1);
}

// An open descriptor, closed when it goes.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Opens the folder level of the open folder at, following no link; makes it
// when it is missing. A link or a file found there gives ENOTDIR.
TFd OpenLevel(int at, const std::string& level, const std::string& path) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  TFd fd(::openat(at, level.c_str(), kFlags));
  if (fd.Get() < 0 && errno == ENOENT) {
    if (!FileChangeAllowed(path)) return TFd();
    if (::mkdirat(at, level.c_str(), 0777) != 0 && errno != EEXIST) return TFd();
    fd = TFd(::openat(at, level.c_str(), kFlags));
  }
  return fd;
}

}  // namespace

namespace {

// The real name of a folder given to TMovieFilePlaces; a chosen one as it is.
std::optional<std::string> PlaceName(std::string_view system_folder, TMovieFilePlaces::TSource source) {
  if (!system_folder.starts_with('/') || system_folder.find('\0') != std::string_view::npos ||
      system_folder.size() >= PATH_MAX)
    return std::nullopt;
  std::optional<std::string> real = source == TMovieFilePlaces::TSource::Chosen
                                        ? std::optional<std::string>(system_folder)
                                        : RealPathOf(system_folder);
  while (real && real->size() > 1 && real->ends_with('/')) real->pop_back();
  if (!real || *real == "/") return std::nullopt;
  return real;
}

}  // namespace

void TMovieFilePlaces::AllowMovieFoldersBelow(std::string_view system_folder, TSource source) {
  if (const auto real = PlaceName(system_folder, source)) movie_folder_bases_.push_back(*real);
}

std::optional<std::string> TMovieFilePlaces::MovieFolderRefusal(std::string_view system_folder) const {
  if (!system_folder.starts_with('/')) return "it is not a full path";
  if (system_folder.find('\0') != std::string_view::npos) return "the name holds a NUL character";
  if (system_folder.size() >= PATH_MAX) return "the name is longer than the system allows";
  const auto real = RealPathOf(system_folder);
  if (!real) return "the path cannot be followed (a missing level \"..\" or a link that leads nowhere)";
  if (*real == "/") return "it is the root of the file system";
  for (const std::string& level : PathLevels(*real))
    if (IsHidden(level)) return "it lies in the hidden " + level;
  for (const std::string& base : movie_folder_bases_)
    if (Below(*real, base)) return std::nullopt;
  return "it lies outside the home, course, removable media (/media, /run/media, /mnt) and chosen folders";
}

void TMovieFilePlaces::Allow(std::string_view system_folder, TSource source) {
  const auto real = PlaceName(system_folder, source);
  if (!real) return;
  if (source == TSource::Movie)
    if (auto refusal = MovieFolderRefusal(system_folder)) {
      ignored_movie_folders_.emplace_back(*real, std::move(*refusal));
      return;
    }
  folders_.push_back(*real);
}

TMovieFilePlaces::TChecked TMovieFilePlaces::Check(std::string_view system_path) const {
  if (system_path.find('\0') != std::string_view::npos) return {.Refusal = "the name holds a NUL character"};
  // Also keeps the walk over the levels short: a movie's name may be megabytes long.
  if (system_path.size() >= PATH_MAX) return {.Refusal = "the name is longer than the system allows"};
  const auto real = RealPathOf(system_path);
  if (!real)
    return {.Refusal = "the path cannot be followed (a missing level \"..\" or a link that leads nowhere)"};
  for (const std::string& folder : folders_) {
    const auto rest = Below(*real, folder);
    if (!rest) continue;
    for (const std::string& level : PathLevels(*rest))
      if (IsHidden(level)) return {.Refusal = "it leads into the hidden " + level + " of " + folder};
    return {.Real = *real, .Folder = folder};
  }
  for (const auto& [folder, why] : ignored_movie_folders_)
    if (Below(*real, folder))
      return {.Refusal = "it lies in the tracking folder " + folder +
                         ", where the tracking is kept but text files are not written: " + why};
  return {.Refusal = "it leads to " + *real +
                     ", outside the course, documents, tracking, temporary and chosen folders"};
}

std::optional<std::string> TMovieFilePlaces::Refusal(std::string_view system_path) const {
  return Check(system_path).Refusal;
}

TMovieFilePlaces::TWriteResult TMovieFilePlaces::Write(std::string_view system_path,
                                                       std::string_view bytes) const {
  using TKind = TWriteResult::TKind;
  const TChecked checked = Check(system_path);
  if (checked.Refusal) return {TKind::Refused, *checked.Refusal};
  if (system_path.ends_with('/')) return {TKind::Failed, "the name ends with a separator: no file name"};
  // The real name has no link in its existing part and ".." nowhere: each
  // level is opened as it stands, and one that turned into a link meanwhile
  // stops the write.
  const std::vector<std::string> levels = PathLevels(checked.Real);
  TFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return {TKind::Failed, std::string("/: ") + std::strerror(errno)};
  std::string path;
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    path += "/" + levels[i];
    TFd next = OpenLevel(folder.Get(), levels[i], path);
    if (next.Get() < 0) {
      const int error = errno;
      struct stat st;
      if (::fstatat(folder.Get(), levels[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return {TKind::Refused, path + " turned into a link while the file was written"};
      if (error == ENOTDIR) return {TKind::Failed, path + ": a file stands where the folder should be"};
      return {TKind::Failed, path + ": " + std::strerror(error)};
    }
    folder = std::move(next);
  }
  // Opened for reading where the system lets it, for the flush of the folder
  // and the removal of temporaries that a crash left.
  if (TFd readable(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); readable.Get() >= 0)
    folder = std::move(readable);
  std::string reason;
  if (!WriteStringToFileAt(folder.Get(), levels.back(), bytes, checked.Real, &reason))
    return {TKind::Failed, reason};
  return {};
}

bool IsWebOrMailAddress(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (StartsWithAsciiLower(text, scheme)) return true;
  }
  return false;
}

}  // namespace drovane
