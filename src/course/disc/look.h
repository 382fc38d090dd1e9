// A look of Flash course discs, for the disc player: the shared presentation
// settings of a family of courses, read from _shared/<look name>/look.xml.
// The player passes BgColor to the movie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drovane {

class TLook {
 public:
  TLook() { ResetLook(); }

  std::u16string Version;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::u16string BgColor;  // the colour text as written, never parsed here
  float Fps = 12.0f;

  void ResetLook();
  // Resets, then reads the root's attributes. Without a file BgColor stays
  // empty; a file that does not parse gives the defaults ("#000000", 0, 12).
  void ReadLook(std::u16string_view path);
};

}  // namespace drovane
