// The recovery files of the tracking store of the player of Flash course
// discs: a document the player could not save before it ended, kept in a file
// of its own in the user's "unsaved" folder (beside the user's registry
// store) with the place it belongs to and the fingerprint of the document it
// was made to replace, so that a later start writes it only over that very
// document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/tracking_store.h"

namespace drovane {

struct TRecovered {
  TStorePlace Place;
  std::uint64_t Base = 0;  // the fingerprint of the document it replaces; 0: none stood there
  std::u16string Wide;     // a registry value
  std::string Bytes;       // a file
  std::string File;        // the recovery file it was read from
};

// What tells one stored document from another, 0 standing for none: for a
// file, its identity in the file system (device, inode, size, modification
// time), which every replacement changes, at no cost in its size; for a
// registry value, a hash of its text.
std::uint64_t StoredIdentity(const TStorePlace& place, const TStoredText& text);
// The same after a write of that text.
std::uint64_t WrittenIdentity(const TStorePlace& place, std::u16string_view wide);

// "unsaved" in the folder of the user's registry store.
std::string RecoveryFolder();

// Writes the document to a new recovery file (mode 0600, the folder 0700);
// its name, or nullopt with the cause in failure.
std::optional<std::string> WriteRecoveryFile(const TRecovered& document, std::string& failure);

// The recovery files waiting, oldest first; files that are not recovery
// files are left out.
std::vector<TRecovered> PendingRecoveryFiles();

}  // namespace drovane
