// Windows and OS/2 bitmaps: the headers checked against each other and the
// file size, then the pixels of every bit depth and both RLE forms.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "lib/graphic_formats.h"

namespace drovane::graphic_formats {
namespace {

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6 };

// What the file and info headers say, checked against each other and the file size.
struct TBmpInfo {
  int Width = 0, Height = 0;
  bool TopDown = false;
  int Bits = 0;
  std::uint32_t Compression = kBiRgb;
  std::size_t PixelOffset = 0;
  std::size_t PaletteOffset = 0;
  int PaletteEntry = 4;  // 3 bytes in OS/2 1.x files
  int PaletteCount = 0;
  std::array<std::uint32_t, 4> Masks{};  // red, green, blue, alpha
  std::size_t Stride = 0;
};

// Bytes of the headers that ParseBmp needs at most.
constexpr std::size_t kBmpHeadBytes = 14 + 124 + 16;

std::optional<TBmpInfo> ParseBmp(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  const std::uint32_t hsize = U32(&head[14]);
  const bool core = hsize == 12;
  const bool os2v2 = hsize == 16 || hsize == 64;
  if (!core && !os2v2 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 108 && hsize != 124)
    return std::nullopt;
  if (head.size() < 14 + hsize) return std::nullopt;
  const std::uint8_t* h = &head[14];
  TBmpInfo info;
  std::int64_t width, height;
  if (core) {
    width = U16(h + 4);
    height = U16(h + 6);
    info.Bits = static_cast<int>(U16(h + 10));
    info.PaletteEntry = 3;
  } else {
    width = static_cast<std::int32_t>(U32(h + 4));
    height = static_cast<std::int32_t>(U32(h + 8));
    info.Bits = static_cast<int>(U16(h + 14));
    if (hsize >= 20) info.Compression = U32(h + 16);
  }
  info.TopDown = height < 0;
  height = height < 0 ? -height : height;
  if (!SaneSize(width, height)) return std::nullopt;
  info.Width = static_cast<int>(width);
  info.Height = static_cast<int>(height);

  const int b = info.Bits;
  const std::uint32_t c = info.Compression;
  const bool valid = (c == kBiRgb && (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) ||
                     (c == kBiRle8 && b == 8) || (c == kBiRle4 && b == 4) ||
                     (!os2v2 && (c == kBiBitfields || c == kBiAlphaBitfields) && (b == 16 || b == 32));
  if (!valid || (core && b != 1 && b != 4 && b != 8 && b != 24)) return std::nullopt;
  if ((c == kBiRle8 || c == kBiRle4) && info.TopDown) return std::nullopt;

  std::size_t after_header = 14 + hsize;
  if (c == kBiBitfields || c == kBiAlphaBitfields) {
    const std::size_t count = c == kBiAlphaBitfields ? 4 : 3;
    const std::uint8_t* m = h + 40;  // inside the header from 52 bytes on, else just after it
    if (hsize == 40) {
      if (head.size() < after_header + 4 * count) return std::nullopt;
      after_header += 4 * count;
      m = &head[54];
    }
    for (std::size_t i = 0; i < 3; ++i) info.Masks[i] = U32(m + 4 * i);
    if (count == 4 || hsize >= 56) info.Masks[3] = U32(m + 12);
  } else if (b == 16) {
    info.Masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (b >= 24) {
    info.Masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
  }
  if (b <= 8) {
    const std::uint32_t max_colors = 1u << b;
    const std::uint32_t used = (!core && hsize >= 36) ? U32(h + 32) : 0;
    info.PaletteCount = static_cast<int>(used == 0 || used > max_colors ? max_colors : used);
  }
  info.PaletteOffset = after_header;
  info.PixelOffset = U32(&head[10]);
  // Files that save space keep fewer colours than the bit count allows: the
  // palette ends where the pixels begin.
  if (info.PixelOffset >= after_header)
    info.PaletteCount = static_cast<int>(
        std::min<std::size_t>(info.PaletteCount, (info.PixelOffset - after_header) / info.PaletteEntry));
  const std::uint64_t palette_end =
      after_header + static_cast<std::uint64_t>(info.PaletteCount) * info.PaletteEntry;
  if (info.PixelOffset < after_header || palette_end > file_size || info.PixelOffset >= file_size)
    return std::nullopt;
  info.Stride = ((static_cast<std::size_t>(info.Width) * b + 31) / 32) * 4;
  // An uncompressed file must hold every row; a short one is damaged.
  if (c != kBiRle8 && c != kBiRle4 &&
      info.PixelOffset + static_cast<std::uint64_t>(info.Stride) * info.Height > file_size)
    return std::nullopt;
  return info;
}

std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  unsigned shift = 0;
  while (!((mask >> shift) & 1u)) ++shift;
  const std::uint64_t max = mask >> shift;
  return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

// Palette indices of an RLE8 or RLE4 bitmap, bottom row first; pixels that
// the data skips keep index 0.
std::vector<std::uint8_t> DecodeRle(std::span<const std::uint8_t> d, const TBmpInfo& info) {
  const std::size_t w = info.Width, h = info.Height;
  std::vector<std::uint8_t> idx(w * h, 0);
  const bool rle4 = info.Compression == kBiRle4;
  std::size_t x = 0, y = 0, p = 0;
  auto put = [&](std::uint8_t v) {
    if (x < w && y < h) idx[y * w + x] = v;
    if (x < w) ++x;
  };
  while (p + 1 < d.size() && y < h) {
    const std::uint8_t n = d[p], v = d[p + 1];
    p += 2;
    if (n > 0) {
      for (unsigned i = 0; i < n; ++i) put(rle4 ? ((i % 2 == 0) ? v >> 4 : v & 0x0F) : v);
    } else if (v == 0) {
      x = 0, ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (p + 1 >= d.size()) break;
      x = std::min(w, x + d[p]);
      y += d[p + 1];
      p += 2;
    } else {
      const std::size_t bytes = rle4 ? (v + 1) / 2 : v;
      if (p + bytes > d.size()) break;
      for (unsigned i = 0; i < v; ++i)
        put(rle4 ? ((i % 2 == 0) ? d[p + i / 2] >> 4 : d[p + i / 2] & 0x0F) : d[p + i]);
      p += bytes + (bytes % 2);
    }
  }
  return idx;
}

}  // namespace

std::optional<TBitmap> DecodeBmp(std::span<const std::uint8_t> file) {
  const auto info = ParseBmp(file.first(std::min(file.size(), kBmpHeadBytes)), file.size());
  if (!info) return std::nullopt;
  std::vector<std::uint32_t> palette(static_cast<std::size_t>(info->PaletteCount));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint8_t* e = &file[info->PaletteOffset + i * info->PaletteEntry];
    palette[i] = 0xFF000000u | (e[2] << 16) | (e[1] << 8) | e[0];
  }
  auto color = [&](std::uint32_t index) { return index < palette.size() ? palette[index] : 0xFF000000u; };

  TBitmap bmp(info->Width, info->Height);
  const std::span<const std::uint8_t> data = file.subspan(info->PixelOffset);
  const std::size_t w = info->Width, h = info->Height;
  auto target_row = [&](std::size_t stored_row) { return info->TopDown ? stored_row : h - 1 - stored_row; };

  if (info->Compression == kBiRle8 || info->Compression == kBiRle4) {
    const std::vector<std::uint8_t> idx = DecodeRle(data, *info);
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t x = 0; x < w; ++x) bmp.Pixels[target_row(r) * w + x] = color(idx[r * w + x]);
    return bmp;
  }
  const int b = info->Bits;
  const auto& m = info->Masks;
  bool any_alpha = false;
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* row = &data[r * info->Stride];
    std::uint32_t* out = &bmp.Pixels[target_row(r) * w];
    for (std::size_t x = 0; x < w; ++x) {
      if (b <= 8) {
        const std::size_t bit = x * b;
        const unsigned shift = static_cast<unsigned>(8 - b - static_cast<int>(bit % 8));
        out[x] = color((row[bit / 8] >> shift) & ((1u << b) - 1));
        continue;
      }
      std::uint32_t px;
      if (b == 16)
        px = U16(row + 2 * x);
      else if (b == 24)
        px = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      else
        px = U32(row + 4 * x);
      const std::uint32_t a = m[3] ? Channel(px, m[3]) : 255;
      any_alpha |= a != 0;
      out[x] = (a << 24) | (Channel(px, m[0]) << 16) | (Channel(px, m[1]) << 8) | Channel(px, m[2]);
    }
  }
  // An alpha channel that is zero everywhere was never filled in: the picture is opaque.
  if (m[3] && !any_alpha)
    for (std::uint32_t& px : bmp.Pixels) px |= 0xFF000000u;
  return bmp;
}

bool BmpSize(std::string_view path, int& width, int& height) {
  const auto size = FileSize(path);
  const auto head = size ? ReadPrefix(path, kBmpHeadBytes) : std::nullopt;
  if (!head) return false;
  const auto info = ParseBmp(*head, *size);
  if (!info) return false;
  width = info->Width;
  height = info->Height;
  return true;
}

}  // namespace drovane::graphic_formats
