#include "lib/graphic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/text/ascii.h"
#include "lib/file_io.h"
#include "lib/graphic_formats.h"

namespace drovane {
namespace graphic_formats {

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

}  // namespace graphic_formats

using namespace graphic_formats;

namespace {

constexpr std::int64_t kMaxPictureFile = std::int64_t{1} << 30;
constexpr std::int64_t kMaxKeptJpeg = std::int64_t{64} << 20;  // larger files are decoded, not kept

// The extension from the last dot after the last separator, in lower case.
std::string LowerExtension(std::string_view path) {
  const std::size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string_view::npos || path[dot] != '.') return {};
  return AsciiLowered(path.substr(dot));
}

}  // namespace

bool GetMediaSize(std::string_view path, int& width, int& height) {
  if (!FileSize(path)) return false;  // missing, or no regular file (a pipe would never end)
  const std::string ext = LowerExtension(path);
  int w = 0, h = 0;
  bool ok = false;
  if (ext == ".swf") {
    const TFile f = OpenFile(path, "rb");
    if (!f) return false;
    ok = SwfFileFrameSize(f.get(), w, h);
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
