// The movie URL that the player of Flash course discs hands to a control: the
// movie file's path as the system built it (8-bit program folder, "\" inside
// the course layout: "/media/course/SCO_0003\player.swf"), then "?" and the
// start-up variables. A backend maps the path onto its own scheme and hands
// the query to the movie as its start-up variables.
#pragma once

#include <string>
#include <string_view>

namespace drovane {

struct TMovieUrl {
  std::u16string Path;   // the movie file, as written by the system
  std::u16string Query;  // without the "?"; empty when there is none
};

// The path ends at the first ".swf?" (letter case ignored), since the login
// is written unescaped into the query and may hold "?"; failing that at the
// first "?".
TMovieUrl SplitMovieUrl(std::u16string_view url);

}  // namespace drovane
