#include "lib/graphic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "lib/file_io.h"

namespace drovane {
namespace {

// Pictures larger than this are refused before anything is allocated.
constexpr std::int64_t kMaxSide = 32768;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;  // 256 MiB of pixels
constexpr std::int64_t kMaxPictureFile = std::int64_t{1} << 30;
constexpr std::int64_t kMaxKeptJpeg = std::int64_t{64} << 20;  // larger files are decoded, not kept
constexpr int kMaxJpegScans = 256;  // progressive files with more scans are hostile

bool SaneSize(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// The extension from the last dot after the last separator, in lower case.
std::string LowerExtension(std::string_view path) {
  const std::size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string_view::npos || path[dot] != '.') return {};
  std::string ext(path.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

// ---- SWF --------------------------------------------------------------------

// Pulls up to n bytes into buf; returns how many (0 at the end).
using TByteSource = std::function<std::size_t(std::uint8_t* buf, std::size_t n)>;

std::size_t ReadFully(const TByteSource& source, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t k = source(buf + got, n - got);
    if (k == 0) break;
    got += k;
  }
  return got;
}

// Bytes that the frame rectangle takes, from its first byte (5 bits of field width).
std::size_t RectBytes(std::uint8_t first) {
  const unsigned nbits = first >> 3;
  return (5 + 4 * nbits + 7) / 8;
}

class TBitReader {
 public:
  explicit TBitReader(const std::uint8_t* data) : data_(data) {}
  std::uint32_t Unsigned(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++bit_) v = (v << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    return v;
  }
  std::int64_t Signed(unsigned n) {
    if (n == 0) return 0;
    const std::uint32_t v = Unsigned(n);
    const std::int64_t sign = std::int64_t{1} << (n - 1);
    return (static_cast<std::int64_t>(v) ^ sign) - sign;
  }

 private:
  const std::uint8_t* data_;
  std::size_t bit_ = 0;
};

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

void ParseRect(const std::uint8_t* rect, int& width, int& height) {
  TBitReader bits(rect);
  const unsigned n = bits.Unsigned(5);
  const std::int64_t xmin = bits.Signed(n), xmax = bits.Signed(n);
  const std::int64_t ymin = bits.Signed(n), ymax = bits.Signed(n);
  width = TwipsToPixels(xmax - xmin);
  height = TwipsToPixels(ymax - ymin);
}

// The rectangle from the start of a zlib stream, inflating no more than it needs.
bool InflateRect(const TByteSource& source, std::array<std::uint8_t, 17>& rect) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::array<std::uint8_t, 4096> in;
  std::size_t have = 0, need = 1;
  bool ok = false;
  while (true) {
    if (zs.avail_in == 0) {
      zs.avail_in = static_cast<uInt>(source(in.data(), in.size()));
      zs.next_in = in.data();
      if (zs.avail_in == 0) break;  // the stream ends before the rectangle
    }
    zs.next_out = rect.data() + have;
    zs.avail_out = static_cast<uInt>(need - have);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    have = need - zs.avail_out;
    if (have >= 1) need = RectBytes(rect[0]);
    if (have >= need) {
      ok = true;
      break;
    }
    if (rc != Z_OK) break;  // damaged, or the movie ends before the rectangle
  }
  inflateEnd(&zs);
  return ok;
}

bool ReadSwfFrameSize(const TByteSource& source, int& width, int& height) {
  std::array<std::uint8_t, 8> header{};
  const std::size_t got = ReadFully(source, header.data(), header.size());
  const bool fws = header[0] == 'F', cws = header[0] == 'C';
  if (got < 4 || !(fws || cws) || header[1] != 'W' || header[2] != 'S') {
    width = height = 0;  // not a movie the reader knows: measured as 0 by 0
    return true;
  }
  if (got < header.size()) return false;
  std::array<std::uint8_t, 17> rect{};
  if (cws) {
    if (!InflateRect(source, rect)) return false;
  } else {
    if (ReadFully(source, rect.data(), 1) != 1) return false;
    const std::size_t need = RectBytes(rect[0]);
    if (ReadFully(source, rect.data() + 1, need - 1) != need - 1) return false;
  }
  ParseRect(rect.data(), width, height);
  return true;
}

// ---- BMP --------------------------------------------------------------------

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

// ---- JPEG -------------------------------------------------------------------
// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the setjmp of the function that runs the job. Those functions hold
// only trivially destructible objects, so that the jump skips no destructor.

struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}  // warnings (corrupt data) are not shown

void JpegScanGuard(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > kMaxJpegScans) JpegErrorExit(cinfo);
}

void InitJpegErrors(TJpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// For reading, only a regular file, decided on the open descriptor: a named
// pipe would never end, and opening one would wait for a writer.
TFile OpenFile(std::string_view path, const char* mode) {
  const std::string sys = SystemPath(path);
  if (std::string_view(mode) != "rb") return TFile(std::fopen(sys.c_str(), mode));
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE* file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
  if (!file) ::close(fd);
  return TFile(file);
}

bool JpegHeaderSize(std::FILE* file, int& width, int& height) {
  jpeg_decompress_struct cinfo{};
  TJpegError err{};
  InitJpegErrors(err);
  cinfo.err = &err.mgr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool AllocateBitmap(std::optional<TBitmap>& out, int width, int height) {
  try {
    out.emplace(width, height);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void StoreJpegRow(TBitmap& bmp, int y, const JSAMPLE* row, bool cmyk, bool adobe) {
  std::uint32_t* out = &bmp.Pixels[static_cast<std::size_t>(y) * bmp.Width];
  for (int x = 0; x < bmp.Width; ++x) {
    std::uint32_t r, g, b;
    if (cmyk) {
      const JSAMPLE* p = row + 4 * x;
      // Adobe files store the inks inverted: 0 is full ink.
      auto ink = [&](int i) { return adobe ? 255u - p[i] : static_cast<std::uint32_t>(p[i]); };
      const std::uint32_t k = 255 - ink(3);
      r = (255 - ink(0)) * k / 255;
      g = (255 - ink(1)) * k / 255;
      b = (255 - ink(2)) * k / 255;
    } else {
      r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
    }
    out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

// embeddable: the file is one that a PDF can hold as it is (Huffman coding,
// 8-bit grey or YCbCr samples).
bool DecodeJpeg(std::FILE* file, std::optional<TBitmap>& out, bool* embeddable = nullptr) {
  jpeg_decompress_struct cinfo{};
  TJpegError err{};
  jpeg_progress_mgr progress{};
  InitJpegErrors(err);
  cinfo.err = &err.mgr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 512L << 20;
  progress.progress_monitor = JpegScanGuard;
  cinfo.progress = &progress;
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (embeddable)
    *embeddable = !cinfo.arith_code && cinfo.data_precision == 8 &&
                  ((cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) ||
                   (cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr));
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (!SaneSize(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * cinfo.output_components, 1);
  if (!AllocateBitmap(out, static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, row, 1);
    StoreJpegRow(*out, y, row[0], cmyk, cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void FillJpegRow(const TBitmap& bmp, int y, JSAMPLE* row) {
  const std::uint32_t* in = &bmp.Pixels[static_cast<std::size_t>(y) * bmp.Width];
  for (int x = 0; x < bmp.Width; ++x) {
    const std::uint32_t px = in[x], a = px >> 24;
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t c = (px >> (16 - 8 * i)) & 0xFF;
      row[3 * x + i] = static_cast<JSAMPLE>((c * a + 255 * (255 - a)) / 255);  // on white
    }
  }
}

bool EncodeJpeg(const TBitmap& bmp, std::FILE* file, int quality) {
  jpeg_compress_struct cinfo{};
  TJpegError err{};
  InitJpegErrors(err);
  cinfo.err = &err.mgr;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(bmp.Width);
  cinfo.image_height = static_cast<JDIMENSION>(bmp.Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.image_width * 3, 1);
  while (cinfo.next_scanline < cinfo.image_height) {
    FillJpegRow(bmp, static_cast<int>(cinfo.next_scanline), row[0]);
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- files ------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> ReadPrefix(std::string_view path, std::size_t limit) {
  const TFile f = OpenFile(path, "rb");
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> bytes(limit);
  bytes.resize(std::fread(bytes.data(), 1, limit, f.get()));
  if (std::ferror(f.get())) return std::nullopt;
  return bytes;
}

std::optional<std::uint64_t> FileSize(std::string_view path) {
  struct stat st;
  if (::stat(SystemPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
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

}  // namespace

bool SwfFrameSize(std::span<const std::uint8_t> bytes, int& width, int& height) {
  std::size_t pos = 0;
  const TByteSource source = [&](std::uint8_t* buf, std::size_t n) {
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

bool GetMediaSize(std::string_view path, int& width, int& height) {
  if (!FileSize(path)) return false;  // missing, or no regular file (a pipe would never end)
  const std::string ext = LowerExtension(path);
  int w = 0, h = 0;
  bool ok = false;
  if (ext == ".swf") {
    const TFile f = OpenFile(path, "rb");
    if (!f) return false;
    const TByteSource source = [&](std::uint8_t* buf, std::size_t n) {
      return std::fread(buf, 1, n, f.get());
    };
    ok = ReadSwfFrameSize(source, w, h) && !std::ferror(f.get());
  } else if (ext == ".jpg" || ext == ".jpeg") {
    const TFile f = OpenFile(path, "rb");
    ok = f && JpegHeaderSize(f.get(), w, h);
  } else if (ext == ".bmp") {
    ok = BmpSize(path, w, h);
  }
  if (!ok) return false;
  width = w;
  height = h;
  return true;
}

std::optional<TBitmap> LoadPicture(std::string_view path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".jpg" || ext == ".jpeg") {
    const auto size = FileSize(path);
    std::optional<TBitmap> out;
    if (size && *size <= static_cast<std::uint64_t>(kMaxKeptJpeg)) {
      // Read whole, so that the file can travel with its pixels.
      const auto bytes = ReadPrefix(path, static_cast<std::size_t>(*size));
      if (!bytes || bytes->empty()) return std::nullopt;
      auto source = std::make_shared<std::string>(bytes->begin(), bytes->end());
      const TFile f(::fmemopen(source->data(), source->size(), "rb"));
      bool embeddable = false;
      if (!f || !DecodeJpeg(f.get(), out, &embeddable)) return std::nullopt;
      if (embeddable) out->SourceJpeg = std::move(source);
      return out;
    }
    const TFile f = size ? OpenFile(path, "rb") : nullptr;
    if (!f || !DecodeJpeg(f.get(), out)) return std::nullopt;
    return out;
  }
  if (ext == ".bmp") {
    const auto size = FileSize(path);
    if (!size || *size > static_cast<std::uint64_t>(kMaxPictureFile)) return std::nullopt;
    const auto bytes = ReadPrefix(path, static_cast<std::size_t>(*size));
    if (!bytes) return std::nullopt;
    return DecodeBmp(*bytes);
  }
  return std::nullopt;
}

std::string EncodeBitmapAsJPEG(const TBitmap& bitmap, int quality) {
  if (bitmap.Empty() || bitmap.Pixels.size() != static_cast<std::size_t>(bitmap.Width) * bitmap.Height)
    return {};
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* f = ::open_memstream(&buffer, &length);
  if (!f) return {};
  const bool encoded = EncodeJpeg(bitmap, f, std::clamp(quality, 0, 100));
  const bool closed = std::fclose(f) == 0;
  std::string bytes;
  if (encoded && closed && buffer) bytes.assign(buffer, length);
  std::free(buffer);
  return bytes;
}

bool SaveBitmapAsJPEG(const TBitmap& bitmap, std::string_view path, int quality) {
  if (bitmap.Empty() || bitmap.Pixels.size() != static_cast<std::size_t>(bitmap.Width) * bitmap.Height)
    return false;
  const std::string file = SystemPath(path);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  const bool encoded = EncodeJpeg(bitmap, f, std::clamp(quality, 0, 100));
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  if (encoded && flushed && closed) return true;
  ::unlink(file.c_str());
  return false;
}

}  // namespace drovane
