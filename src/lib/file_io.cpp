#include "lib/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "base/errors.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

std::string ErrorText(int err) { return std::strerror(err); }

TFileChangeWatch change_watch = nullptr;

// False, with errno EACCES, when the watch refuses a change of path.
bool ChangeAllowed(const std::string& path) {
  if (!change_watch || change_watch(path)) return true;
  errno = EACCES;
  return false;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Folds the letters of Windows-1252's Latin range for name comparison.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

bool SameNameIgnoringCase(std::string_view a_utf8, std::string_view b_utf8) {
  const std::u16string a = Utf8ToUtf16(a_utf8), b = Utf8ToUtf16(b_utf8);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry of folder whose name matches name without regard to case; the
// smallest such name, so that the choice does not depend on the folder order.
std::string FindIgnoringCase(const std::string& folder, std::string_view name) {
  DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return {};
  std::string best;
  while (const dirent* e = ::readdir(dir.get())) {
    if (SameNameIgnoringCase(e->d_name, name) && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  return best;
}

// Resolves each existing level exactly, then without regard to case; levels
// after the first that cannot be found stay as written.
std::string ResolveLevels(const std::string& path) {
  // A name longer than the system takes names nothing, in any letter case:
  // it is not looked up level by level (a movie can build one of megabytes).
  if (path.empty() || path.size() >= PATH_MAX || Exists(path)) return path;
  std::string out;
  std::size_t start = 0;
  if (path[0] == '/') {
    out = "/";
    start = 1;
  }
  bool resolving = true;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string level = path.substr(start, end - start);
    if (resolving && !level.empty() && level != "." && level != "..") {
      const std::string folder = out.empty() ? std::string() : out;
      if (!Exists(folder + level)) {
        std::string found = FindIgnoringCase(folder, level);
        if (found.empty())
          resolving = false;
        else
          level = found;
      }
    }
    out += level;
    if (end < path.size()) out += '/';
    start = end + 1;
  }
  return out;
}

std::u16string Separators(std::u16string_view wide) {
  std::u16string s(wide);
  for (char16_t& c : s)
    if (c == u'\\') c = u'/';
  return s;
}

// Folders that the system named in full Unicode (the course folder, the
// documents folder) and whose ANSI form lost characters: a path that starts
// with that form reaches the real folder.
struct TNamedFolder {
  std::u16string Wide;  // with "/" separators, no trailing "/"
  std::string Utf8;
};

std::mutex named_folders_mutex;

std::vector<TNamedFolder>& NamedFolders() {
  static std::vector<TNamedFolder> folders;
  return folders;
}

// The real name of a path that starts with the ANSI form of a named folder;
// the longest such folder, so that the documents folder inside a home
// folder of the same kind keeps its own name.
std::optional<std::string> ThroughNamedFolder(std::u16string_view path) {
  const std::lock_guard lock(named_folders_mutex);
  const TNamedFolder* best = nullptr;
  std::size_t best_size = 0;
  for (const TNamedFolder& folder : NamedFolders()) {
    if (RepresentableInAnsi(folder.Wide)) continue;
    const std::u16string ansi_form = WidenAnsi(NarrowAnsi(folder.Wide));
    if (!path.starts_with(ansi_form) || (path.size() > ansi_form.size() && path[ansi_form.size()] != u'/'))
      continue;
    if (ansi_form.size() > best_size) {
      best = &folder;
      best_size = ansi_form.size();
    }
  }
  if (!best) return std::nullopt;
  return best->Utf8 + Utf16ToUtf8(path.substr(best_size));
}

std::u16string WideOf(std::string_view utf8) { return Utf8ToUtf16(utf8); }

// The process umask, read without changing it.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
  return 022;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An open descriptor, closed when it goes.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool RemoveSystemFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!S_ISLNK(st.st_mode) && HasNoWriteBit(st)) return false;
  return ChangeAllowed(path) && ::unlink(path.c_str()) == 0;
}

bool DeleteSystemFolder(const std::string& path, bool recursive) {
  if (recursive) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return false;
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = prefix + name;
      struct stat st;
      if (::lstat(child.c_str(), &st) != 0) return false;
      const bool ok = S_ISDIR(st.st_mode) ? DeleteSystemFolder(child, true) : RemoveSystemFile(child);
      if (!ok) return false;
    }
  }
  return ChangeAllowed(path) && ::rmdir(path.c_str()) == 0;
}

// Whether name is one of the temporaries that a write of document leaves
// while it runs: "." document "." and the six characters of mkstemp.
bool IsTemporaryOf(std::string_view entry, std::string_view document) {
  if (entry.size() != document.size() + 8 || entry[0] != '.' ||
      entry.substr(1, document.size()) != document || entry[document.size() + 1] != '.')
    return false;
  for (const char c : entry.substr(document.size() + 2))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes the temporaries of document in the open folder that no write holds
// any more (their writer ended before renaming them) and that are some
// seconds old, so that one just made, not yet locked by its writer, stays.
// folder is the folder's name, for the change watch.
void RemoveStaleTemporaries(int folder_fd, const std::string& folder, std::string_view document) {
  constexpr std::time_t kMinimumAge = 10;
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DirHandle dir(::fdopendir(listing));
  if (!dir) {
    ::close(listing);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(dir.get())) {
    if (!IsTemporaryOf(e->d_name, document)) continue;
    const int fd = ::openat(folder_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kMinimumAge &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ChangeAllowed(folder + e->d_name))
      ::unlinkat(folder_fd, e->d_name, 0);
    ::close(fd);
  }
}

// Creates "." name "." and six letters or digits in the open folder, as
// mkstemp does, without following a link there; -1 with errno on failure.
int CreateTemporaryAt(int folder_fd, const std::string& name, std::string& temp) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    temp = "." + name + ".";
    for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
    const int fd =
        ::openat(folder_fd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::optional<std::string> CurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return std::string(cwd.get());
}

std::size_t LastSeparator(std::u16string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::u16string_view::npos;
}

// The last separator of an 8-bit path; a trail byte of a double-byte
// character that has the value of "\" is no separator.
std::size_t LastSeparator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size())
      ++i;
    else if (IsSeparator(static_cast<char16_t>(path[i])))
      last = i;
  }
  return last;
}

}  // namespace

std::string SystemPath(std::string_view ansi_path) { return SystemPath(WidenAnsi(ansi_path)); }

std::string SystemPath(std::u16string_view wide_path) {
  const std::u16string path = Separators(wide_path);
  if (auto named = ThroughNamedFolder(path)) return ResolveLevels(*named);
  return ResolveLevels(Utf16ToUtf8(path));
}

std::vector<std::string> PathLevels(std::string_view path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) levels.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

void AddNamedFolder(std::string_view utf8_folder) {
  TNamedFolder folder{Separators(Utf8ToUtf16(utf8_folder)), std::string(utf8_folder)};
  while (folder.Wide.size() > 1 && folder.Wide.ends_with(u'/')) folder.Wide.pop_back();
  while (folder.Utf8.size() > 1 && folder.Utf8.ends_with('/')) folder.Utf8.pop_back();
  if (folder.Wide.empty()) return;
  const std::lock_guard lock(named_folders_mutex);
  for (const TNamedFolder& known : NamedFolders())
    if (known.Wide == folder.Wide) return;
  NamedFolders().push_back(std::move(folder));
}

std::u16string SpecialFolder(int csidl) {
  if (csidl != CSIDL_PERSONAL) return {};
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  const char* config_env = std::getenv("XDG_CONFIG_HOME");
  const std::string config = config_env && *config_env ? config_env : home + "/.config";
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    if (line.rfind(key, 0) != 0 || !line.ends_with('"')) continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/' && value != "/" && value != home + "/") {
      AddNamedFolder(value);
      return WideOf(value);
    }
  }
  AddNamedFolder(home);
  return WideOf(home);
}

std::u16string HomeFolder() {
  const char* home = std::getenv("HOME");
  return WideOf(home ? home : "");
}

std::u16string MyDocumentsFolder() { return SpecialFolder(CSIDL_PERSONAL); }

std::u16string TempFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      AddNamedFolder(v);
      return WideOf(std::string(v) + "/");
    }
  }
  return u"/tmp/";
}

std::u16string NewTempSubfolder(std::u16string_view prefix) {
  const std::u16string temp = TempFolder();
  if (!FolderExists(temp)) return {};
  for (long long n = 1;; ++n) {
    const std::u16string candidate = temp + std::u16string(prefix) + IntToWide(n) + u"/";
    const std::string sys = SystemPath(candidate);
    if (n < 2147483645 && Exists(sys)) continue;
    if (ChangeAllowed(sys) && ::mkdir(sys.c_str(), 0700) == 0) return candidate;
    if (errno == EEXIST && n < 2147483645) continue;  // taken meanwhile by another process
    throw EInOutError("Cannot create the folder " + sys + ": " + ErrorText(errno));
  }
}

std::u16string WindowsFolder() { return u"/"; }

std::u16string SystemDrive() { return {}; }

bool RemoveFile(std::u16string_view path) { return RemoveSystemFile(SystemPath(path)); }

bool DeleteFolder(std::u16string_view path, bool recursive) {
  std::string sys = SystemPath(path);
  while (sys.size() > 1 && sys.ends_with('/')) sys.pop_back();
  return DeleteSystemFolder(sys, recursive);
}

std::string ReadRegularFile(const std::string& sys, std::size_t max_bytes) {
  // O_NONBLOCK: opening a named pipe does not wait for a writer; the kind of
  // file is then taken from the descriptor, so that it cannot change between
  // the test and the read.
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return {};  // no such file can exist
    throw EInOutError("Cannot read the file " + sys + ": " + ErrorText(errno));
  }
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EInOutError("Cannot read the file " + sys + ": " + ErrorText(errno));
  if (S_ISDIR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode)) throw EInOutError("Cannot read the file " + sys + ": it is not a regular file");
  const auto too_large = [&] {
    return EInOutError("Cannot read the file " + sys + ": it is larger than " + std::to_string(max_bytes) +
                       " bytes");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) throw too_large();
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
      if (done == bytes.size()) {  // the file grew meanwhile
        if (done >= max_bytes) {
          char probe;
          const ssize_t more = ::read(fd, &probe, 1);
          if (more > 0) throw too_large();
          if (more < 0 && errno == EINTR) continue;
          if (more < 0) throw EInOutError("Cannot read the file " + sys + ": " + ErrorText(errno));
          break;
        }
        bytes.resize(done + std::min<std::size_t>(65536, max_bytes - done));
      }
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EInOutError("Cannot read the file " + sys + ": " + ErrorText(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  } catch (const std::bad_alloc&) {
    throw EInOutError("Cannot read the file " + sys + ": not enough memory for its " +
                      std::to_string(st.st_size) + " bytes");
  }
  return bytes;
}

std::string ReadFileBytes(std::string_view path, std::size_t max_bytes) {
  return ReadRegularFile(SystemPath(path), max_bytes);
}

std::string ReadFileBytes(std::u16string_view path, std::size_t max_bytes) {
  return ReadRegularFile(SystemPath(path), max_bytes);
}

std::string ReadTextFileBytes(std::string_view path, std::size_t max_bytes) {
  const std::string bytes = ReadFileBytes(path, max_bytes);
  const std::string_view text(bytes.data(), std::min(bytes.find('\x1A'), bytes.size()));
  // CR and LF are never part of a double-byte character, so the lines are
  // cut on the bytes and widened whole.
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    for (; i < text.size() && text[i] != '\n'; ++i)
      if (text[i] != '\r') out += text[i];
    out += "\r\n";
    ++i;  // past the line feed
  }
  return out;
}

std::u16string ReadTextFile(std::string_view path, std::size_t max_bytes) {
  return WidenAnsi(ReadTextFileBytes(path, max_bytes));
}

namespace {

// The atomic write into an open folder; target is the file's name, for the
// change watch. A link at the name is refused, never followed.
bool WriteFileAt(int folder_fd, const std::string& name, std::string_view text, const std::string& target,
                 std::string* reason) {
  // Past the size limit a write fails with EFBIG instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail("no file name");
  struct stat st;
  mode_t mode = 0666 & ~CurrentUmask();
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail("a symbolic link has the name of the file");
    if (S_ISDIR(st.st_mode)) return fail("a folder has the name of the file");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (HasNoWriteBit(st)) return fail("the file is read-only");
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return fail(ErrorText(errno));
  }
  if (!ChangeAllowed(target)) return fail(ErrorText(errno));
  const std::string folder = target.substr(0, target.size() - name.size());
  RemoveStaleTemporaries(folder_fd, folder, name);

  std::string temp;
  const int fd = CreateTemporaryAt(folder_fd, name, temp);
  if (fd < 0) return fail(ErrorText(errno));
  // Held while the temporary exists: a write in progress in another process
  // is not mistaken for one that a crash left.
  ::flock(fd, LOCK_EX | LOCK_NB);
  int err = 0;
  if (::fchmod(fd, mode) != 0 || !WriteAll(fd, text) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // The rename replaces whatever has the name then, a link included, and
  // follows none.
  if (err == 0 && ::renameat(folder_fd, temp.c_str(), folder_fd, name.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(folder_fd, temp.c_str(), 0);
    return fail(ErrorText(err));
  }
  ::fsync(folder_fd);  // fails harmlessly on a folder opened only as a path
  return true;
}

bool WriteSystemFile(std::string_view text, std::string target, std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  // Written through a link, as opening it would.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return fail(ErrorText(errno));
    target = resolved;
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return fail("no file name");
  // Opened for reading where the system lets it (the flush of the folder,
  // the removal of temporaries a crash left), else only as a path: a folder
  // that may be written but not listed still takes the file.
  const char* folder_name = folder.empty() ? "." : folder.c_str();
  int opened = ::open(folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0 && errno == EACCES) opened = ::open(folder_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  const TFd folder_fd(opened);
  if (folder_fd.Get() < 0) return fail(ErrorText(errno));
  return WriteFileAt(folder_fd.Get(), name, text, target, reason);
}

}  // namespace

bool WriteStringToFile(std::string_view text, std::string_view path, std::string* reason) {
  return WriteSystemFile(text, SystemPath(path), reason);
}

bool WriteStringToFile(std::string_view text, std::u16string_view path, std::string* reason) {
  return WriteSystemFile(text, SystemPath(path), reason);
}

bool WriteStringToFileAt(int folder_fd, const std::string& name, std::string_view text,
                         const std::string& system_path, std::string* reason) {
  return WriteFileAt(folder_fd, name, text, system_path, reason);
}

namespace {

bool RenameSystemFileNoReplace(const std::string& source, const std::string& target, std::string* reason) {
  if ((ChangeAllowed(source) && ChangeAllowed(target)) &&
      ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (reason) *reason = ErrorText(errno);
  return false;
}

}  // namespace

bool RenameFileNoReplace(std::string_view from, std::string_view to, std::string* reason) {
  return RenameSystemFileNoReplace(SystemPath(from), SystemPath(to), reason);
}

bool RenameFileNoReplace(std::u16string_view from, std::u16string_view to, std::string* reason) {
  return RenameSystemFileNoReplace(SystemPath(from), SystemPath(to), reason);
}

bool FileExists(std::string_view path) { return FileExists(WidenAnsi(path)); }

bool FileExists(std::u16string_view path) {
  struct stat st;
  return ::stat(SystemPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::string_view path) { return FolderExists(WidenAnsi(path)); }

bool FolderExists(std::u16string_view path) {
  struct stat st;
  return ::stat(SystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceFolders(std::string_view path) { return ForceFolders(WidenAnsi(path)); }

bool ForceFolders(std::u16string_view path) {
  const std::string sys = SystemPath(path);
  // No folder name holds a NUL; the system would stop at it and make its
  // prefix instead.
  if (sys.empty() || sys.find('\0') != std::string::npos) return false;
  for (std::size_t pos = 1; pos <= sys.size(); ++pos) {
    if (pos < sys.size() && sys[pos] != '/') continue;
    // An empty level makes nothing; skipped before the copy, so that a long
    // run of separators costs linear time.
    if (sys[pos - 1] == '/') continue;
    const std::string prefix = sys.substr(0, pos);
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (!ChangeAllowed(prefix) || (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)) return false;
  }
  return FolderExists(path);
}

std::string ExtractFilePath(std::string_view path) {
  const auto i = LastSeparator(path);
  return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::u16string ExtractFilePath(std::u16string_view path) {
  const auto i = LastSeparator(path);
  return i == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view path) {
  const auto i = LastSeparator(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::u16string ExtractFileName(std::u16string_view path) {
  const auto i = LastSeparator(path);
  return std::u16string(i == std::u16string_view::npos ? path : path.substr(i + 1));
}

std::u16string ProgramFilesFolder() {
  return ReadStoredString(TRegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                          u"ProgramFilesDir");
}

std::optional<std::string> RealPathOf(std::string_view path) {
  std::string absolute(path);
  if (!absolute.starts_with('/')) {
    const auto cwd = CurrentFolder();
    if (!cwd) return std::nullopt;
    absolute = *cwd + "/" + absolute;
  }
  const std::vector<std::string> levels = PathLevels(absolute);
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

bool LiesIn(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

void SetFileChangeWatch(TFileChangeWatch watch) { change_watch = watch; }

bool FileChangeAllowed(const std::string& system_path) { return ChangeAllowed(system_path); }

std::string ExecutableFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
  if (n <= 0) return "./";
  std::string folder(buf.data(), static_cast<std::size_t>(n));
  folder.resize(folder.rfind('/') + 1);
  AddNamedFolder(folder);
  return Utf8ToAnsi(folder);
}

}  // namespace drovane
