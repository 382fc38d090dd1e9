// The formats of graphic (the picture unit of both players' reports and of
// drovane_report), one file each (graphic_jpeg.cpp, graphic_bmp.cpp,
// graphic_swf.cpp), and what they share: the size limits of a picture and
// the reading of regular files only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/bitmap.h"

namespace drovane::graphic_formats {

// Pictures larger than this are refused before anything is allocated.
inline constexpr std::int64_t kMaxSide = 32768;
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;  // 256 MiB of pixels

inline bool SaneSize(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// For reading, only a regular file, decided on the open descriptor: a named
// pipe would never end, and opening one would wait for a writer.
TFile OpenFile(std::string_view path, const char* mode);
// Up to limit leading bytes of a regular file; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadPrefix(std::string_view path, std::size_t limit);
// The size of a regular file; nothing for anything else.
std::optional<std::uint64_t> FileSize(std::string_view path);

// SWF: the frame size of the movie in the file (SwfFrameSize's rules).
bool SwfFileFrameSize(std::FILE* file, int& width, int& height);

// BMP: the size from the headers, and the whole picture.
bool BmpSize(std::string_view path, int& width, int& height);
std::optional<TBitmap> DecodeBmp(std::span<const std::uint8_t> file);

// JPEG: the size from the header, decoding, encoding. embeddable: the file
// is one that a PDF can hold as it is (Huffman coding, 8-bit grey or YCbCr
// samples).
bool JpegHeaderSize(std::FILE* file, int& width, int& height);
bool DecodeJpeg(std::FILE* file, std::optional<TBitmap>& out, bool* embeddable = nullptr);
bool EncodeJpeg(const TBitmap& bmp, std::FILE* file, int quality);

}  // namespace drovane::graphic_formats
