// Zip files (the package interchange form of content packages), for both
// players and the headless driver: the end of central directory record, the
// central directory, the local headers and the data of entries stored or
// deflated.
//
// The reader stands hostile input: it reads the file through a descriptor,
// a bounded piece at a time; every offset and size is checked against the
// file before it is used; an entry's data may not overlap another entry's
// (the trick of non-recursive zip bombs); inflating never gives more bytes
// than the entry declares, and the CRC-32 is checked. Zip64, encryption and
// methods other than stored and deflate are refused. Every fault raises
// EZipError naming the zip, the entry and the offset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace drovane {

// A zip that cannot be read; the message names the zip, the entry and the offset.
class EZipError : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

namespace zipmethod {
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
}  // namespace zipmethod

struct TZipEntry {
  // UTF-8: as stored when the entry says so (flag bit 11) or when the bytes
  // are well-formed UTF-8, else read as code page 437, the zip format's own.
  std::string Name;
  std::string RawName;  // the bytes of the central directory
  std::uint16_t Method = zipmethod::kStored;
  std::uint16_t Flags = 0;
  std::uint32_t Crc32 = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t UncompressedSize = 0;
  std::uint64_t LocalHeaderOffset = 0;
  std::uint64_t DataOffset = 0;  // after the local header, its name and extra field
  std::uint8_t MadeBy = 0;       // the host system of "version made by" (3: Unix)
  std::uint32_t ExternalAttributes = 0;

  // The Unix mode of the external attributes (file type and permissions),
  // 0 when the zip was made on a system that keeps none.
  std::uint32_t UnixMode() const;
  bool IsFolder() const;  // a name ending in "/" (or "\"), or a folder's mode
};

// Receives an entry's data, a piece at a time, in order.
using TZipSink = std::function<void(const char* data, std::size_t size)>;

class TZipReader {
 public:
  // Opens the zip at a file-system name (UTF-8) and reads its central
  // directory and local headers. display_name names the zip in messages.
  // More entries than max_entries are refused before they are read.
  TZipReader(const std::string& system_path, std::string display_name, std::uint32_t max_entries);
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  const std::vector<TZipEntry>& Entries() const { return entries_; }
  std::uint64_t FileSize() const { return file_size_; }

  // Hands the entry's data to the sink: exactly UncompressedSize bytes, or
  // EZipError (a lying size, a damaged stream, a CRC that does not match).
  void Extract(const TZipEntry& entry, const TZipSink& sink) const;
  std::string ExtractToString(const TZipEntry& entry) const;

  // "the zip Z, entry E at offset N: what"
  [[noreturn]] void Fail(const TZipEntry* entry, std::uint64_t offset, std::string_view what) const;

 private:
  void ReadDirectory(std::uint32_t max_entries);
  void ReadLocalHeaders();
  void ReadAt(std::uint64_t offset, void* data, std::size_t size, const TZipEntry* entry) const;

  std::string display_name_;
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::uint64_t directory_offset_ = 0;
  std::vector<TZipEntry> entries_;
};

// Whether the bytes begin as a zip does ("PK\3\4", or "PK\5\6" for an empty one).
bool HasZipSignature(std::string_view first_bytes);

// The UTF-8 form of a name in code page 437.
std::string Cp437ToUtf8(std::string_view name);

}  // namespace drovane
