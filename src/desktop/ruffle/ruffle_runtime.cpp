#include "desktop/ruffle/ruffle_runtime.h"

#include <filesystem>
#include <system_error>

namespace drovane {

namespace {

bool IsFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool RuffleRuntimeComplete(const std::string& folder) {
  const std::filesystem::path root(folder);
  if (!IsFile(root / "ruffle.js") || !IsFile(root / "page/player.html") || !IsFile(root / "page/bridge.js"))
    return false;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(root, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".wasm" && IsFile(it->path())) return true;
  return false;
}

TRuffleRuntime FindRuffleRuntime(const std::string& executable_folder) {
  TRuffleRuntime runtime;
  std::string base = executable_folder;
  if (!base.empty() && base.back() != '/') base += '/';
  for (const char* relative : {"ruffle", "../share/drovane_player/ruffle"}) {
    std::string folder = base + relative;
    std::error_code ec;
    const auto normal = std::filesystem::weakly_canonical(folder, ec);
    folder = (ec ? folder : normal.string()) + "/";
    runtime.LookedIn.push_back(folder);
    if (runtime.Folder.empty() && RuffleRuntimeComplete(folder)) runtime.Folder = folder;
  }
  return runtime;
}

std::string MissingRuntimeMessage(const TRuffleRuntime& runtime) {
  std::string text =
      "The Flash runtime (Ruffle) is missing. The player looked for ruffle.js, its .wasm modules "
      "and page/player.html in:";
  for (const std::string& folder : runtime.LookedIn) text += "\n  " + folder;
  text +=
      "\nBuild the player (which copies the runtime from node_modules/@ruffle-rs/ruffle after `npm ci`) "
      "or install it into one of these folders.";
  return text;
}

}  // namespace drovane
