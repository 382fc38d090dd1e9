// Where the Flash runtime (Ruffle's web files and the player page) is
// installed: "ruffle/" beside the executable, else
// "../share/drovane_player/ruffle/" relative to it.
#pragma once

#include <string>
#include <vector>

namespace drovane {

struct TRuffleRuntime {
  std::string Folder;                 // with a trailing "/"; empty when not found
  std::vector<std::string> LookedIn;  // every folder tried, in order
};

// True when the folder holds what the player needs: ruffle.js, at least one
// .wasm module and the page (page/player.html, page/bridge.js).
bool RuffleRuntimeComplete(const std::string& folder);

// Looks in the two places beside the executable folder (with its trailing "/").
TRuffleRuntime FindRuffleRuntime(const std::string& executable_folder);

// The message shown when the runtime is missing: names the folders looked in.
std::string MissingRuntimeMessage(const TRuffleRuntime& runtime);

}  // namespace drovane
