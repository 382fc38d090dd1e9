#include "course/package_source.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/text/utf8.h"
#include "formats/zip/zip_file.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(int error) { return std::strerror(error); }

// A descriptor closed with its owner.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd& operator=(TFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// $XDG_CACHE_HOME (only an absolute one counts), else ~/.cache.
std::string CacheFolder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if ((!home || !*home))
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    if (!home || !*home) throw EInOutError("Cannot unpack a zip: the user has no home folder for its cache");
    base = std::string(home) + "/.cache";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/drovane_player/packages";
}

// The cache folder's name for a zip: a readable part of its name and a
// hash of its real path.
std::string CacheKey(const std::string& real_path) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : real_path) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string stem = fs::path(real_path).stem().string();
  std::string readable;
  for (const char c : stem) {
    if (readable.size() == 40) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    readable += plain ? c : '_';
  }
  static const char* const kHex = "0123456789abcdef";
  std::string key = readable.empty() ? "package" : readable;
  key += '-';
  for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(hash >> shift) & 0xF];
  return key;
}

// What the unpacked folder was made from: the zip's size and time.
std::string StampText(const struct stat& st, const std::string& real_path) {
  return "drovane_player unpacked package 1\nsize " + std::to_string(st.st_size) + "\nmodified " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\nzip " + real_path +
         "\n";
}

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadSmallFile(const std::string& path) {
  try {
    return ReadRegularFile(path, 64 * 1024);
  } catch (const EInOutError&) {
    return {};
  }
}

void WriteStamp(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  const TFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  std::string failure;
  if (fd.get() < 0) {
    failure = ErrorText(errno);
  } else if (const ssize_t n = ::write(fd.get(), text.data(), text.size()); n < 0) {
    failure = ErrorText(errno);
  } else if (static_cast<std::size_t>(n) != text.size()) {
    failure = "only " + std::to_string(n) + " of its " + std::to_string(text.size()) + " bytes were written";
  } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
    failure = ErrorText(errno);
  }
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    throw EInOutError("Cannot write the file " + path + ": " + failure);
  }
}

// Folders that a crash left behind while unpacking or replacing a
// package with this key, whose process is gone.
void RemoveLeftovers(const std::string& cache, const std::string& key) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(cache, ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* kind : {".tmp-", ".old-"}) {
      const std::string prefix = key + kind;
      if (!name.starts_with(prefix)) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
      fs::remove_all(entry.path(), ec);
    }
  }
}

// ---- Entry names

// The Latin letters of Windows-1252 and ASCII in lower case, the rest as
// it is: names that differ only so would be one file on Windows.
std::string Folded(std::string_view path) {
  std::string folded;
  for (std::size_t i = 0; i < path.size();) {
    const TUtf8Char c = DecodeUtf8Char(path, i);
    if (c.Length == 0) {
      folded += path[i++];
      continue;
    }
    char32_t code = c.Code;
    if ((code >= U'A' && code <= U'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7)) code += 0x20;
    AppendUtf8(folded, code);
    i += c.Length;
  }
  return folded;
}

struct TPlannedEntry {
  const TZipEntry* Entry;
  std::vector<std::string> Levels;  // of the path below the package folder
  bool Folder;
};

class TUnpacker {
 public:
  TUnpacker(const TZipReader& reader, const TZipLimits& limits, std::string zip)
      : reader_(reader), limits_(limits), zip_(std::move(zip)) {}

  // Checks every entry before anything is written.
  void Plan() {
    std::set<std::string> files, folders;
    // The whole's ratio is bounded by that of each entry, and entries
    // cannot share data (the reader refuses overlaps).
    std::uint64_t total = 0;
    for (const TZipEntry& entry : reader_.Entries()) {
      TPlannedEntry planned{&entry, Levels(entry), entry.IsFolder()};
      const std::uint32_t type = entry.UnixMode() & S_IFMT;
      if (type == S_IFLNK) Refuse(entry, "a symbolic link");
      if (type != 0 && type != S_IFREG && type != S_IFDIR) Refuse(entry, "a device or other special file");
      if (planned.Levels.empty()) {
        if (!planned.Folder) Refuse(entry, "a file without a name");
        continue;  // the package folder itself
      }
      std::string key;
      for (std::size_t i = 0; i < planned.Levels.size(); ++i) {
        key += (i ? "/" : "") + Folded(planned.Levels[i]);
        if (i + 1 < planned.Levels.size() || planned.Folder) folders.insert(key);
      }
      if (!planned.Folder) {
        if (!files.insert(key).second) Refuse(entry, "a second entry of the same name (letter case aside)");
        if (entry.UncompressedSize > limits_.MaxEntryBytes)
          Refuse(entry, "unpacks to " + std::to_string(entry.UncompressedSize) + " bytes, more than the " +
                            std::to_string(limits_.MaxEntryBytes) + " allowed for one entry");
        if (entry.UncompressedSize > std::uint64_t{limits_.MaxRatio} * entry.CompressedSize)
          Refuse(entry, "unpacks to " + std::to_string(entry.UncompressedSize) + " bytes from " +
                            std::to_string(entry.CompressedSize) + ", more than " +
                            std::to_string(limits_.MaxRatio) + " times its packed size");
        total += entry.UncompressedSize;
        if (total > limits_.MaxTotalBytes)
          Refuse(entry, "brings the entries up to it to " + std::to_string(total) + " bytes, more than the " +
                            std::to_string(limits_.MaxTotalBytes) + " allowed");
      }
      plan_.push_back(std::move(planned));
    }
    for (const std::string& file : files)
      if (folders.contains(file))
        for (const TPlannedEntry& p : plan_)
          if (!p.Folder && Folded(Join(p.Levels)) == file)
            Refuse(*p.Entry, "a file where another entry has a folder");
  }

  // Writes the entries below root, creating each folder itself and
  // following no link: nothing lands outside root.
  void Write(const std::string& root) {
    const TFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root_fd.get() < 0) throw EInOutError("Cannot open the folder " + root + ": " + ErrorText(errno));
    for (const TPlannedEntry& p : plan_) {
      const std::size_t folder_levels = p.Folder ? p.Levels.size() : p.Levels.size() - 1;
      TFd folder;
      int at = root_fd.get();
      for (std::size_t i = 0; i < folder_levels; ++i) {
        if (::mkdirat(at, p.Levels[i].c_str(), 0755) != 0 && errno != EEXIST) Fail(*p.Entry, errno);
        TFd next(::openat(at, p.Levels[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) Fail(*p.Entry, errno);
        folder = std::move(next);
        at = folder.get();
      }
      if (p.Folder) continue;
      const TFd file(
          ::openat(at, p.Levels.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (file.get() < 0) Fail(*p.Entry, errno);
      reader_.Extract(*p.Entry, [&](const char* data, std::size_t size) {
        while (size > 0) {
          const ssize_t n = ::write(file.get(), data, size);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) Fail(*p.Entry, errno);
          data += n, size -= static_cast<std::size_t>(n);
        }
      });
    }
  }

 private:
  static std::string Join(const std::vector<std::string>& levels) {
    std::string joined;
    for (const std::string& level : levels) joined += (joined.empty() ? "" : "/") + level;
    return joined;
  }

  // The entry's name in a message, control characters (a NUL) shown as "?".
  static std::string Shown(const TZipEntry& entry) {
    std::string shown = "\"";
    for (const char c : entry.Name) shown += static_cast<unsigned char>(c) < 32 ? '?' : c;
    return shown + "\"";
  }
  // what: what the entry is ("a symbolic link"), or what it does ("unpacks to ...").
  [[noreturn]] void Refuse(const TZipEntry& entry, const std::string& what) const {
    const bool does = what.starts_with("unpacks ") || what.starts_with("brings ");
    throw EInOutError("The zip " + zip_ + " cannot be opened: its entry " + Shown(entry) +
                      (does ? " " : " is ") + what);
  }
  [[noreturn]] void Fail(const TZipEntry& entry, int error) const {
    throw EInOutError("Cannot unpack the entry " + Shown(entry) + " of the zip " + zip_ + ": " +
                      ErrorText(error));
  }

  // The levels of an entry's name, "/" and "\" alike; refused when the name
  // is absolute, holds a NUL or climbs with "..".
  std::vector<std::string> Levels(const TZipEntry& entry) const {
    const std::string& name = entry.Name;
    if (entry.RawName.find('\0') != std::string::npos) Refuse(entry, "a name holding a NUL");
    if (name.starts_with('/') || name.starts_with('\\')) Refuse(entry, "an absolute name");
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
      Refuse(entry, "an absolute name (a drive)");
    std::vector<std::string> levels;
    std::string level;
    for (std::size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != '/' && name[i] != '\\') {
        level += name[i];
        continue;
      }
      if (level == "..") Refuse(entry, "a name with a \"..\" level");
      if (!level.empty() && level != ".") levels.push_back(level);
      level.clear();
    }
    return levels;
  }

  const TZipReader& reader_;
  const TZipLimits& limits_;
  std::string zip_;
  std::vector<TPlannedEntry> plan_;
};

// The folder of the course in an unpacked package: the package folder, or
// its one subfolder when the zip was made of the course's folder rather
// than of its content.
std::string CourseFolderIn(const std::string& folder) {
  const auto holds_course = [](const std::string& f) {
    const std::string ansi = Utf8ToAnsi(f);
    return FileExists(ansi + "imsmanifest.xml") || FileExists(ansi + "cdrom/cdrom.swf");
  };
  if (holds_course(folder)) return folder;
  std::error_code ec;
  std::vector<fs::directory_entry> content;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) content.push_back(entry);
  if (content.size() == 1 && content[0].is_directory(ec) && !content[0].is_symlink(ec)) {
    const std::string inner = content[0].path().string() + "/";
    if (holds_course(inner)) return inner;
  }
  return folder;
}

std::string AsCoursePath(const std::string& utf8_folder) {
  AddNamedFolder(utf8_folder);  // reached in full even where the code page lacks its characters
  return Utf8ToAnsi(utf8_folder);
}

std::string UnpackedFolder(const std::string& system_path, const std::string& display,
                           const TZipLimits& limits) {
  char* resolved = ::realpath(system_path.c_str(), nullptr);
  if (!resolved) throw EInOutError("Cannot read the zip " + display + ": " + ErrorText(errno));
  const std::string real_path = resolved;
  ::free(resolved);
  struct stat st {};
  if (::stat(real_path.c_str(), &st) != 0)
    throw EInOutError("Cannot read the zip " + display + ": " + ErrorText(errno));

  const std::string cache = CacheFolder();
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (!IsRealFolder(cache))
    throw EInOutError("Cannot create the folder " + cache + ": " +
                      (ec ? ec.message() : "a symbolic link or a file has its name"));
  const std::string key = CacheKey(real_path);
  const std::string folder = cache + "/" + key;
  const std::string stamp = folder + ".stamp";
  const std::string expected = StampText(st, real_path);
  if (IsRealFolder(folder) && ReadSmallFile(stamp) == expected)
    return AsCoursePath(CourseFolderIn(folder + "/"));

  RemoveLeftovers(cache, key);
  std::string temporary = folder + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(temporary.data()))
    throw EInOutError("Cannot create a folder in " + cache + ": " + ErrorText(errno));
  try {
    const TZipReader reader(system_path, display, limits.MaxEntries);
    TUnpacker unpacker(reader, limits, display);
    unpacker.Plan();
    unpacker.Write(temporary);
    if (IsRealFolder(folder) && ReadSmallFile(stamp) == expected) {
      // Another player unpacked the same zip meanwhile, and may be playing it.
      fs::remove_all(temporary, ec);
      return AsCoursePath(CourseFolderIn(folder + "/"));
    }
    // Into place: the old stamp goes first, so that a crash from here on
    // leaves a folder that the next start unpacks again.
    ::unlink(stamp.c_str());
    if (IsRealFolder(folder)) {
      const std::string old = folder + ".old-" + std::to_string(::getpid());
      if (::rename(folder.c_str(), old.c_str()) != 0)
        throw EInOutError("Cannot replace the folder " + folder + ": " + ErrorText(errno));
      fs::remove_all(old, ec);
    }
    if (::rename(temporary.c_str(), folder.c_str()) != 0)
      throw EInOutError("Cannot create the folder " + folder + ": " + ErrorText(errno));
  } catch (...) {
    fs::remove_all(temporary, ec);
    throw;
  }
  WriteStamp(stamp, expected);
  return AsCoursePath(CourseFolderIn(folder + "/"));
}

// A file named as a course folder is ("course.zip/", as the command line's
// folder argument arrives).
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

bool IsZipFile(const std::string& path) {
  const TFd fd(
      ::open(SystemPath(WithoutTrailingSeparators(path)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char head[4];
  return ::pread(fd.get(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         HasZipSignature(std::string_view(head, sizeof head));
}

std::string OpenCoursePath(const std::string& path, const TZipLimits& limits) {
  const std::string file = WithoutTrailingSeparators(path);
  const std::string system_path = SystemPath(file);
  struct stat st {};
  if (FolderExists(path) || ::stat(system_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder, or nothing at all: as given, for the caller to say so.
    return path.empty() || path.back() == '/' ? path : path + "/";
  }
  const std::string display = AnsiToUtf8(file);
  if (!IsZipFile(file)) throw EInOutError(display + " is neither a course folder nor a zip file");
  return UnpackedFolder(system_path, display, limits);
}

std::string NoCourseInZipMessage(const std::string& zip_path) {
  return zip_path + " is not a course package: it holds no imsmanifest.xml (and no cdrom/cdrom.swf).";
}

}  // namespace drovane
