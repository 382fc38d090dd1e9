// The ".reg" parser on arbitrary bytes, and what it accepts imported into two
// scratch stores in a private temporary folder: the real stores are never named.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "system/registry/reg_import.h"
#include "system/registry/registry_store.h"

namespace {

void RemoveScratchFolder();

const std::string& ScratchFolder() {
  // Never destroyed: the exit handler still needs it.
  static const std::string* folder = new std::string([] {
    const char* shm = "/dev/shm";
    std::string templ =
        (std::filesystem::is_directory(shm) ? std::string(shm)
                                            : std::filesystem::temp_directory_path().string()) +
        "/drovane_reg_fuzz_XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    std::atexit(RemoveScratchFolder);
    return templ;
  }());
  return *folder;
}

void RemoveScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchFolder(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drovane;
  TRegImport import;
  try {
    import = ParseRegExport(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ERegistryError&) {
    return 0;  // refused: the expected answer for most inputs
  }
  const std::string user_file = ScratchFolder() + "/user.sqlite";
  const std::string machine_file = ScratchFolder() + "/machine.sqlite";
  // Start afresh now and then so the scratch stores stay small.
  std::error_code ec;
  if (std::filesystem::file_size(user_file, ec) > (4u << 20)) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(user_file + suffix, ec);
    std::filesystem::remove(machine_file, ec);
  }
  try {
    TRegistryStore user(user_file, TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadWrite);
    TRegistryStore machine(machine_file, TRegistryRoot::LocalMachine, TRegistryStore::TAccess::ReadWrite);
    ApplyRegImport(import, &user, &machine);
    // The file's last value, when it sets one, reads back exactly as imported.
    if (!import.Entries.empty() && import.Entries.back().Kind == TRegImportEntry::TKind::SetValue) {
      const TRegImportEntry& last = import.Entries.back();
      const TRegistryStore& store = last.Root == TRegistryRoot::CurrentUser ? user : machine;
      const auto key = store.OpenKey(last.Key);
      if (!key || store.ReadValue(*key, last.Name) != last.Data) std::abort();
    }
  } catch (const ERegistryError&) {
    // A store refusal (too large a value, a key deeper than the store allows) is an answer too.
  }
  return 0;
}
