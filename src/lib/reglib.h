// One string value in the registry store, for the tracking stores of both
// players: written below the current user's store, read from the current
// user's store first and the machine-wide one second, so that values placed
// for the whole machine serve every user who has none of his own.
//
// A key path is written from the root with a leading "\" and "\" between the
// levels ("\Software\tesmor\tracking"). Values hold the whole text, line
// breaks included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovane {

// Sets the value, creating the key and every missing level above it. A key
// that cannot be opened or created skips the write silently; a failure to set
// the value once the key is open raises ERegistryError with the store's message.
void WriteRegString(std::u16string_view key, std::u16string_view name, std::u16string_view value);

// The value from the user's store, else (when missing or empty) from the
// machine-wide store, else the default. A key that cannot be opened counts as
// a missing value.
std::u16string ReadRegString(std::u16string_view key, std::u16string_view name,
                             std::u16string_view default_value);

// What became of one write of the tracking store.
struct TRegWrite {
  bool Written = false;
  std::string Failure;  // why it was not written (UTF-8)
  bool Busy = false;    // another process was writing the store all the wait long
  // Set when the user's store was found damaged or read-only: it was kept
  // aside under the name given here and a new one made (UTF-8, for the learner).
  std::string StoreNotice;
};

// The wait of the tracking store's writes for a store that another process
// is writing: short, so that the window never freezes for long.
inline constexpr int kShortRegistryWaitMs = 300;

// Sets the value like WriteRegString, never raising: every failure is told
// in the result. The first write of a run checks the whole store; a store
// that is damaged (not a store, cut short, pages that do not read) is kept
// aside as "<file>.damaged-YYYYMMDD-HHMMSS" and a new empty one made; a
// read-only store in a folder that can be written is copied into a new one
// and kept aside as "<file>.read-only-YYYYMMDD-HHMMSS".
// With drop_prefix, the key's values whose names start with it go in the same
// transaction.
TRegWrite TryWriteRegString(std::u16string_view key, std::u16string_view name, std::u16string_view value,
                            int busy_wait_ms = kShortRegistryWaitMs, std::u16string_view drop_prefix = {});

// The values of a key of the user's store whose names start with prefix, in
// name order (names as stored); raises ERegistryError when they cannot be read.
std::vector<std::pair<std::u16string, std::u16string>> ReadOwnRegValues(std::u16string_view key,
                                                                        std::u16string_view prefix,
                                                                        int busy_wait_ms);

// TryWriteRegString keeps the user's store open from one write to the next, as
// any program sharing it in WAL mode may; this closes it, for a program that
// wants the store all to itself (its exclusive locking mode).
void CloseUserRegistryStore();

// Renames a value of the user's store within its key, keeping its text; the
// new name must be free. Empty on success, else why not.
std::string RenameRegValue(std::u16string_view key, std::u16string_view name, std::u16string_view new_name,
                           int busy_wait_ms = kShortRegistryWaitMs);

// The text of the value in the user's store alone; false when it has none.
bool ReadUserRegString(std::u16string_view key, std::u16string_view name, std::u16string& value);

// The same, telling a value that is missing (nullopt) from one that cannot
// be read: a store busy past the wait or damaged raises ERegistryError.
std::optional<std::u16string> ReadOwnRegString(std::u16string_view key, std::u16string_view name,
                                               int busy_wait_ms);

// "YYYYMMDD-HHMMSS" of the local time now, for the names of things kept aside.
std::string AsideTimestamp();

}  // namespace drovane
