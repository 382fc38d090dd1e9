// Little-endian bytes and the MSB-first bit fields of the SWF format, both
// ways, for the SWF readers and writers of the player of Flash course discs.
// Readers check every length against what is left and throw ESwfError, so a
// damaged movie never makes them read past their data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/swf/swf_file.h"

namespace drovane {

// Bits needed to hold a value as a signed (two's complement) field; at least 1.
int SwfSignedBits(std::int64_t value);

class TSwfByteWriter {
 public:
  TSwfByteWriter& U8(std::uint32_t value);
  TSwfByteWriter& U16(std::uint32_t value);
  TSwfByteWriter& U32(std::uint32_t value);
  TSwfByteWriter& S16(std::int32_t value);
  // A NUL-terminated string; a NUL inside the text is refused (std::invalid_argument).
  TSwfByteWriter& Str(std::string_view text);
  TSwfByteWriter& Bytes(std::string_view bytes);
  TSwfByteWriter& Rgb(TSwfColor color);
  TSwfByteWriter& Rgba(TSwfColor color);
  const std::string& Data() const { return data_; }
  std::size_t Size() const { return data_.size(); }

 private:
  std::string data_;
};

// Bit fields, most significant bit first; Finish pads the last byte with zeros.
class TSwfBitWriter {
 public:
  TSwfBitWriter& UB(int bits, std::uint64_t value);
  TSwfBitWriter& SB(int bits, std::int64_t value);
  std::string Finish();

 private:
  std::string data_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

class TSwfByteReader {
 public:
  explicit TSwfByteReader(std::string_view data) : data_(data) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::string_view Take(std::size_t count);
  // A NUL-terminated string; the NUL is consumed, not returned.
  std::string Str();
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return data_.size() - pos_; }
  std::string_view Rest() const { return data_.substr(pos_); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Reads bit fields from a byte reader, starting at its position; the reader
// moves on by whole bytes, so the next byte read is aligned again.
class TSwfBitReader {
 public:
  explicit TSwfBitReader(TSwfByteReader& bytes) : bytes_(bytes) {}
  std::uint32_t UB(int bits);
  std::int32_t SB(int bits);

 private:
  TSwfByteReader& bytes_;
  std::uint8_t current_ = 0;
  int left_ = 0;
};

// The RECT record: five bits of field size, then Xmin, Xmax, Ymin, Ymax.
std::string EncodeSwfRect(const TSwfRect& rect);
TSwfRect DecodeSwfRect(TSwfByteReader& reader);

}  // namespace drovane
