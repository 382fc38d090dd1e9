// Where a course is read from, for both players and the headless driver: a
// folder as it stands, or a ".zip" package interchange file unpacked once
// into the user's cache ($XDG_CACHE_HOME/drovane_player/packages/<key>/,
// ~/.cache when unset), with every entry confined to that folder and limits
// against zip bombs.
#pragma once

#include <cstdint>
#include <string>

namespace drovane {

// Limits on what one zip may unpack to.
struct TZipLimits {
  std::uint64_t MaxTotalBytes = 2ull << 30;  // all entries, unpacked
  std::uint64_t MaxEntryBytes = 1ull << 30;
  std::uint32_t MaxEntries = 20000;
  std::uint32_t MaxRatio = 1000;  // unpacked to packed size, of the whole and of each entry
};

// The folder of the course that path names: a folder as given (8-bit with
// its trailing "/"), or for a ".zip" file the folder it was unpacked into
// (the cache is reused while the zip's size and time are those it was
// unpacked from). A zip with an entry that is absolute, has a ".." level, a
// link or a device, or that goes beyond the limits raises EInOutError
// naming the zip and the entry; nothing of it stays in the cache.
std::string OpenCoursePath(const std::string& path, const TZipLimits& limits = {});

// Whether a path names a zip file (by its first bytes, whatever its name).
bool IsZipFile(const std::string& path);

// What to tell about a zip (path as the user gave it, UTF-8) that unpacked
// to a folder without a course: no imsmanifest.xml and no Flash menu movie.
std::string NoCourseInZipMessage(const std::string& zip_path);

}  // namespace drovane
