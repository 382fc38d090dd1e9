#include "app/movie/movie_url.h"

#include "base/text/ascii.h"
namespace drovane {
namespace {

std::size_t FindIgnoringCase(std::u16string_view text, std::u16string_view what) {
  if (text.size() < what.size()) return std::u16string_view::npos;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < what.size() && AsciiLower(text[i + k]) == what[k]) ++k;
    if (k == what.size()) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace

TMovieUrl SplitMovieUrl(std::u16string_view url) {
  std::size_t mark = FindIgnoringCase(url, u".swf?");
  mark = mark == std::u16string_view::npos ? url.find(u'?') : mark + 4;
  if (mark == std::u16string_view::npos) return {std::u16string(url), {}};
  return {std::u16string(url.substr(0, mark)), std::u16string(url.substr(mark + 1))};
}

}  // namespace drovane
