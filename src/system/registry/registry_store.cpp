#include "system/registry/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "base/text/ascii.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

constexpr int kSchemaVersion = 1;
constexpr TRegKeyId kRootKey = 1;

// Key and value names are compared folded to upper case, as Windows does: the
// letters of ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic.
char16_t FoldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs of capital and small letters; the few letters without a pair stay.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    const bool odd_small = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_small) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

std::u16string Fold(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = FoldChar(c);
  return out;
}

std::string SystemError(const char* what, const std::string& file) {
  return what + std::string(": ") + std::strerror(errno) + " (" + file + ")";
}

// Text that UTF-8 cannot carry exactly (a lone surrogate) or that SQLite's
// text functions would cut (a NUL) is kept as a BLOB of UTF-16LE units.
bool NeedsBlob(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == 0) return true;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void StoreError(sqlite3* db, const std::string& file, const std::string& what) {
  std::string message = what;
  if (db) message += ": " + std::string(sqlite3_errmsg(db));
  message += " (" + file + ")";
  switch (db ? sqlite3_extended_errcode(db) & 0xFF : SQLITE_OK) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw ERegistryBusy(message);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      throw ERegistryDamaged(message);
    case SQLITE_READONLY:
    case SQLITE_PERM:
      throw ERegistryReadOnly(message);
    default:
      throw ERegistryError(message);
  }
}

// A fault the store itself finds, not one SQLite reports: told without
// SQLite's message, which would describe the last call ("not an error",
// "another row available").
[[noreturn]] void OwnError(const std::string& file, const std::string& what) {
  throw ERegistryError(what + " (" + file + ")");
}

// One prepared statement, finalized on every path.
class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& file, const char* sql) : db_(db), file_(file) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      StoreError(db_, file_, "cannot read the registry store");
  }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
  }
  TStatement& Bind(int index, std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, index, v));
    return *this;
  }
  TStatement& Bind(int index, std::u16string_view text) {
    if (NeedsBlob(text)) {
      std::string bytes;
      bytes.reserve(text.size() * 2);
      for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      Check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    } else {
      const std::string utf8 = Utf16ToUtf8(text);
      Check(sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    return *this;
  }

  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    StoreError(db_, file_, "registry store operation failed");
  }

  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::u16string Wide(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_BLOB) {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, col));
      const std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)) / 2;
      std::u16string out(n, u'\0');
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
      return out;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    return Utf8ToUtf16(std::string_view(p ? p : "", static_cast<std::size_t>(n)));
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) StoreError(db_, file_, "cannot bind a registry name or value");
  }

  sqlite3* db_;
  const std::string& file_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// Creates every missing folder of the file's path.
bool MakeParentFolders(const std::string& file, mode_t mode) {
  for (std::size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
    const std::string folder = file.substr(0, pos);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// HOME, else the home folder of the account.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

std::string RegistryFile(TRegistryRoot root) {
  if (root == TRegistryRoot::LocalMachine)
    return EnvOr("DROVANE_REGISTRY_MACHINE", "/etc/drovane_player/registry.sqlite");
  const std::string config = EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config");
  return EnvOr("DROVANE_REGISTRY_USER", config + "/drovane_player/registry.sqlite");
}

std::optional<std::vector<std::u16string>> SplitKeyPath(std::u16string_view path) {
  if (path.starts_with(u'\\')) path.remove_prefix(1);
  if (path.ends_with(u'\\')) path.remove_suffix(1);
  std::vector<std::u16string> levels;
  if (path.empty()) return levels;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    const std::u16string_view level = path.substr(start, end - start);
    if (level.empty() || level.size() > kMaxKeyNameLength || levels.size() == kMaxKeyDepth)
      return std::nullopt;
    levels.emplace_back(level);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return levels;
}

std::u16string ReadStoredString(TRegistryRoot root, std::u16string_view key, std::u16string_view name) {
  try {
    const TRegistryStore store(root, TRegistryStore::TAccess::ReadOnly);
    const std::optional<TRegKeyId> id = store.OpenKey(key);
    if (!id) return {};
    return store.ReadValue(*id, name).value_or(std::u16string());
  } catch (const ERegistryError&) {
    return {};
  }
}

std::u16string FoldRegistryName(std::u16string_view name) { return Fold(name); }

TRegistryStore::TRegistryStore(TRegistryRoot root, TAccess access)
    : TRegistryStore(RegistryFile(root), root, access) {}

TRegistryStore::TRegistryStore(const std::string& file, TRegistryRoot root, TAccess access, int busy_wait_ms)
    : file_(file), root_(root), access_(access), busy_wait_ms_(busy_wait_ms) {
  try {
    if (access == TAccess::ReadOnly)
      OpenReadOnly();
    else
      OpenReadWrite();
  } catch (...) {
    // No destructor runs for a constructor that throws.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

TRegistryStore::~TRegistryStore() { sqlite3_close_v2(db_); }

TRegistryStore::TRegistryStore(TRegistryStore&& other) noexcept
    : file_(std::move(other.file_)),
      root_(other.root_),
      access_(other.access_),
      busy_wait_ms_(other.busy_wait_ms_),
      db_(std::exchange(other.db_, nullptr)),
      in_transaction_(std::exchange(other.in_transaction_, false)) {}

TRegistryStore& TRegistryStore::operator=(TRegistryStore&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    file_ = std::move(other.file_);
    root_ = other.root_;
    access_ = other.access_;
    busy_wait_ms_ = other.busy_wait_ms_;
    db_ = std::exchange(other.db_, nullptr);
    in_transaction_ = std::exchange(other.in_transaction_, false);
  }
  return *this;
}

void TRegistryStore::Fail(const std::string& what) const { StoreError(db_, file_, what); }

void TRegistryStore::SetBusyWait(int busy_wait_ms) {
  busy_wait_ms_ = busy_wait_ms;
  if (db_) sqlite3_busy_timeout(db_, busy_wait_ms);
}

void TRegistryStore::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("registry store operation failed");
}

template <typename F>
auto TRegistryStore::Write(F&& body) {
  if (access_ != TAccess::ReadWrite) OwnError(file_, "the registry store is open for reading only");
  if (in_transaction_) return body();
  // IMMEDIATE takes the write lock at once, so that a busy store is waited for.
  Exec("BEGIN IMMEDIATE");
  try {
    auto result = body();
    Exec("COMMIT");
    return result;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void TRegistryStore::OpenReadOnly() {
  struct stat st;
  if (::stat(file_.c_str(), &st) != 0 && errno == ENOENT) return;  // absent: an empty store
  auto open = [&](const std::string& name, int flags) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | flags, nullptr) != SQLITE_OK)
      Fail("cannot open the registry store");
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_wait_ms_);
  };
  open(file_, 0);
  // A store in WAL mode in a folder where this user cannot create its -shm
  // file (a user's store copied to the machine-wide place) is read as it stands.
  const int probe = sqlite3_exec(db_, "PRAGMA user_version", nullptr, nullptr, nullptr);
  if (probe == SQLITE_READONLY_DIRECTORY || probe == SQLITE_READONLY_CANTINIT) {
    std::string uri = "file:";
    for (const char c : file_) {
      if (c == '%' || c == '?' || c == '#')
        uri += {'%', kUpperHexDigits[(c >> 4) & 0xF], kUpperHexDigits[c & 0xF]};
      else
        uri += c;
    }
    open(uri + "?immutable=1", SQLITE_OPEN_URI);
  }
  if (!HasSchema()) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void TRegistryStore::OpenReadWrite() {
  // The user's store holds learners' passwords: private. The machine-wide one
  // is read by every user.
  const bool user = root_ == TRegistryRoot::CurrentUser;
  // A file over the size limit of the process fails the write instead of
  // ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!MakeParentFolders(file_, user ? 0700 : 0755))
    throw ERegistryError(SystemError("cannot create the folder of the registry store", file_));
  // Created here rather than by SQLite so that its mode is right from the start.
  const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, user ? 0600 : 0644);
  if (fd < 0) {
    if (errno == EACCES || errno == EROFS || errno == EPERM)
      throw ERegistryReadOnly(SystemError("the registry store is read-only", file_));
    throw ERegistryError(SystemError("cannot create the registry store", file_));
  }
  ::close(fd);
  if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    Fail("cannot open the registry store");
  sqlite3_extended_result_codes(db_, 1);
  if (sqlite3_db_readonly(db_, "main") == 1)
    throw ERegistryReadOnly("the registry store is read-only (" + file_ + ")");
  sqlite3_busy_timeout(db_, busy_wait_ms_);
  Exec("PRAGMA foreign_keys = ON");
  // The user's store is written by running players (WAL lets readers go on);
  // the machine-wide one is read by users who cannot create a -shm file beside it.
  Exec(user ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
  if (!HasSchema()) CreateSchema();
}

bool TRegistryStore::Intact() const {
  if (!db_) return true;
  TStatement st(db_, file_, "PRAGMA quick_check");
  return st.Step() && st.Wide(0) == u"ok" && !st.Step();
}

void TRegistryStore::CopyInto(const std::string& file) const {
  if (!db_) OwnError(file_, "there is no registry store to copy");
  TStatement st(db_, file_, "VACUUM INTO ?1");
  st.Bind(1, Utf8ToUtf16(file)).Step();
}

bool TRegistryStore::HasSchema() const {
  TStatement st(db_, file_, "PRAGMA user_version");
  const std::int64_t version = st.Step() ? st.Int(0) : 0;
  if (version > kSchemaVersion)
    OwnError(file_, "the registry store was written by a newer version of the player");
  return version == kSchemaVersion;
}

void TRegistryStore::CreateSchema() {
  Write([&] {
    if (HasSchema()) return 0;  // another process was first
    // Names and values are TEXT (UTF-8), or a BLOB of UTF-16LE for text that
    // UTF-8 cannot carry exactly. "folded" is the name folded to upper case.
    Exec(
        "CREATE TABLE reg_keys("
        "  id INTEGER PRIMARY KEY,"
        "  parent INTEGER REFERENCES reg_keys(id) DEFERRABLE INITIALLY DEFERRED,"
        "  name TEXT NOT NULL,"
        "  folded TEXT NOT NULL,"
        "  UNIQUE(parent, folded));"
        "INSERT INTO reg_keys(id, parent, name, folded) VALUES(1, NULL, '', '');"
        "CREATE TABLE reg_values("
        "  key INTEGER NOT NULL REFERENCES reg_keys(id) DEFERRABLE INITIALLY DEFERRED,"
        "  name TEXT NOT NULL,"
        "  folded TEXT NOT NULL,"
        "  data TEXT NOT NULL,"
        "  PRIMARY KEY(key, folded)) WITHOUT ROWID;"
        "PRAGMA user_version = 1;");
    return 0;
  });
}

std::optional<TRegKeyId> TRegistryStore::OpenKey(std::u16string_view path) const {
  const auto levels = SplitKeyPath(path);
  if (!levels || !db_) return std::nullopt;
  TRegKeyId id = kRootKey;
  TStatement find(db_, file_, "SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2");
  for (const std::u16string& level : *levels) {
    find.Reset().Bind(1, id).Bind(2, Fold(level));
    if (!find.Step()) return std::nullopt;
    id = find.Int(0);
  }
  return id;
}

TRegKeyId TRegistryStore::CreateKey(std::u16string_view path) {
  const auto levels = SplitKeyPath(path);
  if (!levels)
    throw ERegistryError("invalid registry key \"" + Utf16ToUtf8(path.substr(0, 300)) +
                         "\": an empty level, a level of more than 255 characters or more than 4096 levels");
  return Write([&] {
    TRegKeyId id = kRootKey;
    TStatement find(db_, file_, "SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2");
    TStatement add(db_, file_, "INSERT INTO reg_keys(parent, name, folded) VALUES(?1, ?2, ?3)");
    for (const std::u16string& level : *levels) {
      const std::u16string folded = Fold(level);
      find.Reset().Bind(1, id).Bind(2, folded);
      if (find.Step()) {
        id = find.Int(0);
        continue;
      }
      add.Reset().Bind(1, id).Bind(2, level).Bind(3, folded).Step();
      id = sqlite3_last_insert_rowid(db_);
    }
    return id;
  });
}

std::optional<std::u16string> TRegistryStore::ReadValue(TRegKeyId key, std::u16string_view name) const {
  if (!db_) return std::nullopt;
  TStatement st(db_, file_, "SELECT data FROM reg_values WHERE key = ?1 AND folded = ?2");
  st.Bind(1, key).Bind(2, Fold(name));
  if (!st.Step()) return std::nullopt;
  return st.Wide(0);
}

void TRegistryStore::WriteValue(TRegKeyId key, std::u16string_view name, std::u16string_view data) {
  Write([&] {
    TStatement st(db_, file_,
                  "INSERT INTO reg_values(key, name, folded, data) VALUES(?1, ?2, ?3, ?4)"
                  " ON CONFLICT(key, folded) DO UPDATE SET data = excluded.data");
    st.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Bind(4, data).Step();
    return 0;
  });
}

bool TRegistryStore::DeleteValue(TRegKeyId key, std::u16string_view name) {
  return Write([&] {
    TStatement st(db_, file_, "DELETE FROM reg_values WHERE key = ?1 AND folded = ?2");
    st.Bind(1, key).Bind(2, Fold(name)).Step();
    return sqlite3_changes(db_) > 0;
  });
}

bool TRegistryStore::DeleteKey(std::u16string_view path) {
  return Write([&] {
    const auto key = OpenKey(path);
    if (!key || *key == kRootKey) return false;
    // The subtree is gathered first, then its values and keys go.
    Exec("CREATE TEMP TABLE IF NOT EXISTS doomed(id INTEGER PRIMARY KEY); DELETE FROM doomed");
    TStatement gather(db_, file_,
                      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                      " SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)"
                      " INSERT INTO doomed(id) SELECT id FROM sub");
    gather.Bind(1, *key).Step();
    Exec(
        "DELETE FROM reg_values WHERE key IN (SELECT id FROM doomed);"
        "DELETE FROM reg_keys WHERE id IN (SELECT id FROM doomed);"
        "DELETE FROM doomed");
    return true;
  });
}

std::vector<std::u16string> TRegistryStore::SubKeyNames(TRegKeyId key) const {
  std::vector<std::u16string> names;
  if (!db_) return names;
  TStatement st(db_, file_, "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY folded");
  st.Bind(1, key);
  while (st.Step()) names.push_back(st.Wide(0));
  return names;
}

std::vector<std::u16string> TRegistryStore::ValueNames(TRegKeyId key) const {
  std::vector<std::u16string> names;
  if (!db_) return names;
  TStatement st(db_, file_, "SELECT name FROM reg_values WHERE key = ?1 ORDER BY folded");
  st.Bind(1, key);
  while (st.Step()) names.push_back(st.Wide(0));
  return names;
}

TRegistryStore::TTransaction::TTransaction(TRegistryStore& store) : store_(store) {
  if (store_.access_ != TAccess::ReadWrite)
    OwnError(store_.file_, "the registry store is open for reading only");
  if (store_.in_transaction_) OwnError(store_.file_, "registry transactions do not nest");
  store_.Exec("BEGIN IMMEDIATE");
  store_.in_transaction_ = true;
}

TRegistryStore::TTransaction::~TTransaction() {
  if (!done_) {
    sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    store_.in_transaction_ = false;
  }
}

void TRegistryStore::TTransaction::Commit() {
  store_.in_transaction_ = false;
  done_ = true;
  try {
    store_.Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace drovane
