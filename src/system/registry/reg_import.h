// Windows registry exports (".reg" files) carried over into the registry
// store, for drovane_registry.
//
// Both forms that regedit writes are read: "REGEDIT4" (8-bit Windows-1252)
// and "Windows Registry Editor Version 5.00" (UTF-16LE with a byte-order mark;
// a UTF-8 byte-order mark is accepted too). String values ("name"="text",
// quoted text may run over several lines) and the hex(1) and hex(2) string
// forms are taken; values of other types and keys of other roots are skipped
// with a warning. A file is parsed whole before anything is written, so a file
// that is not an export, or breaks half-way, imports nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/registry/registry_store.h"

namespace drovane {

struct TRegImportEntry {
  enum class TKind { CreateKey, DeleteKey, SetValue, DeleteValue };
  TKind Kind = TKind::CreateKey;
  TRegistryRoot Root = TRegistryRoot::CurrentUser;
  std::u16string Key;   // below the root, "\" between levels; empty for the root key
  std::u16string Name;  // the value's name; empty for the default value ("@")
  std::u16string Data;
};

struct TRegImport {
  std::vector<TRegImportEntry> Entries;
  std::vector<std::string> Warnings;  // UTF-8, one per skipped key or value
  bool Uses(TRegistryRoot root) const;
};

// Parses the bytes of a ".reg" file. Raises ERegistryError naming the line for
// a file that is not a registry export or holds a line that cannot be read.
TRegImport ParseRegExport(std::string_view bytes);

// What an import changed: the string values written and, for the summary,
// each key or value that was deleted (UTF-8, "key HKEY_CURRENT_USER\Software
// with everything below it", "value \"x\" of HKEY_CURRENT_USER\A").
struct TRegImportResult {
  std::size_t Values = 0;
  std::vector<std::string> Deletions;
};

// Writes the entries, in the file's order, in one transaction per store; a
// store that the import uses must be given. Nothing is written when a write fails.
TRegImportResult ApplyRegImport(const TRegImport& import, TRegistryStore* user, TRegistryStore* machine);

}  // namespace drovane
