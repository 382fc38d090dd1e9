// SWF movie files, for the player of Flash course discs and the size of a
// report's movie pictures: header, tag list, reading and writing, and the one
// rewrite the player needs (adding its own actions to frame 1 of a course
// movie).
//
// A file is "FWS" (uncompressed) or "CWS" (zlib after the first 8 bytes),
// then the version byte and the declared file length, then the frame size
// (RECT), frame rate (8.8 fixed point), frame count and the tags. As the
// Flash runtime does, a reader sees no more of the body than the declared
// length allows; a declared length longer than the data is tolerated.
//
// Every reader here stands hostile input: short data, tags that run past the
// end, lengths below the header size and zlib bombs end in ESwfError, never
// in a read out of bounds or an allocation beyond kSwfMaxBodyBytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace drovane {

// A movie that cannot be read or rewritten; the message says why.
class ESwfError : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// The most a movie body may take once inflated.
inline constexpr std::size_t kSwfMaxBodyBytes = 64u * 1024u * 1024u;

enum class TSwfCompression { None, Zlib };

// A rectangle in twips (1/20 pixel).
struct TSwfRect {
  std::int32_t XMin = 0;
  std::int32_t XMax = 0;
  std::int32_t YMin = 0;
  std::int32_t YMax = 0;

  static TSwfRect Pixels(int width, int height) { return {0, width * 20, 0, height * 20}; }
  friend bool operator==(const TSwfRect&, const TSwfRect&) = default;
};

struct TSwfColor {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 255;

  // 0xRRGGBB, opaque.
  static constexpr TSwfColor Rgb(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 255};
  }
  friend bool operator==(const TSwfColor&, const TSwfColor&) = default;
};

// Tag codes of the published format that this library writes or looks at.
namespace swftag {
inline constexpr std::uint16_t kEnd = 0;
inline constexpr std::uint16_t kShowFrame = 1;
inline constexpr std::uint16_t kDefineShape = 2;
inline constexpr std::uint16_t kDefineButton = 7;
inline constexpr std::uint16_t kSetBackgroundColor = 9;
inline constexpr std::uint16_t kDoAction = 12;
inline constexpr std::uint16_t kPlaceObject2 = 26;
inline constexpr std::uint16_t kRemoveObject2 = 28;
inline constexpr std::uint16_t kDefineShape3 = 32;
inline constexpr std::uint16_t kDefineButton2 = 34;
inline constexpr std::uint16_t kDefineEditText = 37;
inline constexpr std::uint16_t kDefineSprite = 39;
inline constexpr std::uint16_t kFrameLabel = 43;
inline constexpr std::uint16_t kDefineFont2 = 48;
inline constexpr std::uint16_t kDoInitAction = 59;
inline constexpr std::uint16_t kFileAttributes = 69;
inline constexpr std::uint16_t kPlaceObject3 = 70;
inline constexpr std::uint16_t kMetadata = 77;
}  // namespace swftag

// FileAttributes flag of movies whose code is ActionScript 3 (AVM2); the
// runtime ignores DoAction tags in such movies.
inline constexpr std::uint32_t kSwfAttributeActionScript3 = 0x08;

struct TSwfTag {
  std::uint16_t Code = 0;
  std::string Body;
  // Written with the long (6-byte) header even when the body is short, as
  // some tools do; kept on rewrite.
  bool LongHeader = false;
};

struct TSwfHeader {
  TSwfCompression Compression = TSwfCompression::None;
  std::uint8_t Version = 8;
  std::uint32_t FileLength = 0;  // as declared in the file; the writer computes its own
  TSwfRect FrameSize;
  std::uint16_t FrameRate = 12 << 8;  // 8.8 fixed point
  std::uint16_t FrameCount = 1;

  double FramesPerSecond() const { return FrameRate / 256.0; }
};

// What the player asks of a movie before handing it to the runtime.
struct TSwfInfo {
  TSwfHeader Header;
  bool HasFileAttributes = false;  // a FileAttributes tag comes first
  std::uint32_t FileAttributes = 0;

  bool IsActionScript3() const { return (FileAttributes & kSwfAttributeActionScript3) != 0; }
};

// A whole movie. Tags lists every tag before End; End itself is not listed
// (the writer adds it), nor is anything after it.
struct TSwfMovie {
  TSwfHeader Header;
  std::vector<TSwfTag> Tags;
};

// Reads header and tags. A tag that runs past the end of the body throws.
TSwfMovie ReadSwf(std::string_view file);

// Header and the FileAttributes flags; inflates only the first bytes.
TSwfInfo ReadSwfInfo(std::string_view file);

// Pulls up to n bytes of a movie into buf; returns how many (0 at the end).
using TSwfByteSource = std::function<std::size_t(std::uint8_t* buf, std::size_t n)>;

enum class TSwfFrameRead {
  Rect,       // the rectangle was read
  NotAMovie,  // fewer than 4 bytes, or a signature other than "FWS" and "CWS"
  Damaged,    // a movie whose header or rectangle cannot be read
};

// The frame rectangle of a movie read from its first bytes, taking from the
// source no more than the rectangle needs (a "CWS" stream is inflated only
// that far, so a large or damaged body costs nothing). The declared length
// is not looked at: a picture's size is measured as the file has it.
TSwfFrameRead ReadSwfFrameRect(const TSwfByteSource& source, TSwfRect& rect);

// The tag stream of a body (or of a sprite): every tag up to End or to the
// end of the data, End not included.
std::vector<TSwfTag> ReadSwfTags(std::string_view stream);

// One tag with its header: short when the body has fewer than 63 bytes and
// LongHeader is false, long otherwise.
std::string EncodeSwfTag(const TSwfTag& tag);

// The movie as a file, compressed as Header.Compression says, with the file
// length of what is written; the frame count is written as given. CWS needs
// version 6 or later (std::invalid_argument otherwise).
std::string WriteSwf(const TSwfMovie& movie);

// Adds a DoAction tag (long header) holding do_action_body, which is written
// unchanged (action records and the closing 0 byte), to frame 1 of a movie:
// before the first DoAction of frame 1, so that it runs before the movie's
// own frame-1 code, or before the frame's ShowFrame when frame 1 has no
// code. The result is uncompressed ("FWS") with its file length updated;
// version, frame size, rate, count and every other tag stay as they were
// (tags after the insertion point are copied unread).
std::string InsertFrame1Actions(std::string_view file, std::string_view do_action_body);

}  // namespace drovane
