// A picture in memory, for every program: what the movie control captures,
// the media converter renders and the report canvas stretches onto the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drovane {

struct TBitmap {
  int Width = 0;
  int Height = 0;
  // Row-major from the top-left, one 0xAARRGGBB word per pixel, not premultiplied.
  std::vector<std::uint32_t> Pixels;
  // The JPEG file these pixels were decoded from, when they are exactly its
  // pixels (a PDF can then hold the file itself); none once they change.
  std::shared_ptr<const std::string> SourceJpeg;

  TBitmap() = default;
  TBitmap(int width, int height, std::uint32_t fill = 0xFFFFFFFF)
      : Width(width > 0 ? width : 0),
        Height(height > 0 ? height : 0),
        Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), fill) {}

  bool Empty() const { return Width == 0 || Height == 0; }
  std::uint32_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

}  // namespace drovane
