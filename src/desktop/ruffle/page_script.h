// What the Flash host hands to the player page's script, for the player of
// Flash course discs: the start-up variables of a movie URL's query, and
// the movie that warms up a fresh page's runtime.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovane {

// The start-up variables of a query ("a=1&b=x%20y"), decoded as the Flash
// runtime decodes them: "+" is a space, "%XX" a byte, the bytes read as UTF-8
// where they form it and as Latin-1 where they do not; characters that were
// not escaped stay as they are. A name without "=" has the empty value.
std::vector<std::pair<std::u16string, std::u16string>> StartupVariables(std::u16string_view query);

// The query as it goes into a movie's address: escapes and the characters
// a query may hold stay as written, anything else ("#", spaces, letters
// beyond ASCII as UTF-8) is percent-encoded.
std::string AddressQuery(std::u16string_view query);

// The variables as a JavaScript object literal ({"a":"1","b":"x y"}).
std::string JsObject(const std::vector<std::pair<std::u16string, std::u16string>>& variables);

// What a fresh page's runtime plays before its first movie, so that the
// paths every movie takes (reading a movie, drawing shapes and text, running
// ActionScript) are compiled by then: the script that hands it to the page.
std::string WarmUpMovieScript();

}  // namespace drovane
