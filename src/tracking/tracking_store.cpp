#include "tracking/tracking_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "lib/textlib.h"
#include "lib/xml.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

// The names tried for a document kept aside within one second.
constexpr int kMaxAsideNames = 100;

// The wait of a read of the player's own documents for a registry store that
// another process holds: the learner waits for the menu's answer meanwhile.
constexpr int kStoredReadWaitMs = 2000;

// A location one level down; an empty level leaves it as it is.
std::u16string WithLevel(std::u16string location, std::u16string_view level) {
  if (!level.empty()) location.append(u"\\").append(level);
  return location;
}

// The learner level of a location: the learner given, else the login.
std::u16string_view LearnerLevel(const TStoreNames& names, std::u16string_view learner) {
  return learner.empty() ? names.Login : learner;
}

// The learner list's document with the lines added after it, put before its
// closing tag; lines the document already ends with were folded into it by a
// rewrite that stopped before it could drop them.
template <typename Text>
Text WithAdded(Text document, const Text& added) {
  using Char = typename Text::value_type;
  if (added.empty()) return document;
  static constexpr Char kClose[] = {'<', '/', 0};
  const std::size_t at = document.rfind(kClose);
  if (at == Text::npos) {
    static constexpr Char kOpen[] = {'<', 'u', 's', 'e', 'r', 's', '>', '\r', '\n', 0};
    static constexpr Char kEnd[] = {'<', '/', 'u', 's', 'e', 'r', 's', '>', 0};
    return Text(kOpen) + added + Text(kEnd);
  }
  if (std::basic_string_view<Char>(document).substr(0, at).ends_with(added)) return document;
  document.insert(at, added);
  return document;
}

// A file up to this size is read in one call into a buffer of its size: the
// buffer's zeros are written while it fits in the cache, and the calls saved
// are most of a short history's reading. A larger one is read a piece at a
// time into memory reserved for the whole: one pass over fresh memory, where
// a buffer filled with zeros first takes two.
constexpr std::size_t kReadAtOnceBytes = std::size_t{1} << 20;

// Memory not yet written, asked for in large pages where the system gives
// them on request: a long history's buffer then takes a few hundred page
// faults instead of tens of thousands. Only a hint; nothing depends on it.
void AskForLargePages(const char* data, std::size_t size) {
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The bytes of a regular file within max_bytes. Everything else (no file, no
// regular file, too large, a failed read, a file that grew while read) is
// ReadRegularFile's, which tells it.
std::string ReadWhole(const std::string& sys, std::size_t max_bytes) {
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ReadRegularFile(sys, max_bytes);
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return ReadRegularFile(sys, max_bytes);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size <= kReadAtOnceBytes) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd, bytes.data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ReadRegularFile(sys, max_bytes);
      if (n == 0) break;  // shorter now: what is there
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    char probe;
    ssize_t more;
    while (done == size && (more = ::read(fd, &probe, 1)) != 0)
      if (more > 0 || errno != EINTR) return ReadRegularFile(sys, max_bytes);
    return bytes;
  }
  std::string bytes;
  bytes.reserve(size);
  AskForLargePages(bytes.data(), size);
  char piece[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > max_bytes)
      return ReadRegularFile(sys, max_bytes);
    if (n == 0) return bytes;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
}

std::u16string AddedValuePrefix(const TStorePlace& place) { return place.Name + u".added-"; }

// Registry values below the user's key, read from the machine-wide store
// where the user's has none.
class TRegistryTrackingStore : public TTrackingStore {
 public:
  bool KeepsTracking() const override { return true; }
  TStorePlace TrackingPlace(const TStoreNames& names, std::u16string_view learner) const override {
    return {true, true, TrackingRegistryKey(names, learner), std::u16string(names.TrackingValueName),
            std::u16string(LearnerLevel(names, learner))};
  }
  TStorePlace UsersPlace(const TStoreNames& names) const override {
    return {true, false, UsersRegistryKey(names), std::u16string(names.UsersValueName), {}};
  }
  bool TrackingReachable(const TStoreNames&, std::u16string_view) const override { return true; }
  bool UsersReachable(const TStoreNames&) const override { return true; }
  TStoredText Read(const TStorePlace& place) const override {
    return {ReadRegString(place.Where, place.Name, u""), {}};
  }
  TStoredText ReadStored(const TStorePlace& place, bool own_only, std::size_t max_bytes) const override {
    std::optional<std::u16string> own;
    try {
      own = ReadOwnRegString(place.Where, place.Name, kStoredReadWaitMs);
    } catch (const ERegistryDamaged&) {
      // The whole store is kept aside, and the learner told, at its first write.
    } catch (const ERegistryError& error) {
      throw EInOutError(error.what());
    }
    if (own && own->size() > max_bytes)
      throw EInOutError("it is larger than " + std::to_string(max_bytes) + " characters");
    TStoredText text;
    if (own) {
      text.Wide = std::move(*own);
      text.Exists = true;
    } else if (!own_only) {
      text.Wide = ReadStoredString(TRegistryRoot::LocalMachine, place.Where, place.Name);
      text.Exists = text.FromMachine = !text.Wide.empty();
    }
    if (place.Tracking) return text;
    std::u16string added;
    try {
      for (const auto& [name, line] :
           ReadOwnRegValues(place.Where, AddedValuePrefix(place), kStoredReadWaitMs)) {
        added += line;
        ++text.AddedLines;
      }
    } catch (const ERegistryDamaged&) {
    } catch (const ERegistryError& error) {
      throw EInOutError(error.what());
    }
    text.AddedSize = added.size();
    if (!added.empty()) {
      text.Wide = WithAdded(std::move(text.Wide), added);
      text.Exists = true;
      text.FromMachine = false;
    }
    return text;
  }
  TStoreWrite AppendAdded(const TStorePlace& place, std::u16string_view wide, std::string_view,
                          std::size_t number, int busy_wait_ms) const override {
    std::u16string digits = IntToWide(static_cast<std::int32_t>(number));
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), u'0');
    const TRegWrite result =
        TryWriteRegString(place.Where, AddedValuePrefix(place) + digits, wide, busy_wait_ms);
    return {result.Written, result.Busy, result.Written ? std::string() : result.Failure, result.StoreNotice};
  }

  std::string Describe(const TStorePlace& place) const override {
    return "HKEY_CURRENT_USER" + Utf16ToUtf8(place.Where) + ", value \"" + Utf16ToUtf8(place.Name) +
           "\" (registry store " + RegistryFile(TRegistryRoot::CurrentUser) + ")";
  }
  bool ReadOwn(const TStorePlace& place, std::string& bytes) const override {
    std::u16string text;
    if (!ReadUserRegString(place.Where, place.Name, text)) return false;
    bytes = NarrowAnsi(text);
    return !bytes.empty();
  }
  bool Prepare(const TStorePlace&, std::string&) const override { return true; }
  TStoreWrite Write(const TStorePlace& place, std::u16string_view wide, std::string_view,
                    int busy_wait_ms) const override {
    const TRegWrite result = TryWriteRegString(place.Where, place.Name, wide, busy_wait_ms,
                                               place.Tracking ? std::u16string() : AddedValuePrefix(place));
    return {result.Written, result.Busy, result.Written ? std::string() : result.Failure, result.StoreNotice};
  }
  TStoreAside KeepAside(const TStorePlace& place, std::u16string_view aside) const override {
    std::u16string name(aside);
    try {
      if (!ReadOwnRegString(place.Where, place.Name, kShortRegistryWaitMs))
        return {TStoreAside::TResult::Untouched, "It comes from the machine-wide store, which keeps it."};
      for (int n = 2; ReadOwnRegString(place.Where, name, kShortRegistryWaitMs); ++n) {
        if (n > kMaxAsideNames) return {TStoreAside::TResult::Failed, "no free name beside it"};
        name = std::u16string(aside) + u"-" + IntToWide(n);
      }
    } catch (const ERegistryError& error) {
      return {TStoreAside::TResult::Failed, error.what()};
    }
    const std::string failure = RenameRegValue(place.Where, place.Name, name);
    if (!failure.empty()) return {TStoreAside::TResult::Failed, failure};
    if (!place.Tracking) {
      // The learners added after it go with it, under its new name.
      try {
        for (const auto& [added, line] :
             ReadOwnRegValues(place.Where, AddedValuePrefix(place), kShortRegistryWaitMs))
          RenameRegValue(place.Where, added, name + added.substr(place.Name.size()));
      } catch (const ERegistryError&) {
      }
    }
    return {TStoreAside::TResult::Kept,
            "Its text was kept in the value \"" + Utf16ToUtf8(name) + "\" of the same key"};
  }
  TLearnerLock::TResult Lock(TLearnerLock& lock, const TStorePlace& place) const override {
    // Beside the user's store, whose folder is made private as the store makes it.
    return lock.Acquire(RegistryFile(TRegistryRoot::CurrentUser) + ".lock",
                        LockSlot(Utf16ToUtf8(FoldRegistryName(place.Where))), true);
  }
};

// Files below the tracking folder, in the ANSI code page.
class TFileTrackingStore : public TTrackingStore {
 public:
  bool KeepsTracking() const override { return true; }
  TStorePlace TrackingPlace(const TStoreNames& names, std::u16string_view learner) const override {
    return {false, true, TrackingFolder(names, learner), std::u16string(names.TrackingFileName),
            std::u16string(LearnerLevel(names, learner))};
  }
  TStorePlace UsersPlace(const TStoreNames& names) const override {
    return {false, false, UsersFolder(names), std::u16string(names.UsersFileName), {}};
  }
  bool TrackingReachable(const TStoreNames& names, std::u16string_view learner) const override {
    return StaysBelowTrackPath(names.TrackingId) && StaysBelowTrackPath(LearnerLevel(names, learner));
  }
  bool UsersReachable(const TStoreNames& names) const override {
    return StaysBelowTrackPath(names.TrackingId);
  }
  TStoredText Read(const TStorePlace& place) const override {
    return {{}, ReadFileBytes(place.Where + u"\\" + place.Name, kMaxOwnDocumentBytes)};
  }
  TStoredText ReadStored(const TStorePlace& place, bool, std::size_t max_bytes) const override {
    const std::u16string path = place.Where + u"\\" + place.Name;
    TStoredText text;
    try {
      text.Bytes = ReadWhole(SystemPath(path), max_bytes);
    } catch (const EInOutError& error) {
      // The place is named by the message the cause goes into.
      const std::string named = "Cannot read the file " + SystemPath(path) + ": ";
      const std::string_view what = error.what();
      throw EInOutError(std::string(what.starts_with(named) ? what.substr(named.size()) : what));
    }
    text.Exists = !text.Bytes.empty() || FileExists(path);
    if (place.Tracking) return text;
    // Whole lines only: a line cut short by a crash was never told as saved.
    std::string added = ReadFileBytes(path + u".added", max_bytes);
    added.resize(added.rfind("\r\n") == std::string::npos ? 0 : added.rfind("\r\n") + 2);
    for (std::size_t at = added.find("\r\n"); at != std::string::npos; at = added.find("\r\n", at + 2))
      ++text.AddedLines;
    text.AddedSize = added.size();
    if (!added.empty()) {
      text.Bytes = WithAdded(std::move(text.Bytes), added);
      text.Exists = true;
    }
    return text;
  }
  TStoreWrite AppendAdded(const TStorePlace& place, std::u16string_view, std::string_view bytes, std::size_t,
                          int) const override {
    TStoreWrite result;
    const std::string path = SystemPath(place.Where + u"\\" + place.Name + u".added");
    if (!FileChangeAllowed(path)) {
      result.Failure = std::strerror(errno);
      return result;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      result.Failure = std::strerror(errno);
      return result;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    // A line cut short by a crash goes before the next is added.
    char tail[2] = {'\r', '\n'};
    if (ok && st.st_size >= 2) ok = ::pread(fd, tail, 2, st.st_size - 2) == 2;
    off_t end = ok ? st.st_size : 0;
    if (ok && st.st_size == 1) end = 0;
    if (ok && st.st_size >= 2 && (tail[0] != '\r' || tail[1] != '\n')) {
      const std::string whole = ReadRegularFile(path, kMaxOwnDocumentBytes);
      const std::size_t last = whole.rfind("\r\n");
      end = last == std::string::npos ? 0 : static_cast<off_t>(last + 2);
    }
    if (ok && end != st.st_size) ok = ::ftruncate(fd, end) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n =
          ::pwrite(fd, bytes.data() + done, bytes.size() - done, end + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    // A new file is durable once its folder is.
    if (ok && st.st_size == 0) {
      const int folder = ::open(SystemPath(place.Where).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
      }
    }
    result.Written = ok;
    if (!ok) result.Failure = std::strerror(error);
    return result;
  }

  std::string Describe(const TStorePlace& place) const override {
    return SystemPath(place.Where + u"\\" + place.Name);
  }
  bool ReadOwn(const TStorePlace& place, std::string& bytes) const override {
    bytes = ReadFileBytes(place.Where + u"\\" + place.Name, kMaxOwnDocumentBytes);
    return !bytes.empty();
  }
  bool Prepare(const TStorePlace& place, std::string& failure) const override {
    errno = 0;
    if (ForceFolders(place.Where)) return true;
    failure = errno ? std::strerror(errno) : "a file stands where the folder should be";
    return false;
  }
  TStoreWrite Write(const TStorePlace& place, std::u16string_view, std::string_view bytes,
                    int) const override {
    TStoreWrite result;
    result.Written = WriteStringToFile(bytes, place.Where + u"\\" + place.Name, &result.Failure);
    // The added lines are in the document now.
    if (result.Written && !place.Tracking) RemoveFile(place.Where + u"\\" + place.Name + u".added");
    return result;
  }
  TStoreAside KeepAside(const TStorePlace& place, std::u16string_view aside) const override {
    const std::u16string from = place.Where + u"\\" + place.Name;
    const std::u16string base = place.Where + u"\\" + std::u16string(aside);
    // A NUL ends the name where the file system reads it: every name tried
    // beside it would be the same, existing one.
    if (from.find(u'\0') != std::u16string::npos)
      return {TStoreAside::TResult::Failed, "its name holds a NUL character"};
    std::u16string to = base;
    for (int n = 2; FileExists(to); ++n) {
      if (n > kMaxAsideNames) return {TStoreAside::TResult::Failed, "no free name beside it"};
      to = base + u"-" + IntToWide(n);
    }
    std::string failure;
    if (!RenameFileNoReplace(from, to, &failure)) return {TStoreAside::TResult::Failed, failure};
    if (!place.Tracking && FileExists(from + u".added"))
      RenameFileNoReplace(from + u".added", to + u".added");
    return {TStoreAside::TResult::Kept, "It was kept as " + SystemPath(to)};
  }
  TLearnerLock::TResult Lock(TLearnerLock& lock, const TStorePlace& place) const override {
    const std::string lock_file = SystemPath(place.Where + u"\\." + place.Name + u".lock");
    return FileChangeAllowed(lock_file) ? lock.Acquire(lock_file, 0) : TLearnerLock::TResult::NoLockFile;
  }
};

// A mode this player does not know: no tracking is kept or read, and the
// learner list is saved as a file, as with "file".
class TNoTrackingStore : public TFileTrackingStore {
 public:
  bool KeepsTracking() const override { return false; }
};

}  // namespace

std::u16string DocumentWithAdded(std::u16string document, const std::u16string& added) {
  return WithAdded(std::move(document), added);
}

std::string DocumentWithAdded(std::string document, const std::string& added) {
  return WithAdded(std::move(document), added);
}

std::u16string TStoredText::Widened() const { return Bytes.empty() ? Wide : WidenAnsi(Bytes); }

namespace {

const TTrackingStore& RegistryStore() {
  static const TRegistryTrackingStore store;
  return store;
}

const TTrackingStore& FileStore() {
  static const TFileTrackingStore store;
  return store;
}

}  // namespace

const TTrackingStore& TTrackingStore::ForMode(std::u16string_view mode) {
  static const TNoTrackingStore none;
  if (mode == u"reg") return RegistryStore();
  if (mode == u"file") return FileStore();
  return none;
}

const TTrackingStore& TTrackingStore::ForPlace(const TStorePlace& place) {
  return place.Registry ? RegistryStore() : FileStore();
}

std::u16string UsersRegistryKey(const TStoreNames& names) {
  return WithLevel(u"\\Software\\tesmor\\tracking", names.TrackingId);
}

std::u16string TrackingRegistryKey(const TStoreNames& names, std::u16string_view learner) {
  return WithLevel(UsersRegistryKey(names), LearnerLevel(names, learner));
}

std::u16string UsersFolder(const TStoreNames& names) {
  return WithLevel(std::u16string(names.TrackPath), names.TrackingId);
}

std::u16string TrackingFolder(const TStoreNames& names, std::u16string_view learner) {
  return WithLevel(UsersFolder(names), LearnerLevel(names, learner));
}

// No level "..", no drive colon, no NUL (which no file name can hold).
// Judged on the wide form, which reaches the file system as it is.
bool StaysBelowTrackPath(std::u16string_view levels) {
  if (levels.find(u':') != std::u16string_view::npos || levels.find(u'\0') != std::u16string_view::npos)
    return false;
  std::size_t start = 0;
  while (start <= levels.size()) {
    std::size_t end = levels.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = levels.size();
    if (levels.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace drovane
