// drovane_registry: the command-line view of the player's registry store, for
// carrying a learner's tracking over from a Windows registry export and for
// placing machine-wide values.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "drovane_version.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"
#include "system/registry/reg_import.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

// Run returns one of these as the exit status: kUsage for a command line that makes no sense,
// which is told before a store is opened, kFailed for a command that was understood but could not
// be done.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;
// 256 x 1,048,576 = 268,435,456 bytes; the export is held in memory whole before it is parsed.
constexpr std::size_t kMaxImportBytes = std::size_t{256} << 20;

void PrintUsage(std::ostream& out) {
  out << "Usage: drovane_registry [--machine] COMMAND ARGUMENTS\n"
         "Reads and writes the registry store of drovane_player.\n"
         "\n"
         "Commands:\n"
         "  list KEY            the subkeys (ending in \"\\\") and value names of KEY\n"
         "  get KEY NAME        prints the value NAME of KEY\n"
         "  set KEY NAME TEXT   sets the value NAME of KEY to TEXT, creating KEY when needed\n"
         "  delete KEY [NAME]   deletes the value NAME of KEY, or KEY with everything below it\n"
         "  import FILE         imports a Windows registry export (.reg, REGEDIT4 or version 5):\n"
         "                      string values below HKEY_CURRENT_USER go to the user's store,\n"
         "                      those below HKEY_LOCAL_MACHINE to the machine-wide store\n"
         "\n"
         "Options:\n"
         "  --machine           work on the machine-wide store instead of the user's\n"
         "                      (list, get, set, delete; writing needs write access to its file)\n"
         "  --help              show this text\n"
         "  --version           show the version\n"
         "\n"
         "KEY has \"\\\" between its levels (\"Software\\tesmor\\tracking\"); names match without\n"
         "regard to letter case. An empty NAME (\"\") is the key's default value.\n"
         "\n"
         "Stores (set DROVANE_REGISTRY_USER or DROVANE_REGISTRY_MACHINE to use others):\n"
         "  user:    "
      << RegistryFile(TRegistryRoot::CurrentUser)
      << "\n"
         "  machine: "
      << RegistryFile(TRegistryRoot::LocalMachine)
      << "\n"
         "\n"
         "Exit status: 0 on success, 1 when a key or value is missing or the store or the\n"
         "file is refused, 2 on a usage error.\n";
}

// Prints and gives the status in one step, so callers can write "return UsageError(...)"; Failed
// does the same for status 1. Standard error keeps such messages out of what list and get print.
int UsageError(const std::string& message) {
  std::cerr << "drovane_registry: " << message << "\nTry 'drovane_registry --help'.\n";
  return kUsage;
}

int Failed(const std::string& message) {
  std::cerr << "drovane_registry: " << message << "\n";
  return kFailed;
}

std::string StoreName(TRegistryRoot root) {
  return root == TRegistryRoot::CurrentUser ? "the user's store" : "the machine-wide store";
}

int List(TRegistryRoot root, const std::u16string& key) {
  const TRegistryStore store(root, TRegistryStore::TAccess::ReadOnly);
  const auto id = store.OpenKey(key);
  if (!id) return Failed("no key \"" + Utf16ToUtf8(key) + "\" in " + StoreName(root));
  for (const std::u16string& name : store.SubKeyNames(*id)) std::cout << Utf16ToUtf8(name) << "\\\n";
  // The default value has the empty name, which would print as a bare line, so "(default)" stands
  // for it. The backslash after subkeys is what tells them from values.
  for (const std::u16string& name : store.ValueNames(*id))
    std::cout << (name.empty() ? "(default)" : Utf16ToUtf8(name)) << "\n";
  return kOk;
}

int Get(TRegistryRoot root, const std::u16string& key, const std::u16string& name) {
  const TRegistryStore store(root, TRegistryStore::TAccess::ReadOnly);
  const auto id = store.OpenKey(key);
  // Without an id the value stays nullopt and ReadValue is not called, so a missing key and a
  // missing value end in the same message. An empty value that exists still prints, as an empty
  // line.
  const auto value = id ? store.ReadValue(*id, name) : std::nullopt;
  if (!value)
    return Failed("no value \"" + Utf16ToUtf8(name) + "\" in key \"" + Utf16ToUtf8(key) + "\" of " +
                  StoreName(root));
  std::cout << Utf16ToUtf8(*value) << "\n";
  return kOk;
}

int Set(TRegistryRoot root, const std::u16string& key, const std::u16string& name,
        const std::u16string& text) {
  TRegistryStore store(root, TRegistryStore::TAccess::ReadWrite);
  store.WriteValue(store.CreateKey(key), name, text);
  return kOk;
}

// Whether name is present decides what goes: "delete KEY" leaves it nullopt and removes the key
// with everything below it, while an empty NAME is present and removes just the default value.
// Testing for an empty string instead would turn the second into the first.
int Delete(TRegistryRoot root, const std::u16string& key, const std::optional<std::u16string>& name) {
  TRegistryStore store(root, TRegistryStore::TAccess::ReadWrite);
  if (!name) {
    // The path is split first so that each refusal gets its own message: nullopt means an empty
    // level, an empty list means the path names the root.
    const auto levels = SplitKeyPath(key);
    if (!levels) return Failed("invalid key \"" + Utf16ToUtf8(key) + "\": empty level");
    if (levels->empty()) return Failed("the root key cannot be deleted");
    if (!store.DeleteKey(key)) return Failed("no key \"" + Utf16ToUtf8(key) + "\" in " + StoreName(root));
    return kOk;
  }
  const auto id = store.OpenKey(key);
  if (!id || !store.DeleteValue(*id, *name))
    return Failed("no value \"" + Utf16ToUtf8(*name) + "\" in key \"" + Utf16ToUtf8(key) + "\" of " +
                  StoreName(root));
  return kOk;
}

int Import(const std::string& file) {
  // The reader takes a missing file or a folder as the empty text: named
  // here, so that neither is told as a file that is no registry export.
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return Failed(file + " was not imported: " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Failed(file + " was not imported: it is a folder");
  std::string bytes;
  try {
    // Run catches ERegistryError, not EInOutError, so a read failure has to become a status here.
    bytes = ReadRegularFile(file, kMaxImportBytes);
  } catch (const EInOutError& e) {
    return Failed(e.what());
  }
  TRegImport import;
  // Parsing is finished before a store is opened, so a refused file changes nothing. Catching
  // here, not in Run, lets the message name the file.
  try {
    import = ParseRegExport(bytes);
  } catch (const ERegistryError& e) {
    return Failed(file + " was not imported: " + e.what());
  }
  for (const std::string& warning : import.Warnings)
    std::cerr << "drovane_registry: warning: " << warning << "\n";
  // Just the stores the export uses are opened, so a file with user keys alone does not ask to
  // write the machine-wide one. Both are opened before the first change: if the second constructor
  // throws, ApplyRegImport has not run. An unused store is passed as nullptr.
  std::optional<TRegistryStore> user, machine;
  if (import.Uses(TRegistryRoot::CurrentUser))
    user.emplace(TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadWrite);
  if (import.Uses(TRegistryRoot::LocalMachine))
    machine.emplace(TRegistryRoot::LocalMachine, TRegistryStore::TAccess::ReadWrite);
  const TRegImportResult result =
      ApplyRegImport(import, user ? &*user : nullptr, machine ? &*machine : nullptr);
  std::cout << "imported " << result.Values << " string values from " << file;
  if (!result.Deletions.empty()) std::cout << ", deleted " << result.Deletions.size() << " keys or values";
  std::cout << "\n";
  for (const std::string& deletion : result.Deletions) std::cout << "deleted " << deletion << "\n";
  return kOk;
}

int Run(std::vector<std::string> args) {
  // Help and version are looked for in the first argument alone. "--machine --help" therefore
  // takes "--help" as the command and ends as an unknown command with status 2.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage(std::cout);
    return kOk;
  }
  if (!args.empty() && args[0] == "--version") {
    std::cout << "drovane_registry " << DROVANE_VERSION << "\n";
    return kOk;
  }
  TRegistryRoot root = TRegistryRoot::CurrentUser;
  if (!args.empty() && args[0] == "--machine") {
    root = TRegistryRoot::LocalMachine;
    // With the option removed, args[0] is the command whether or not --machine was given; the code
    // below relies on that.
    args.erase(args.begin());
  }
  if (args.empty()) return UsageError("no command given");
  const std::string command = args[0];
  std::vector<std::u16string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) rest.push_back(Utf8ToUtf16(args[i]));
  try {
    // Name and count are tested together, so a known command with a wrong count falls through to
    // the check after the try block: "get KEY" matches nothing here and is told as a wrong number
    // of arguments.
    if (command == "list" && rest.size() == 1) return List(root, rest[0]);
    if (command == "get" && rest.size() == 2) return Get(root, rest[0], rest[1]);
    if (command == "set" && rest.size() == 3) return Set(root, rest[0], rest[1], rest[2]);
    if (command == "delete" && (rest.size() == 1 || rest.size() == 2))
      return Delete(root, rest[0], rest.size() == 2 ? std::optional(rest[1]) : std::nullopt);
    if (command == "import" && rest.size() == 1) {
      if (root == TRegistryRoot::LocalMachine)
        return UsageError("--machine does not apply to import: each key of the file names its store");
      // Passes the file name in its own bytes, since stat takes a narrow path; rest holds it as
      // UTF-16.
      return Import(args[1]);
    }
  } catch (const ERegistryError& e) {
    return Failed(e.what());
  }
  if (command == "list" || command == "get" || command == "set" || command == "delete" || command == "import")
    return UsageError("wrong number of arguments for " + command);
  return UsageError("unknown command \"" + command + "\"");
}

}  // namespace
}  // namespace drovane

int main(int argc, char** argv) { return drovane::Run(std::vector<std::string>(argv + 1, argv + argc)); }
