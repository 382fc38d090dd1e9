// SWF movies: the frame rectangle, read through the SWF library, in pixels.
#include <algorithm>
#include <cstdint>

#include "formats/swf/swf_file.h"
#include "lib/graphic.h"
#include "lib/graphic_formats.h"

namespace drovane {
namespace {

// twips / 20, rounded to the nearest integer with halves to the even neighbour.
int TwipsToPixels(std::int64_t twips) {
  std::int64_t q = twips / 20, r = twips % 20;
  if (r < 0) {  // floor division
    r += 20;
    q -= 1;
  }
  if (r > 10 || (r == 10 && q % 2 != 0)) ++q;
  return static_cast<int>(q);
}

bool ReadSwfFrameSize(const TSwfByteSource& source, int& width, int& height) {
  TSwfRect rect;
  switch (ReadSwfFrameRect(source, rect)) {
    case TSwfFrameRead::NotAMovie:
      width = height = 0;  // not a movie the reader knows: measured as 0 by 0
      return true;
    case TSwfFrameRead::Damaged:
      return false;
    case TSwfFrameRead::Rect:
      break;
  }
  width = TwipsToPixels(std::int64_t{rect.XMax} - rect.XMin);
  height = TwipsToPixels(std::int64_t{rect.YMax} - rect.YMin);
  return true;
}

}  // namespace

bool SwfFrameSize(std::span<const std::uint8_t> bytes, int& width, int& height) {
  std::size_t pos = 0;
  const TSwfByteSource source = [&](std::uint8_t* buf, std::size_t n) {
    const std::size_t k = std::min(n, bytes.size() - pos);
    std::copy_n(bytes.data() + pos, k, buf);
    pos += k;
    return k;
  };
  int w = 0, h = 0;
  if (!ReadSwfFrameSize(source, w, h)) return false;
  width = w;
  height = h;
  return true;
}

bool graphic_formats::SwfFileFrameSize(std::FILE* file, int& width, int& height) {
  const TSwfByteSource source = [&](std::uint8_t* buf, std::size_t n) { return std::fread(buf, 1, n, file); };
  return ReadSwfFrameSize(source, width, height) && !std::ferror(file);
}

}  // namespace drovane
