// One string value in the registry store: written below the current user's
// store, read from the current user's store first and the machine-wide one
// second, so that values placed for the whole machine serve every user who has
// none of his own.
//
// A key path is written from the root with a leading "\" and "\" between the
// levels ("\Software\tesmor\tracking"). Values hold the whole text, line
// breaks included.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace drovane
