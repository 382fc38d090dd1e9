// Hostile movies through the SWF reader and the frame-1 rewrite: every input
// ends in a result or in ESwfError, and a rewritten movie reads back with the
// header of the original.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/swf/swf_file.h"

namespace {

const std::string kActions("\x96\x02\x00\x05\x01\x17\x00", 7);  // push true; pop; end

void ReadSprites(const drovane::TSwfMovie& movie) {
  for (const drovane::TSwfTag& tag : movie.Tags)
    if (tag.Code == drovane::swftag::kDefineSprite && tag.Body.size() >= 4)
      drovane::ReadSwfTags(std::string_view(tag.Body).substr(4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  try {
    ReadSprites(drovane::ReadSwf(file));
  } catch (const drovane::ESwfError&) {
  }
  try {
    drovane::TSwfInfo before = drovane::ReadSwfInfo(file);
    std::string rewritten = drovane::InsertFrame1Actions(file, kActions);
    drovane::TSwfInfo after = drovane::ReadSwfInfo(rewritten);
    if (after.Header.Version != before.Header.Version ||
        !(after.Header.FrameSize == before.Header.FrameSize) || after.Header.FileLength != rewritten.size() ||
        after.FileAttributes != before.FileAttributes)
      __builtin_trap();
  } catch (const drovane::ESwfError&) {
  }
  return 0;
}
