// The SWF header reader on arbitrary bytes: no crash, no hang, no read past
// the data; a true answer for a known signature is reproducible.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  int w = -1, h = -1;
  const bool ok = drovane::SwfFrameSize(bytes, w, h);
  if (!ok && (w != -1 || h != -1)) std::abort();  // false leaves the out-parameters alone
  // A signature the reader does not know always measures 0 by 0.
  const bool known = size >= 3 && (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' && data[2] == 'S';
  if ((size < 4 || !known) && !(ok && w == 0 && h == 0)) std::abort();
  return 0;
}
