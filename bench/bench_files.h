// Files of the desktop benchmarks: their temporary folders, what they write
// there, and the runtime of the build tree.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace drovane::bench {

// A fresh folder below the temporary folder, with a trailing "/".
inline std::string MakeTempFolder(const char* name) {
  std::string templ = (std::filesystem::temp_directory_path() / name).string() + "_XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  return templ + "/";
}

// Writes a file, making its folders.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The Flash runtime and player page that the build copies.
inline std::string RuntimeFolder() { return std::string(DROVANE_BINARY_DIR) + "/src/app/ruffle/"; }

}  // namespace drovane::bench
