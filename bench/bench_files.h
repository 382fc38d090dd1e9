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

// The player's home, XDG folders and both registry files in the folder
// given (ending in "/"), for this process and what it starts: a benchmark
// neither reads nor locks the learners of the user who runs it.
inline void UseOwnFolders(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    setenv(name, (home + name).c_str(), 1);
  setenv("DROVANE_REGISTRY_USER", (home + "user.reg").c_str(), 1);
  setenv("DROVANE_REGISTRY_MACHINE", (home + "machine.reg").c_str(), 1);
}

// The Flash runtime and player page that the build copies.
inline std::string RuntimeFolder() {
  return std::string(DROVANE_BINARY_DIR) + "/src/desktop/ruffle/runtime/";
}

}  // namespace drovane::bench
