// Every test process gets a home of its own: HOME, the XDG folders and both
// registry files point into a fresh folder, removed when the process ends, so
// that no test reads or writes the account's settings and progress, or a
// machine-wide registry an administrator has filled. Tests that need other
// places set them themselves (ScopedEnv).
#pragma once

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace drovane::testing_support {

class IsolatedHome {
 public:
  IsolatedHome() {
    Set("HOME", "home");
    Set("XDG_CONFIG_HOME", "home/.config");
    Set("XDG_DATA_HOME", "home/.local/share");
    Set("XDG_CACHE_HOME", "home/.cache");
    Set("XDG_STATE_HOME", "home/.local/state");
    ::setenv("DROVANE_REGISTRY_USER", (dir_ / "user-registry.sqlite").c_str(), 1);
    ::setenv("DROVANE_REGISTRY_MACHINE", (dir_ / "machine-registry.sqlite").c_str(), 1);
  }

 private:
  void Set(const char* name, const std::string& folder) {
    const std::string path = dir_ / folder;
    std::filesystem::create_directories(path);
    ::setenv(name, path.c_str(), 1);
  }

  TempDir dir_;
};

}  // namespace drovane::testing_support
