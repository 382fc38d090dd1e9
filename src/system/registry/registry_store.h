// The registry store of both players and drovane_registry: two SQLite
// databases standing in for the current user's and the machine-wide registry.
//
// Keys are levels separated by "\" (a leading "\" is ignored); key and value
// names match without regard to letter case and keep the case first written.
// Values are text. Every write is one transaction, so a crash leaves the old
// or the new value; two players writing at once wait for each other.
//
// Key and value names are data: they are bound as SQL parameters and never
// become file names. Every failure raises ERegistryError with the store's
// message; callers decide which failures are silent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

struct sqlite3;

namespace drovane {

enum class TRegistryRoot { CurrentUser, LocalMachine };

// The database file of a root: DROVANE_REGISTRY_USER or DROVANE_REGISTRY_MACHINE
// when set, else $XDG_CONFIG_HOME/drovane_player/registry.sqlite (~/.config when
// unset) for the user and /etc/drovane_player/registry.sqlite for the machine.
std::string RegistryFile(TRegistryRoot root);

// The levels of a key path; nullopt when a level is empty ("a\\b"), longer
// than the registry's 255 characters, or when there are more than 4096
// levels, so that a key name from outside input cannot make one write create
// half a million keys. A leading and a trailing "\" are ignored; the empty
// path is the root key.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 4096;
std::optional<std::vector<std::u16string>> SplitKeyPath(std::u16string_view path);

// The text of one value of a root's store, opened for reading only; empty when
// the store, the key or the value is missing or cannot be read.
std::u16string ReadStoredString(TRegistryRoot root, std::u16string_view key, std::u16string_view name);

// Key and value names folded as the store compares them.
std::u16string FoldRegistryName(std::u16string_view name);

// Kinds of ERegistryError that the callers treat apart: a store busy in
// another process past the wait, and a file that is not a sound store.
class ERegistryBusy : public ERegistryError {
 public:
  using ERegistryError::ERegistryError;
};
class ERegistryDamaged : public ERegistryError {
 public:
  using ERegistryError::ERegistryError;
};
class ERegistryReadOnly : public ERegistryError {
 public:
  using ERegistryError::ERegistryError;
};

// A key of an open store: its row number in the store's table of keys.
using TRegKeyId = std::int64_t;

class TRegistryStore {
 public:
  enum class TAccess { ReadOnly, ReadWrite };

  // Opens the store of a root. ReadOnly: an absent file is an empty store.
  // ReadWrite: creates the file (mode 0600) and its folder when missing; a
  // store that cannot be written raises.
  TRegistryStore(TRegistryRoot root, TAccess access);
  // The same on an explicit file; the machine-wide store keeps a rollback
  // journal so that readers without write access to its folder can open it.
  // busy_wait_ms: how long a statement waits for a store that another
  // process is writing before it fails with ERegistryBusy.
  TRegistryStore(const std::string& file, TRegistryRoot root, TAccess access,
                 int busy_wait_ms = kDefaultBusyWaitMs);
  static constexpr int kDefaultBusyWaitMs = 15000;
  ~TRegistryStore();
  TRegistryStore(TRegistryStore&& other) noexcept;
  TRegistryStore& operator=(TRegistryStore&& other) noexcept;
  TRegistryStore(const TRegistryStore&) = delete;
  TRegistryStore& operator=(const TRegistryStore&) = delete;

  const std::string& File() const { return file_; }
  // How long the next statements wait for a store another process writes.
  void SetBusyWait(int busy_wait_ms);

  // Whether every page of the store can be read and its structure holds
  // (SQLite's quick check; linear in the size of the store).
  bool Intact() const;
  // Writes a consistent copy of the whole store to a new file.
  void CopyInto(const std::string& file) const;

  // The key at path, or nullopt when it (or a level above it) does not exist.
  std::optional<TRegKeyId> OpenKey(std::u16string_view path) const;
  // The key at path, created with every missing level above it. Raises on an
  // invalid path or a failed write.
  TRegKeyId CreateKey(std::u16string_view path);

  std::optional<std::u16string> ReadValue(TRegKeyId key, std::u16string_view name) const;
  // Sets the value, replacing any earlier value of that name (whose name keeps its case).
  void WriteValue(TRegKeyId key, std::u16string_view name, std::u16string_view data);
  // False when there was no such value.
  bool DeleteValue(TRegKeyId key, std::u16string_view name);
  // Deletes the key with every key and value below it; false when missing.
  // The root key itself cannot be deleted.
  bool DeleteKey(std::u16string_view path);

  // Names in folded order.
  std::vector<std::u16string> SubKeyNames(TRegKeyId key) const;
  std::vector<std::u16string> ValueNames(TRegKeyId key) const;

  // Groups the writes made during its life into one transaction: they all take
  // effect at Commit, or none when it is destroyed uncommitted.
  class TTransaction {
   public:
    explicit TTransaction(TRegistryStore& store);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

   private:
    TRegistryStore& store_;
    bool done_ = false;
  };

 private:
  template <typename F>
  auto Write(F&& body);
  void Exec(const char* sql);
  [[noreturn]] void Fail(const std::string& what) const;
  void OpenReadOnly();
  void OpenReadWrite();
  bool HasSchema() const;
  void CreateSchema();

  std::string file_;
  TRegistryRoot root_;
  TAccess access_;
  int busy_wait_ms_;
  sqlite3* db_ = nullptr;  // null for a read-only store whose file is absent
  bool in_transaction_ = false;
};

}  // namespace drovane
