// A small zip writer for tests: stored and deflated entries, Unix modes,
// and the faults a hostile zip carries (lying sizes, entries that share
// their data, raw compressed bytes given as they are).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace drovane::testing_support {

// Raw deflate (no zlib header) of the bytes.
inline std::string RawDeflate(const std::string& data, int level = Z_BEST_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::uint32_t Crc32Of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct TTestZipEntry {
  std::string Name = "";
  std::string Data = "";
  bool Deflate = true;
  std::uint32_t UnixMode = 0;  // 0: made on DOS, without a mode
  std::uint16_t Flags = 0;
  // The faults: what the headers declare instead of the truth, and
  // compressed bytes written as they are (Data is then ignored).
  std::optional<std::uint32_t> DeclaredSize = std::nullopt;
  std::optional<std::uint32_t> DeclaredCrc = std::nullopt;
  std::optional<std::string> RawCompressed = std::nullopt;
};

class TZipBuilder {
 public:
  // Writes the entry's local header and data; returns its index.
  std::size_t Add(const TTestZipEntry& entry) {
    TRecord r;
    r.Name = entry.Name;
    r.Flags = entry.Flags;
    r.Method = entry.RawCompressed || entry.Deflate ? 8 : 0;
    const std::string packed = entry.RawCompressed ? *entry.RawCompressed
                               : entry.Deflate     ? RawDeflate(entry.Data)
                                                   : entry.Data;
    r.Crc = entry.DeclaredCrc.value_or(Crc32Of(entry.Data));
    r.Compressed = static_cast<std::uint32_t>(packed.size());
    r.Uncompressed = entry.DeclaredSize.value_or(static_cast<std::uint32_t>(entry.Data.size()));
    r.MadeBy = entry.UnixMode ? 3 : 0;
    r.External = entry.UnixMode << 16;
    r.Offset = static_cast<std::uint32_t>(bytes_.size());
    Put32(bytes_, 0x04034b50);
    Put16(bytes_, 20);
    Put16(bytes_, r.Flags);
    Put16(bytes_, r.Method);
    Put32(bytes_, 0);  // time and date
    Put32(bytes_, r.Crc);
    Put32(bytes_, r.Compressed);
    Put32(bytes_, r.Uncompressed);
    Put16(bytes_, static_cast<std::uint16_t>(r.Name.size()));
    Put16(bytes_, 0);
    bytes_ += r.Name;
    bytes_ += packed;
    records_.push_back(r);
    return records_.size() - 1;
  }

  // A further central record, named otherwise, for the data of an entry
  // already added: the two entries share their bytes.
  void AddAlias(const std::string& name, std::size_t of) {
    TRecord r = records_.at(of);
    r.Name = name;
    records_.push_back(r);
  }

  std::string Finish() const {
    std::string out = bytes_;
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (const TRecord& r : records_) {
      Put32(out, 0x02014b50);
      Put16(out, static_cast<std::uint16_t>(r.MadeBy << 8 | 20));
      Put16(out, 20);
      Put16(out, r.Flags);
      Put16(out, r.Method);
      Put32(out, 0);
      Put32(out, r.Crc);
      Put32(out, r.Compressed);
      Put32(out, r.Uncompressed);
      Put16(out, static_cast<std::uint16_t>(r.Name.size()));
      Put32(out, 0);  // extra and comment sizes
      Put32(out, 0);  // disk and internal attributes
      Put32(out, r.External);
      Put32(out, r.Offset);
      out += r.Name;
    }
    const auto size = static_cast<std::uint32_t>(out.size() - directory);
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put16(out, static_cast<std::uint16_t>(records_.size()));
    Put16(out, static_cast<std::uint16_t>(records_.size()));
    Put32(out, size);
    Put32(out, directory);
    Put16(out, 0);
    return out;
  }

 private:
  struct TRecord {
    std::string Name;
    std::uint16_t Flags = 0, Method = 0;
    std::uint32_t Crc = 0, Compressed = 0, Uncompressed = 0, External = 0, Offset = 0;
    std::uint8_t MadeBy = 0;
  };
  static void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  }
  static void Put32(std::string& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
  }

  std::string bytes_;
  std::vector<TRecord> records_;
};

}  // namespace drovane::testing_support
