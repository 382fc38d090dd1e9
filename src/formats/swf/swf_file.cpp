#include "formats/swf/swf_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "formats/swf/swf_bits.h"

namespace drovane {
namespace {

constexpr std::size_t kHeaderBytes = 8;
// Enough of a body for the frame header (at most 21 bytes) and a first
// FileAttributes tag (at most 10).
constexpr std::size_t kInfoBytes = 64;
constexpr std::uint32_t kShortLengthMark = 0x3F;

struct TFileHead {
  TSwfCompression Compression = TSwfCompression::None;
  std::uint8_t Version = 0;
  std::uint32_t FileLength = 0;
};

TFileHead ReadFileHead(std::string_view file) {
  if (file.size() < kHeaderBytes) throw ESwfError("SWF file shorter than its 8-byte header");
  TFileHead head;
  std::string_view signature = file.substr(0, 3);
  if (signature == "FWS")
    head.Compression = TSwfCompression::None;
  else if (signature == "CWS")
    head.Compression = TSwfCompression::Zlib;
  else if (signature == "ZWS")
    throw ESwfError("LZMA-compressed SWF files (ZWS) are not supported");
  else
    throw ESwfError("not a SWF file (no FWS or CWS signature)");
  TSwfByteReader reader(file.substr(3, 5));
  head.Version = reader.U8();
  head.FileLength = reader.U32();
  if (head.FileLength < kHeaderBytes) throw ESwfError("SWF declared file length is below the header size");
  return head;
}

// Inflates at most max_out bytes. A damaged or cut stream keeps what came
// out before the fault, as the runtime does.
std::string Inflate(std::string_view in, std::size_t max_out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ESwfError("zlib could not start");
  std::string out;
  constexpr std::size_t kChunk = 64 * 1024;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
  int rc = Z_OK;
  while (out.size() < max_out && rc == Z_OK) {
    std::size_t have = out.size();
    std::size_t room = std::min(kChunk, max_out - have);
    out.resize(have + room);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(have + room - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // the stream is cut short
  }
  inflateEnd(&zs);
  return out;
}

// The body (what follows the 8-byte header) as the runtime sees it: at most
// the declared length, and at most `limit` bytes.
std::string ReadBody(std::string_view file, const TFileHead& head, std::size_t limit) {
  std::size_t declared = head.FileLength - kHeaderBytes;
  if (head.Compression == TSwfCompression::Zlib) {
    if (declared > kSwfMaxBodyBytes)
      throw ESwfError("SWF declared length is above the " + std::to_string(kSwfMaxBodyBytes >> 20) +
                      " MB limit");
    return Inflate(file.substr(kHeaderBytes), std::min(declared, limit));
  }
  std::string_view rest = file.substr(kHeaderBytes);
  return std::string(rest.substr(0, std::min({declared, limit, rest.size()})));
}

TSwfHeader ReadFrameHeader(TSwfByteReader& reader, const TFileHead& head) {
  TSwfHeader header;
  header.Compression = head.Compression;
  header.Version = head.Version;
  header.FileLength = head.FileLength;
  header.FrameSize = DecodeSwfRect(reader);
  header.FrameRate = reader.U16();
  header.FrameCount = reader.U16();
  return header;
}

// Where one tag lies in a stream.
struct TTagSpan {
  std::uint16_t Code = 0;
  bool LongHeader = false;
  std::size_t BodyStart = 0;
  std::size_t End = 0;
};

TTagSpan NextTag(std::string_view stream, std::size_t pos) {
  TSwfByteReader reader(stream.substr(pos));
  std::uint16_t code_and_length = reader.U16();
  TTagSpan span;
  span.Code = static_cast<std::uint16_t>(code_and_length >> 6);
  std::uint32_t length = code_and_length & kShortLengthMark;
  if (length == kShortLengthMark) {
    length = reader.U32();
    span.LongHeader = true;
  }
  if (length > reader.Remaining())
    throw ESwfError("SWF tag " + std::to_string(span.Code) + " at byte " + std::to_string(pos) +
                    " runs past the end of the movie");
  span.BodyStart = pos + reader.Position();
  span.End = span.BodyStart + length;
  return span;
}

void AppendFileHead(std::string& out, TSwfCompression compression, std::uint8_t version, std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) throw ESwfError("SWF movie too large to write");
  out += compression == TSwfCompression::Zlib ? "CWS" : "FWS";
  TSwfByteWriter w;
  w.U8(version).U32(static_cast<std::uint32_t>(length));
  out += w.Data();
}

std::string Deflate(std::string_view in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw ESwfError("zlib could not compress the movie");
  out.resize(size);
  return out;
}

std::size_t ReadFully(const TSwfByteSource& source, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t k = source(buf + got, n - got);
    if (k == 0) break;
    got += k;
  }
  return got;
}

// The largest RECT record: 5 bits of field width and four fields of 31 bits.
constexpr std::size_t kMaxRectBytes = 17;

// Bytes that the frame rectangle takes, from its first byte (5 bits of field width).
std::size_t RectBytes(std::uint8_t first) {
  const unsigned nbits = first >> 3;
  return (5 + 4 * nbits + 7) / 8;
}

// The rectangle from the start of a zlib stream, inflating no more than it needs.
bool InflateRect(const TSwfByteSource& source, std::array<std::uint8_t, kMaxRectBytes>& rect) {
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

}  // namespace

std::vector<TSwfTag> ReadSwfTags(std::string_view stream) {
  std::vector<TSwfTag> tags;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    TTagSpan span = NextTag(stream, pos);
    if (span.Code == swftag::kEnd) break;
    tags.push_back(
        {span.Code, std::string(stream.substr(span.BodyStart, span.End - span.BodyStart)), span.LongHeader});
    pos = span.End;
  }
  return tags;
}

std::string EncodeSwfTag(const TSwfTag& tag) {
  if (tag.Code > 0x3FF) throw std::invalid_argument("SWF tag code above 1023");
  if (tag.Body.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("SWF tag body too large");
  TSwfByteWriter w;
  std::uint32_t code = static_cast<std::uint32_t>(tag.Code) << 6;
  if (!tag.LongHeader && tag.Body.size() < kShortLengthMark)
    w.U16(code | static_cast<std::uint32_t>(tag.Body.size()));
  else
    w.U16(code | kShortLengthMark).U32(static_cast<std::uint32_t>(tag.Body.size()));
  w.Bytes(tag.Body);
  return w.Data();
}

TSwfMovie ReadSwf(std::string_view file) {
  TFileHead head = ReadFileHead(file);
  std::string body = ReadBody(file, head, kSwfMaxBodyBytes);
  TSwfByteReader reader(body);
  TSwfMovie movie;
  movie.Header = ReadFrameHeader(reader, head);
  movie.Tags = ReadSwfTags(reader.Rest());
  return movie;
}

TSwfInfo ReadSwfInfo(std::string_view file) {
  TFileHead head = ReadFileHead(file);
  std::string body = ReadBody(file, head, kInfoBytes);
  TSwfByteReader reader(body);
  TSwfInfo info;
  info.Header = ReadFrameHeader(reader, head);
  if (reader.Remaining() >= 2) {
    std::uint16_t code_and_length = reader.U16();
    std::uint32_t length = code_and_length & kShortLengthMark;
    if (length == kShortLengthMark && reader.Remaining() >= 4) length = reader.U32();
    if ((code_and_length >> 6) == swftag::kFileAttributes && length >= 4 && reader.Remaining() >= 4) {
      info.HasFileAttributes = true;
      info.FileAttributes = reader.U32();
    }
  }
  return info;
}

std::string WriteSwf(const TSwfMovie& movie) {
  const TSwfHeader& h = movie.Header;
  if (h.Compression == TSwfCompression::Zlib && h.Version < 6)
    throw std::invalid_argument("compressed SWF files need version 6 or later");
  std::string body = EncodeSwfRect(h.FrameSize);
  TSwfByteWriter counts;
  counts.U16(h.FrameRate).U16(h.FrameCount);
  body += counts.Data();
  for (const TSwfTag& tag : movie.Tags) body += EncodeSwfTag(tag);
  body += EncodeSwfTag({swftag::kEnd, {}, false});
  std::string out;
  AppendFileHead(out, h.Compression, h.Version, kHeaderBytes + body.size());
  out += h.Compression == TSwfCompression::Zlib ? Deflate(body) : body;
  return out;
}

std::string InsertFrame1Actions(std::string_view file, std::string_view do_action_body) {
  TFileHead head = ReadFileHead(file);
  std::string body = ReadBody(file, head, kSwfMaxBodyBytes);
  TSwfByteReader reader(body);
  ReadFrameHeader(reader, head);
  std::size_t pos = reader.Position();
  while (pos < body.size()) {
    TTagSpan span = NextTag(body, pos);
    if (span.Code == swftag::kDoAction || span.Code == swftag::kShowFrame || span.Code == swftag::kEnd) break;
    pos = span.End;
  }
  std::string tag = EncodeSwfTag({swftag::kDoAction, std::string(do_action_body), true});
  std::string out;
  AppendFileHead(out, TSwfCompression::None, head.Version, kHeaderBytes + body.size() + tag.size());
  out.append(body, 0, pos);
  out += tag;
  out.append(body, pos, std::string::npos);
  return out;
}

TSwfFrameRead ReadSwfFrameRect(const TSwfByteSource& source, TSwfRect& rect) {
  std::array<std::uint8_t, kHeaderBytes> header{};
  const std::size_t got = ReadFully(source, header.data(), header.size());
  const bool fws = header[0] == 'F', cws = header[0] == 'C';
  if (got < 4 || !(fws || cws) || header[1] != 'W' || header[2] != 'S') return TSwfFrameRead::NotAMovie;
  if (got < header.size()) return TSwfFrameRead::Damaged;
  std::array<std::uint8_t, kMaxRectBytes> bytes{};
  if (cws) {
    if (!InflateRect(source, bytes)) return TSwfFrameRead::Damaged;
  } else {
    if (ReadFully(source, bytes.data(), 1) != 1) return TSwfFrameRead::Damaged;
    const std::size_t need = RectBytes(bytes[0]);
    if (ReadFully(source, bytes.data() + 1, need - 1) != need - 1) return TSwfFrameRead::Damaged;
  }
  TSwfByteReader reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), RectBytes(bytes[0])));
  rect = DecodeSwfRect(reader);
  return TSwfFrameRead::Rect;
}

}  // namespace drovane
