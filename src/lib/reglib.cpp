#include "lib/reglib.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>

#include "base/errors.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

constexpr TRegistryRoot kUser = TRegistryRoot::CurrentUser;
constexpr auto kReadWrite = TRegistryStore::TAccess::ReadWrite;

// The stores checked whole in this run.
std::set<std::string>& CheckedStores() {
  static std::set<std::string> checked;
  return checked;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The user's store kept open between the tracking store's writes: each write
// is then one commit of the store's log, where opening the store anew would
// also fold the log into it and make a new one at every close. It serves
// while the file at its name is still the one opened, in the process that
// opened it (a child of a fork never uses its parent's connection).
struct TOpenStore {
  std::unique_ptr<TRegistryStore> store;
  std::string file;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t owner = 0;
};

TOpenStore& OpenStore() {
  static TOpenStore open;
  return open;
}

void ForgetOpenStore() {
  TOpenStore& open = OpenStore();
  // A parent's connection is not this process's to close (closing would
  // write to the store): it is left as it is.
  if (open.owner != ::getpid()) (void)open.store.release();
  open.store.reset();
}

TRegistryStore& UserStore(const std::string& file, int busy_wait_ms) {
  TOpenStore& open = OpenStore();
  struct stat st;
  const bool same = open.store && open.owner == ::getpid() && open.file == file &&
                    ::stat(file.c_str(), &st) == 0 && st.st_dev == open.device && st.st_ino == open.inode;
  if (!same) {
    ForgetOpenStore();
    open.store = std::make_unique<TRegistryStore>(file, kUser, kReadWrite, busy_wait_ms);
    open.file = file;
    open.owner = ::getpid();
    if (::stat(file.c_str(), &st) == 0) {
      open.device = st.st_dev;
      open.inode = st.st_ino;
    }
  }
  open.store->SetBusyWait(busy_wait_ms);
  return *open.store;
}

// A free name "<file>.<kind>-YYYYMMDD-HHMMSS", with "-2", "-3"... when
// something was kept aside in the same second.
std::string AsideName(const std::string& file, const char* kind) {
  const std::string base = file + "." + kind + "-" + AsideTimestamp();
  std::string name = base;
  struct stat st;
  for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

// Moves the store and its write-ahead log aside; the shared-memory index,
// rebuilt from them, goes. The name kept, or nullopt with errno set.
std::optional<std::string> KeepStoreAside(const std::string& file, const char* kind) {
  ForgetOpenStore();
  const std::string aside = AsideName(file, kind);
  if (!RenameNoReplace(file, aside)) return std::nullopt;
  RenameNoReplace(file + "-wal", aside + "-wal");
  ::unlink((file + "-shm").c_str());
  return aside;
}

// A read-only store: its content goes into a new writable file, which takes
// its place; the old file is kept aside. The name kept, or nullopt.
std::optional<std::string> ReplaceReadOnlyStore(const std::string& file) {
  const std::string copy = AsideName(file, "new");
  try {
    const TRegistryStore old_store(file, kUser, TRegistryStore::TAccess::ReadOnly);
    old_store.CopyInto(copy);
  } catch (const ERegistryError&) {
    ::unlink(copy.c_str());
    return std::nullopt;
  }
  ::chmod(copy.c_str(), 0600);  // it holds learners' passwords
  const std::optional<std::string> aside = KeepStoreAside(file, "read-only");
  if (!aside || !RenameNoReplace(copy, file)) {
    ::unlink(copy.c_str());
    return std::nullopt;
  }
  return aside;
}

}  // namespace

void WriteRegString(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
  std::optional<TRegistryStore> store;
  TRegKeyId id = 0;
  try {
    store.emplace(kUser, kReadWrite);
    id = store->CreateKey(key);
  } catch (const ERegistryError&) {
    return;  // the key can be neither opened nor created
  }
  store->WriteValue(id, name, value);
}

std::u16string ReadRegString(std::u16string_view key, std::u16string_view name,
                             std::u16string_view default_value) {
  std::u16string result = ReadStoredString(kUser, key, name);
  if (result.empty()) result = ReadStoredString(TRegistryRoot::LocalMachine, key, name);
  if (result.empty()) result = default_value;
  return result;
}

TRegWrite TryWriteRegString(std::u16string_view key, std::u16string_view name, std::u16string_view value,
                            int busy_wait_ms, std::u16string_view drop_prefix) {
  TRegWrite out;
  const std::string file = RegistryFile(kUser);
  for (int attempt = 0;; ++attempt) {
    try {
      TRegistryStore& store = UserStore(file, busy_wait_ms);
      if (!CheckedStores().contains(file)) {
        if (!store.Intact())
          throw ERegistryDamaged("the registry store does not pass its check (" + file + ")");
        CheckedStores().insert(file);
      }
      TRegistryStore::TTransaction transaction(store);
      const TRegKeyId id = store.CreateKey(key);
      store.WriteValue(id, name, value);
      if (!drop_prefix.empty()) {
        const std::u16string folded = FoldRegistryName(drop_prefix);
        for (const std::u16string& other : store.ValueNames(id))
          if (FoldRegistryName(other).starts_with(folded)) store.DeleteValue(id, other);
      }
      transaction.Commit();
      out.Written = true;
      return out;
    } catch (const ERegistryDamaged& error) {
      if (attempt > 0) {
        out.Failure = error.what();
        return out;
      }
      const std::optional<std::string> aside = KeepStoreAside(file, "damaged");
      if (!aside) {
        out.Failure = error.what() + std::string("; it cannot be kept aside: ") + std::strerror(errno);
        return out;
      }
      out.StoreNotice = "The registry store " + file + " was damaged (" + error.what() +
                        "). It was kept as " + *aside + " and a new store was made.";
    } catch (const ERegistryReadOnly& error) {
      ForgetOpenStore();
      const std::optional<std::string> aside = attempt > 0 ? std::nullopt : ReplaceReadOnlyStore(file);
      if (!aside) {
        out.Failure = error.what();
        return out;
      }
      out.StoreNotice = "The registry store " + file + " was read-only. It was kept as " + *aside +
                        " and a writable copy took its place.";
    } catch (const ERegistryBusy& error) {
      out.Failure = error.what();
      out.Busy = true;
      return out;
    } catch (const ERegistryError& error) {
      ForgetOpenStore();
      out.Failure = error.what();
      return out;
    }
  }
}

void CloseUserRegistryStore() { ForgetOpenStore(); }

std::string RenameRegValue(std::u16string_view key, std::u16string_view name, std::u16string_view new_name,
                           int busy_wait_ms) {
  try {
    TRegistryStore store(RegistryFile(kUser), kUser, kReadWrite, busy_wait_ms);
    const std::optional<TRegKeyId> id = store.OpenKey(key);
    if (!id) return "the key is missing";
    TRegistryStore::TTransaction transaction(store);
    const std::optional<std::u16string> text = store.ReadValue(*id, name);
    if (!text) return "the value is missing";
    if (store.ReadValue(*id, new_name)) return "the value " + Utf16ToUtf8(new_name) + " exists";
    store.WriteValue(*id, new_name, *text);
    store.DeleteValue(*id, name);
    transaction.Commit();
    return {};
  } catch (const ERegistryError& error) {
    return error.what();
  }
}

bool ReadUserRegString(std::u16string_view key, std::u16string_view name, std::u16string& value) {
  try {
    std::optional<std::u16string> text = ReadOwnRegString(key, name, TRegistryStore::kDefaultBusyWaitMs);
    if (!text) return false;
    value = std::move(*text);
    return true;
  } catch (const ERegistryError&) {
    return false;
  }
}

std::optional<std::u16string> ReadOwnRegString(std::u16string_view key, std::u16string_view name,
                                               int busy_wait_ms) {
  const TRegistryStore store(RegistryFile(kUser), kUser, TRegistryStore::TAccess::ReadOnly, busy_wait_ms);
  const std::optional<TRegKeyId> id = store.OpenKey(key);
  if (!id) return std::nullopt;
  return store.ReadValue(*id, name);
}

std::vector<std::pair<std::u16string, std::u16string>> ReadOwnRegValues(std::u16string_view key,
                                                                        std::u16string_view prefix,
                                                                        int busy_wait_ms) {
  std::vector<std::pair<std::u16string, std::u16string>> values;
  const TRegistryStore store(RegistryFile(kUser), kUser, TRegistryStore::TAccess::ReadOnly, busy_wait_ms);
  const std::optional<TRegKeyId> id = store.OpenKey(key);
  if (!id) return values;
  const std::u16string folded = FoldRegistryName(prefix);
  for (const std::u16string& name : store.ValueNames(*id))
    if (FoldRegistryName(name).starts_with(folded))
      values.emplace_back(name, store.ReadValue(*id, name).value_or(std::u16string()));
  return values;
}

std::string AsideTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace drovane
