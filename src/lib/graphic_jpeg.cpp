// JPEG through libjpeg: the size from the header, decoding to pixels
// (grey, RGB, CMYK) and baseline encoding.
#include <csetjmp>
#include <cstdio>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "lib/graphic_formats.h"

namespace drovane::graphic_formats {
namespace {

constexpr int kMaxJpegScans = 256;  // progressive files with more scans are hostile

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

}  // namespace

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

bool DecodeJpeg(std::FILE* file, std::optional<TBitmap>& out, bool* embeddable) {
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

}  // namespace drovane::graphic_formats
