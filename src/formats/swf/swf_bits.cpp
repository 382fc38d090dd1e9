#include "formats/swf/swf_bits.h"

#include <algorithm>
#include <stdexcept>

namespace drovane {

int SwfSignedBits(std::int64_t value) {
  std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  int bits = 1;  // the sign bit
  while (magnitude != 0) ++bits, magnitude >>= 1;
  return bits;
}

TSwfByteWriter& TSwfByteWriter::U8(std::uint32_t value) {
  data_ += static_cast<char>(value & 0xFF);
  return *this;
}

TSwfByteWriter& TSwfByteWriter::U16(std::uint32_t value) { return U8(value).U8(value >> 8); }

TSwfByteWriter& TSwfByteWriter::U32(std::uint32_t value) { return U16(value).U16(value >> 16); }

TSwfByteWriter& TSwfByteWriter::S16(std::int32_t value) { return U16(static_cast<std::uint32_t>(value)); }

TSwfByteWriter& TSwfByteWriter::Str(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    throw std::invalid_argument("SWF string holds a NUL character");
  data_ += text;
  data_ += '\0';
  return *this;
}

TSwfByteWriter& TSwfByteWriter::Bytes(std::string_view bytes) {
  data_ += bytes;
  return *this;
}

TSwfByteWriter& TSwfByteWriter::Rgb(TSwfColor color) { return U8(color.R).U8(color.G).U8(color.B); }

TSwfByteWriter& TSwfByteWriter::Rgba(TSwfColor color) { return Rgb(color).U8(color.A); }

TSwfBitWriter& TSwfBitWriter::UB(int bits, std::uint64_t value) {
  for (int i = bits - 1; i >= 0; --i) {
    current_ = static_cast<std::uint8_t>((current_ << 1) | ((value >> i) & 1));
    if (++used_ == 8) {
      data_ += static_cast<char>(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  return *this;
}

TSwfBitWriter& TSwfBitWriter::SB(int bits, std::int64_t value) {
  if (SwfSignedBits(value) > bits) throw std::invalid_argument("SWF bit field too narrow for its value");
  return UB(bits, static_cast<std::uint64_t>(value));
}

std::string TSwfBitWriter::Finish() {
  if (used_ > 0) {
    data_ += static_cast<char>(current_ << (8 - used_));
    current_ = 0;
    used_ = 0;
  }
  return std::move(data_);
}

std::uint8_t TSwfByteReader::U8() { return static_cast<std::uint8_t>(Take(1)[0]); }

std::uint16_t TSwfByteReader::U16() {
  std::string_view b = Take(2);
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8);
}

std::uint32_t TSwfByteReader::U32() {
  std::uint32_t low = U16();
  return low | static_cast<std::uint32_t>(U16()) << 16;
}

std::string_view TSwfByteReader::Take(std::size_t count) {
  if (count > Remaining()) throw ESwfError("SWF data ends inside a field or tag");
  std::string_view part = data_.substr(pos_, count);
  pos_ += count;
  return part;
}

std::string TSwfByteReader::Str() {
  std::size_t end = data_.find('\0', pos_);
  if (end == std::string_view::npos) throw ESwfError("SWF string without its closing NUL");
  std::string text(data_.substr(pos_, end - pos_));
  pos_ = end + 1;
  return text;
}

std::uint32_t TSwfBitReader::UB(int bits) {
  std::uint32_t value = 0;
  for (int i = 0; i < bits; ++i) {
    if (left_ == 0) {
      current_ = bytes_.U8();
      left_ = 8;
    }
    --left_;
    value = (value << 1) | ((current_ >> left_) & 1u);
  }
  return value;
}

std::int32_t TSwfBitReader::SB(int bits) {
  if (bits == 0) return 0;
  std::uint32_t raw = UB(bits);
  if (bits < 32 && (raw & (1u << (bits - 1))) != 0) raw |= ~((1u << bits) - 1);
  return static_cast<std::int32_t>(raw);
}

std::string EncodeSwfRect(const TSwfRect& rect) {
  int bits = std::max({SwfSignedBits(rect.XMin), SwfSignedBits(rect.XMax), SwfSignedBits(rect.YMin),
                       SwfSignedBits(rect.YMax)});
  if (bits > 31) throw std::invalid_argument("SWF rectangle coordinate out of range");
  TSwfBitWriter w;
  w.UB(5, static_cast<std::uint64_t>(bits));
  w.SB(bits, rect.XMin).SB(bits, rect.XMax).SB(bits, rect.YMin).SB(bits, rect.YMax);
  return w.Finish();
}

TSwfRect DecodeSwfRect(TSwfByteReader& reader) {
  TSwfBitReader bits(reader);
  int n = static_cast<int>(bits.UB(5));
  TSwfRect rect;
  rect.XMin = bits.SB(n);
  rect.XMax = bits.SB(n);
  rect.YMin = bits.SB(n);
  rect.YMax = bits.SB(n);
  return rect;
}

}  // namespace drovane
