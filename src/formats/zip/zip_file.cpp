#include "formats/zip/zip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/text/utf8.h"

namespace drovane {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Far above the directory of any package within the entry limits.
constexpr std::uint64_t kMaxDirectoryBytes = 256u << 20;
constexpr std::size_t kChunk = 64 * 1024;

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;
constexpr std::uint16_t kFlagMaskedHeaders = 1u << 13;
constexpr std::uint16_t kMethodAes = 99;

constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint8_t kHostMac = 19;  // OS X, whose zips keep Unix modes too

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string Quoted(std::string_view name) {
  constexpr std::size_t kMax = 200;
  std::string quoted(1, '"');
  for (const char c : name.substr(0, kMax)) quoted += (static_cast<unsigned char>(c) < 32) ? '?' : c;
  return quoted.append(name.size() > kMax ? "...\"" : "\"");
}

}  // namespace

std::string Cp437ToUtf8(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte < 128 ? char32_t{byte} : char32_t{kCp437High[byte - 128]});
  }
  return out;
}

bool HasZipSignature(std::string_view first_bytes) {
  return first_bytes.starts_with(std::string_view("PK\3\4", 4)) ||
         first_bytes.starts_with(std::string_view("PK\5\6", 4));
}

std::uint32_t TZipEntry::UnixMode() const {
  return MadeBy == kHostUnix || MadeBy == kHostMac ? ExternalAttributes >> 16 : 0;
}

bool TZipEntry::IsFolder() const {
  if (Name.ends_with('/') || Name.ends_with('\\')) return true;
  return S_ISDIR(UnixMode()) || (UnixMode() == 0 && (ExternalAttributes & 0x10) != 0);
}

TZipReader::TZipReader(const std::string& system_path, std::string display_name, std::uint32_t max_entries)
    : display_name_(std::move(display_name)) {
  fd_ = ::open(system_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EZipError("Cannot read the zip " + display_name_ + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw EZipError("Cannot read the zip " + display_name_ + ": it is not a regular file");
  }
  file_size_ = static_cast<std::uint64_t>(st.st_size);
  try {
    ReadDirectory(max_entries);
    ReadLocalHeaders();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

TZipReader::~TZipReader() { ::close(fd_); }

void TZipReader::Fail(const TZipEntry* entry, std::uint64_t offset, std::string_view what) const {
  std::string message = "The zip " + display_name_;
  if (entry) message += ", entry " + Quoted(entry->Name);
  message += " at offset " + std::to_string(offset) + ": ";
  throw EZipError(message.append(what));
}

void TZipReader::ReadAt(std::uint64_t offset, void* data, std::size_t size, const TZipEntry* entry) const {
  if (offset > file_size_ || size > file_size_ - offset) Fail(entry, offset, "the zip ends before this data");
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(entry, offset, std::strerror(errno));
    if (n == 0) Fail(entry, offset, "the zip ends before this data");
    out += n, size -= static_cast<std::size_t>(n), offset += static_cast<std::uint64_t>(n);
  }
}

void TZipReader::ReadDirectory(std::uint32_t max_entries) {
  // The end record is the last thing in the file, followed by its comment.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size_, kEndSize + kMaxCommentSize));
  if (tail_size < kEndSize) Fail(nullptr, 0, "too short to be a zip");
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_offset = file_size_ - tail_size;
  ReadAt(tail_offset, tail.data(), tail_size, nullptr);
  std::size_t at = tail_size - kEndSize + 1;
  const unsigned char* end = nullptr;
  while (at-- > 0) {
    if (U32(&tail[at]) == kEndSignature && at + kEndSize + U16(&tail[at + 20]) <= tail_size) {
      end = &tail[at];
      break;
    }
  }
  if (!end)
    Fail(nullptr, file_size_, "no end of central directory record (the zip is truncated or is no zip)");
  const std::uint64_t end_offset = tail_offset + at;
  if (end_offset >= kZip64LocatorSize) {
    unsigned char locator[4];
    ReadAt(end_offset - kZip64LocatorSize, locator, sizeof locator, nullptr);
    if (U32(locator) == kZip64LocatorSignature) Fail(nullptr, end_offset, "zip64 archives are not supported");
  }
  const std::uint16_t disk = U16(end + 4), directory_disk = U16(end + 6);
  const std::uint16_t disk_entries = U16(end + 8), total_entries = U16(end + 10);
  const std::uint32_t directory_size = U32(end + 12), directory_offset = U32(end + 16);
  if (total_entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    Fail(nullptr, end_offset, "zip64 archives are not supported");
  if (disk != 0 || directory_disk != 0 || disk_entries != total_entries)
    Fail(nullptr, end_offset, "zips split over several disks are not supported");
  if (total_entries > max_entries)
    Fail(nullptr, end_offset,
         std::to_string(total_entries) + " entries, more than the " + std::to_string(max_entries) +
             " allowed");
  if (static_cast<std::uint64_t>(directory_offset) + directory_size > end_offset)
    Fail(nullptr, end_offset, "the central directory runs past its end record");
  if (directory_size > kMaxDirectoryBytes)
    Fail(nullptr, directory_offset, "the central directory is too large");
  directory_offset_ = directory_offset;

  std::vector<unsigned char> directory(directory_size);
  ReadAt(directory_offset, directory.data(), directory.size(), nullptr);
  std::size_t p = 0;
  entries_.reserve(total_entries);
  for (std::uint32_t i = 0; i < total_entries; ++i) {
    const std::uint64_t header_offset = directory_offset + p;
    if (directory.size() - p < kCentralHeaderSize || U32(&directory[p]) != kCentralHeaderSignature)
      Fail(nullptr, header_offset, "the central directory is damaged");
    const unsigned char* h = &directory[p];
    const std::size_t name_size = U16(h + 28), extra_size = U16(h + 30), comment_size = U16(h + 32);
    if (directory.size() - p - kCentralHeaderSize < name_size + extra_size + comment_size)
      Fail(nullptr, header_offset, "the central directory is damaged");
    TZipEntry entry;
    entry.RawName.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_size);
    entry.MadeBy = h[5];
    entry.Flags = U16(h + 8);
    entry.Method = U16(h + 10);
    entry.Crc32 = U32(h + 16);
    entry.CompressedSize = U32(h + 20);
    entry.UncompressedSize = U32(h + 24);
    entry.ExternalAttributes = U32(h + 38);
    entry.LocalHeaderOffset = U32(h + 42);
    entry.Name =
        (entry.Flags & kFlagUtf8) || IsUtf8(entry.RawName) ? entry.RawName : Cp437ToUtf8(entry.RawName);
    if (entry.CompressedSize == 0xFFFFFFFF || entry.UncompressedSize == 0xFFFFFFFF ||
        entry.LocalHeaderOffset == 0xFFFFFFFF || U16(h + 34) == 0xFFFF)
      Fail(&entry, header_offset, "zip64 entries are not supported");
    if (U16(h + 34) != 0) Fail(&entry, header_offset, "zips split over several disks are not supported");
    if ((entry.Flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeaders)) ||
        entry.Method == kMethodAes)
      Fail(&entry, header_offset, "encrypted entries are not supported");
    if (entry.Method != zipmethod::kStored && entry.Method != zipmethod::kDeflated)
      Fail(&entry, header_offset, "compression method " + std::to_string(entry.Method) + " is not supported");
    entries_.push_back(std::move(entry));
    p += kCentralHeaderSize + name_size + extra_size + comment_size;
  }
}

// Each entry's data follows its local header; no two entries may share
// bytes, and all of them lie before the central directory.
void TZipReader::ReadLocalHeaders() {
  for (TZipEntry& entry : entries_) {
    unsigned char h[kLocalHeaderSize];
    ReadAt(entry.LocalHeaderOffset, h, sizeof h, &entry);
    if (U32(h) != kLocalHeaderSignature) Fail(&entry, entry.LocalHeaderOffset, "no local header here");
    entry.DataOffset = entry.LocalHeaderOffset + kLocalHeaderSize + U16(h + 26) + U16(h + 28);
    if (entry.DataOffset > directory_offset_ || entry.CompressedSize > directory_offset_ - entry.DataOffset)
      Fail(&entry, entry.LocalHeaderOffset, "the entry's data runs into the central directory");
  }
  std::vector<const TZipEntry*> order;
  order.reserve(entries_.size());
  for (const TZipEntry& entry : entries_) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](const TZipEntry* a, const TZipEntry* b) {
    return a->LocalHeaderOffset < b->LocalHeaderOffset;
  });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const TZipEntry& before = *order[i - 1];
    const TZipEntry& entry = *order[i];
    if (entry.LocalHeaderOffset < before.DataOffset + before.CompressedSize)
      Fail(&entry, entry.LocalHeaderOffset,
           "the entry overlaps the data of the entry " + Quoted(before.Name));
  }
}

void TZipReader::Extract(const TZipEntry& entry, const TZipSink& sink) const {
  const auto declared = std::to_string(entry.UncompressedSize);
  std::vector<char> in(kChunk);
  std::uint64_t read = 0, written = 0;
  uLong crc = crc32(0, nullptr, 0);
  const auto deliver = [&](const char* data, std::size_t size) {
    if (size > entry.UncompressedSize - written)
      Fail(&entry, entry.DataOffset, "the data is larger than the " + declared + " bytes the entry declares");
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
    written += size;
    sink(data, size);
  };
  const auto next_input = [&]() {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.CompressedSize - read));
    ReadAt(entry.DataOffset + read, in.data(), size, &entry);
    read += size;
    return size;
  };

  if (entry.Method == zipmethod::kStored) {
    if (entry.CompressedSize != entry.UncompressedSize)
      Fail(&entry, entry.DataOffset, "a stored entry whose sizes differ");
    while (read < entry.CompressedSize) {
      const std::size_t size = next_input();
      deliver(in.data(), size);
    }
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail(&entry, entry.DataOffset, "cannot start inflating");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    std::vector<char> out(kChunk);
    for (bool done = false; !done;) {
      if (z.avail_in == 0) {
        if (read == entry.CompressedSize)
          Fail(&entry, entry.DataOffset + read, "the compressed data ends before its deflate stream");
        z.avail_in = static_cast<uInt>(next_input());
        z.next_in = reinterpret_cast<Bytef*>(in.data());
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        done = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        Fail(&entry, entry.DataOffset + read - z.avail_in,
             std::string("damaged deflate data (") + (z.msg ? z.msg : "zlib error") + ")");
      }
      deliver(out.data(), out.size() - z.avail_out);
    }
  }
  if (written != entry.UncompressedSize)
    Fail(&entry, entry.DataOffset, "the data is smaller than the " + declared + " bytes the entry declares");
  if (crc != entry.Crc32) Fail(&entry, entry.DataOffset, "the data does not match its CRC-32");
}

std::string TZipReader::ExtractToString(const TZipEntry& entry) const {
  std::string data;
  data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.UncompressedSize, 64u << 20)));
  Extract(entry, [&](const char* bytes, std::size_t size) { data.append(bytes, size); });
  return data;
}

}  // namespace drovane
