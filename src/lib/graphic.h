// Pictures and Flash movie files, for the reports of both players and
// drovane_report: their size in pixels for the report, and the JPEG and
// Windows bitmap decoding that report printing and the page capture use.
//
// Paths are 8-bit (ANSI) system paths. Damaged, truncated or hostile files
// give false or nothing; reading them never leaves these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/bitmap.h"

namespace drovane {

// Width and height in pixels of the file at path, by its extension (letter
// case ignored): ".swf" from the movie's frame rectangle, ".jpg", ".jpeg" and
// ".bmp" from the picture's header. False for a missing file, any other
// extension or a damaged file; width and height are then left as they were.
bool GetMediaSize(std::string_view path, int& width, int& height);

// The ".swf" step of GetMediaSize on the leading bytes of a movie (the whole
// file or any prefix holding the frame rectangle): twips / 20, halves to even.
// Fewer than 4 bytes or a signature other than "FWS" and "CWS" gives 0 by 0
// and true; a header or rectangle that cannot be read gives false.
bool SwfFrameSize(std::span<const std::uint8_t> bytes, int& width, int& height);

// Decodes a ".jpg"/".jpeg" (8-bit samples; grey, RGB and CMYK) or ".bmp" file
// (1, 4, 8, 16, 24 and 32 bits, RLE4 and RLE8, bottom-up and top-down, Windows
// and OS/2 headers). Nothing for other extensions, damaged files and pictures
// of absurd size, which are refused before their pixels are allocated.
// A JPEG file in Huffman coding with 8-bit grey or colour samples is kept
// with its pixels (TBitmap::SourceJpeg).
std::optional<TBitmap> LoadPicture(std::string_view path);

// The bitmap as the bytes of a baseline JPEG file, quality 0 to 100
// (clamped); translucent pixels are laid on white. Empty on failure.
std::string EncodeBitmapAsJPEG(const TBitmap& bitmap, int quality);

// Writes the bitmap as a baseline JPEG file, quality 0 to 100 (clamped);
// translucent pixels are laid on white. False, and no file left behind, on failure.
bool SaveBitmapAsJPEG(const TBitmap& bitmap, std::string_view path, int quality);

}  // namespace drovane
