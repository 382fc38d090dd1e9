// A second, deliberately separate reading of SWF files for the tests: it
// shares no code with the library, so that the library's writer is checked
// against an independent reader and not against itself.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace drovane::testing_support {

struct TProbeTag {
  int Code = 0;
  bool LongHeader = false;
  std::string Body;
};

struct TProbeMovie {
  std::string Signature;
  int Version = 0;
  std::uint32_t DeclaredLength = 0;
  std::size_t BodyLength = 0;  // after inflating
  int XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  int FrameRate = 0;  // 8.8 fixed point
  int FrameCount = 0;
  std::vector<TProbeTag> Tags;  // up to and with End

  double WidthPixels() const { return (XMax - XMin) / 20.0; }
  double HeightPixels() const { return (YMax - YMin) / 20.0; }
};

// Bits, most significant first, from a byte string.
class TProbeBits {
 public:
  explicit TProbeBits(std::string_view data, std::size_t byte = 0) : data_(data), bit_(byte * 8) {}
  unsigned Unsigned(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      if (bit_ / 8 >= data_.size()) throw std::runtime_error("probe: bits past the end");
      v = (v << 1) | ((static_cast<unsigned char>(data_[bit_ / 8]) >> (7 - bit_ % 8)) & 1u);
    }
    return v;
  }
  int Signed(int n) {
    if (n == 0) return 0;
    unsigned v = Unsigned(n);
    return (v & (1u << (n - 1))) ? static_cast<int>(v) - (1 << n) : static_cast<int>(v);
  }
  std::size_t NextByte() const { return (bit_ + 7) / 8; }

 private:
  std::string_view data_;
  std::size_t bit_;
};

inline unsigned ProbeU16(std::string_view d, std::size_t at) {
  return static_cast<unsigned char>(d.at(at)) | static_cast<unsigned char>(d.at(at + 1)) << 8;
}

inline std::uint32_t ProbeU32(std::string_view d, std::size_t at) {
  return ProbeU16(d, at) | static_cast<std::uint32_t>(ProbeU16(d, at + 2)) << 16;
}

// Tags of a stream up to and with End.
inline std::vector<TProbeTag> ProbeTags(std::string_view d, std::size_t at) {
  std::vector<TProbeTag> tags;
  while (at + 2 <= d.size()) {
    unsigned head = ProbeU16(d, at);
    TProbeTag tag;
    tag.Code = static_cast<int>(head >> 6);
    std::size_t length = head & 0x3F;
    at += 2;
    if (length == 0x3F) {
      length = ProbeU32(d, at);
      at += 4;
      tag.LongHeader = true;
    }
    if (at + length > d.size()) throw std::runtime_error("probe: tag past the end");
    tag.Body = std::string(d.substr(at, length));
    at += length;
    tags.push_back(tag);
    if (tag.Code == 0) break;
  }
  return tags;
}

inline TProbeMovie ProbeMovie(std::string_view file) {
  TProbeMovie m;
  m.Signature = std::string(file.substr(0, 3));
  m.Version = static_cast<unsigned char>(file.at(3));
  m.DeclaredLength = ProbeU32(file, 4);
  std::string body;
  if (m.Signature == "CWS") {
    body.resize(m.DeclaredLength - 8);
    uLongf size = static_cast<uLongf>(body.size());
    if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size,
                   reinterpret_cast<const Bytef*>(file.data() + 8),
                   static_cast<uLong>(file.size() - 8)) != Z_OK)
      throw std::runtime_error("probe: zlib failed");
    body.resize(size);
  } else {
    body = std::string(file.substr(8));
  }
  m.BodyLength = body.size();
  TProbeBits bits(body);
  int n = static_cast<int>(bits.Unsigned(5));
  m.XMin = bits.Signed(n);
  m.XMax = bits.Signed(n);
  m.YMin = bits.Signed(n);
  m.YMax = bits.Signed(n);
  std::size_t at = bits.NextByte();
  m.FrameRate = static_cast<int>(ProbeU16(body, at));
  m.FrameCount = static_cast<int>(ProbeU16(body, at + 2));
  m.Tags = ProbeTags(body, at + 4);
  return m;
}

inline std::vector<int> ProbeTagCodes(const std::vector<TProbeTag>& tags) {
  std::vector<int> codes;
  for (const TProbeTag& t : tags) codes.push_back(t.Code);
  return codes;
}

}  // namespace drovane::testing_support
