// The addresses that the player's web views load, all on one scheme of our
// own: "drovane://player/runtime/..." are the Flash runtime and the page
// from the program's installation, "drovane://player/course/..." the files
// of the course folder, "drovane://player/movie/N" a movie prepared by the
// host (its bytes held in memory). Nothing else is ever served.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane {

inline constexpr std::string_view kPlayerScheme = "drovane";
inline constexpr std::string_view kPlayerOrigin = "drovane://player";

// Where a request of the scheme goes.
enum class TSchemeArea { Runtime, Course, Movie, None };

struct TSchemeRequest {
  TSchemeArea Area = TSchemeArea::None;
  std::string Rest;  // the path below the area, still percent-encoded
};

// Splits "drovane://player/course/a/b.swf?x=1#y" into the area and "a/b.swf".
TSchemeRequest ParseSchemeUri(std::string_view uri);

// The file below root that a percent-encoded relative path names, or nullopt:
// each level is decoded, "\" counts as a separator, "." and ".." levels and
// NUL bytes are refused, a level that does not exist exactly is matched
// without regard to ASCII letter case, and the real path (symbolic links
// resolved) must lie inside the real root. Only regular files are served.
std::optional<std::string> ConfinedPath(const std::string& root, std::string_view encoded_path);

// The path of a file relative to root when the file lies inside it (real
// paths compared), else nullopt; "/"-separated, no leading "/".
std::optional<std::string> RelativeInside(const std::string& root, const std::string& file);

// Percent-encodes a "/"-separated relative path for an address (the "/" kept).
std::string EncodePath(std::string_view path);

// The Content-Type header for a file name: "application/wasm" for .wasm,
// "text/html; charset=utf-8", "text/javascript", "application/x-shockwave-flash" ...
std::string ContentTypeOf(std::string_view file_name);

}  // namespace drovane
