// Any bytes as a zip: the reader reads its directory and every entry, and
// the package source unpacks it into a sandboxed cache with small limits.
// Checked: a read entry gives exactly its declared size; after an unpacking
// the sandbox holds nothing but the zip and the cache, and the cache only
// regular files and folders; after a refusal the cache holds no package.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "course/package_source.h"
#include "formats/zip/zip_file.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& Sandbox() {
  static const std::string sandbox = [] {
    std::string templ = (fs::temp_directory_path() / "drovane_zip_fuzz_XXXXXX").string();
    Check(::mkdtemp(templ.data()) != nullptr);
    static std::string removed_at_exit;
    removed_at_exit = templ;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed_at_exit, ec);
    });
    ::setenv("XDG_CACHE_HOME", (templ + "/cache").c_str(), 1);
    return templ;
  }();
  return sandbox;
}

void CheckSandbox(const std::string& sandbox, bool unpacked) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(sandbox, ec))
    Check(e.path().filename() == "p.zip" || e.path().filename() == "cache");
  std::size_t packages = 0;
  for (auto it = fs::recursive_directory_iterator(sandbox + "/cache", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    Check(::lstat(it->path().c_str(), &st) == 0);
    Check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    if (it.depth() == 2) ++packages;  // cache/drovane_player/packages/<key>
  }
  if (!unpacked) Check(packages == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& sandbox = Sandbox();
  const std::string zip = sandbox + "/p.zip";
  std::ofstream(zip, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    const drovane::TZipReader reader(zip, "p.zip", 200);
    for (const drovane::TZipEntry& entry : reader.Entries()) {
      if (entry.UncompressedSize > (8u << 20)) continue;
      std::uint64_t got = 0;
      try {
        reader.Extract(entry, [&](const char*, std::size_t n) { got += n; });
        Check(got == entry.UncompressedSize);
      } catch (const drovane::EZipError&) {
        Check(got <= entry.UncompressedSize);
      }
    }
  } catch (const drovane::EZipError&) {
  }

  drovane::TZipLimits limits;
  limits.MaxEntries = 200;
  limits.MaxEntryBytes = 4u << 20;
  limits.MaxTotalBytes = 8u << 20;
  std::error_code ec;
  fs::remove_all(sandbox + "/cache", ec);
  bool unpacked = true;
  try {
    (void)drovane::OpenCoursePath(zip, limits);
  } catch (const drovane::EInOutError&) {
    unpacked = false;
  }
  CheckSandbox(sandbox, unpacked);
  return 0;
}
