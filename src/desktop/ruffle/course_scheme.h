// The addresses that the Flash host's views load, for the player of Flash
// course discs, all on the player's own scheme: "drovane://player/runtime/..."
// are the Flash runtime and the page from the program's installation,
// "drovane://player/course/KEY/..." the files of the course folder (KEY tells
// courses apart, so that what the runtime keeps per movie address, shared
// objects above all, stays with its course) and
// "drovane://player/command/..." the movie commands the page waits for.
// Any other path is a course file named from the course folder, as a
// root-relative path of a movie on its disc ("/SCO_0001/a.swf") arrives.
// Nothing else is ever served.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovane {

inline constexpr std::string_view kPlayerOrigin = "drovane://player";

// The header fields that every answer of these addresses carries after its
// type and length: the page's own origin may read it, and nothing of it is
// kept.
inline const std::vector<std::pair<std::string, std::string>> kFlashSchemeHeaders = {
    {"Access-Control-Allow-Origin", "drovane://player"}, {"Cache-Control", "no-store"}};

// Where a request of the scheme goes.
enum class TSchemeArea { Runtime, Course, Root, Movie, Command, None };

struct TSchemeRequest {
  TSchemeArea Area = TSchemeArea::None;
  std::string Rest;  // the path below the area (the whole path for Root), still percent-encoded
};

// Splits "drovane://player/course/K/b.swf?x=1#y" into the area and "K/b.swf",
// "drovane://player/SCO_0001/a.swf" into Root and "SCO_0001/a.swf".
TSchemeRequest ParseSchemeUri(std::string_view uri);

}  // namespace drovane
