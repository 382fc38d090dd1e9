#include "lib/reglib.h"

#include <optional>

#include "lib/errors.h"
#include "platform/registry/registry_store.h"

namespace drovane {

void WriteRegString(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
  std::optional<TRegistryStore> store;
  TRegKeyId id = 0;
  try {
    store.emplace(TRegistryRoot::CurrentUser, TRegistryStore::TAccess::ReadWrite);
    id = store->CreateKey(key);
  } catch (const ERegistryError&) {
    return;  // the key can be neither opened nor created
  }
  store->WriteValue(id, name, value);
}

std::u16string ReadRegString(std::u16string_view key, std::u16string_view name,
                             std::u16string_view default_value) {
  std::u16string result = ReadStoredString(TRegistryRoot::CurrentUser, key, name);
  if (result.empty()) result = ReadStoredString(TRegistryRoot::LocalMachine, key, name);
  if (result.empty()) result = default_value;
  return result;
}

}  // namespace drovane
