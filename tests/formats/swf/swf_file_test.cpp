#include "formats/swf/swf_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "formats/swf/swf_builder.h"
#include "support/temp_dir.h"
#include "swf_probe.h"

namespace drovane {
namespace {

using testing_support::ProbeMovie;
using testing_support::ProbeTagCodes;
using testing_support::ReadFile;

const std::string kFixtures = std::string(DROVANE_FIXTURES) + "/swf/";
const std::string kActions = std::string(
    "\x96\x06\x00\x00"
    "abc\x00\x26\x00",
    9);  // push "abc"; trace; end

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string FwsFile(std::string_view body) {
  std::string file = "FWS";
  file += '\x08';
  std::uint32_t length = static_cast<std::uint32_t>(8 + body.size());
  for (int i = 0; i < 4; ++i) file += static_cast<char>((length >> (8 * i)) & 0xFF);
  return file + std::string(body);
}

// Frame header of a 550 x 400 stage at 12 fps, one frame.
const std::string kFrameHeader =
    Bytes({0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x0C, 0x01, 0x00});

std::string Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// A zlib stream of `megabytes` MB of zero bytes, made without holding them.
std::string ZeroBomb(int megabytes) {
  z_stream zs{};
  deflateInit(&zs, Z_BEST_COMPRESSION);
  std::string zeros(1 << 20, '\0'), out;
  char buffer[1 << 16];
  for (int i = 0; i < megabytes; ++i) {
    zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(zeros.size());
    int flush = i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer);
      zs.avail_out = sizeof buffer;
      deflate(&zs, flush);
      out.append(buffer, sizeof buffer - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

std::string CwsFile(std::uint32_t declared, std::string_view zlib_stream) {
  std::string file = "CWS";
  file += '\x08';
  for (int i = 0; i < 4; ++i) file += static_cast<char>((declared >> (8 * i)) & 0xFF);
  return file + std::string(zlib_stream);
}

TSwfMovieBuilder SampleBuilder() {
  TSwfMovieBuilder b(8, 550, 400, 24);
  b.SetBackgroundColor(TSwfColor::Rgb(0x336699));
  b.Place(b.DefineRectangle({100, 50, TSwfColor::Rgb(0xFF0000), 0, {}, 0}), 1, "box");
  TActions code;
  code.Push("x", 1).SetVariable();
  b.DoAction(code);
  b.ShowFrame();
  b.ShowFrame();
  return b;
}

TEST(SwfFileTest, WrittenMoviesReadBackIndependently) {
  for (TSwfCompression compression : {TSwfCompression::None, TSwfCompression::Zlib}) {
    std::string file = SampleBuilder().Write(compression);
    auto probe = ProbeMovie(file);
    EXPECT_EQ(probe.Signature, compression == TSwfCompression::Zlib ? "CWS" : "FWS");
    EXPECT_EQ(probe.Version, 8);
    EXPECT_EQ(probe.DeclaredLength, 8 + probe.BodyLength);
    if (compression == TSwfCompression::None) {
      EXPECT_EQ(probe.DeclaredLength, file.size());
    }
    EXPECT_EQ(probe.WidthPixels(), 550);
    EXPECT_EQ(probe.HeightPixels(), 400);
    EXPECT_EQ(probe.FrameRate, 24 * 256);
    EXPECT_EQ(probe.FrameCount, 2);
    // FileAttributes, SetBackgroundColor, DefineFont2 is not needed here: shape, place, code, two frames,
    // End.
    EXPECT_EQ(ProbeTagCodes(probe.Tags), (std::vector<int>{69, 9, 2, 26, 12, 1, 1, 0}));
    EXPECT_EQ(probe.Tags[1].Body, Bytes({0x33, 0x66, 0x99}));
  }
}

TEST(SwfFileTest, RectangleBitsMatchTheFormat) {
  // 550 x 400 pixels: 15-bit fields, as every authoring tool writes this stage.
  TSwfMovie movie;
  movie.Header.FrameSize = TSwfRect::Pixels(550, 400);
  std::string file = WriteSwf(movie);
  EXPECT_EQ(file.substr(8, 9), kFrameHeader.substr(0, 9));
  // Negative coordinates need the sign bit: -1 to 1 pixel takes 6-bit fields.
  movie.Header.FrameSize = {-20, 20, -20, 20};
  EXPECT_EQ(WriteSwf(movie).substr(8, 4), Bytes({0x35, 0x8A, 0x58, 0xA0}));
  auto probe = ProbeMovie(WriteSwf(movie));
  EXPECT_EQ(probe.XMin, -20);
  EXPECT_EQ(probe.YMax, 20);
}

TEST(SwfFileTest, ReadWriteRoundTripKeepsTagsAndHeaderForm) {
  TSwfMovie movie = SampleBuilder().Movie(TSwfCompression::Zlib);
  movie.Tags.insert(movie.Tags.begin() + 1, TSwfTag{swftag::kMetadata, "m", true});
  TSwfMovie back = ReadSwf(WriteSwf(movie));
  EXPECT_EQ(back.Header.Compression, TSwfCompression::Zlib);
  EXPECT_EQ(back.Header.FrameSize, movie.Header.FrameSize);
  EXPECT_EQ(back.Header.FrameCount, 2);
  ASSERT_EQ(back.Tags.size(), movie.Tags.size());
  for (std::size_t i = 0; i < movie.Tags.size(); ++i) {
    EXPECT_EQ(back.Tags[i].Code, movie.Tags[i].Code) << i;
    EXPECT_EQ(back.Tags[i].Body, movie.Tags[i].Body) << i;
    EXPECT_EQ(back.Tags[i].LongHeader, movie.Tags[i].LongHeader) << i;
  }
}

TEST(SwfFileTest, TagHeadersAreShortBelow63BytesUnlessAskedLong) {
  EXPECT_EQ(EncodeSwfTag({12, std::string(62, 'x'), false}).size(), 2u + 62);
  EXPECT_EQ(EncodeSwfTag({12, std::string(63, 'x'), false}).size(), 6u + 63);
  EXPECT_EQ(EncodeSwfTag({12, "x", true}), Bytes({0x3F, 0x03, 0x01, 0x00, 0x00, 0x00, 'x'}));
  EXPECT_EQ(EncodeSwfTag({1, "", false}), Bytes({0x40, 0x00}));
}

TEST(SwfFileTest, HostileInputsGiveSwfErrors) {
  const std::string body_with_show_frame = kFrameHeader + Bytes({0x40, 0x00, 0x00, 0x00});
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header cut", "FWS\x08\x10"},
      {"no signature", "XYZ" + FwsFile(kFrameHeader).substr(3)},
      {"lzma", "ZWS" + FwsFile(kFrameHeader).substr(3)},
      {"declared length zero", "FWS" + Bytes({8, 0, 0, 0, 0}) + body_with_show_frame},
      {"frame size cut", FwsFile(Bytes({0xF8, 0xFF}))},
      {"tag body cut",
       FwsFile(kFrameHeader + Bytes({0x0A, 0x03, 1, 2, 3}))},  // DoAction of 10 bytes, 3 there
      {"long length past the end", FwsFile(kFrameHeader + Bytes({0x3F, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0}))},
      {"tag header cut", FwsFile(kFrameHeader + Bytes({0x3F}))},
      {"compressed length above the limit", CwsFile(0xFFFFFFFF, Deflate(body_with_show_frame))},
      {"not zlib", CwsFile(100, "this is not a zlib stream")},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ReadSwf(c.file), ESwfError) << c.name;
    EXPECT_THROW(InsertFrame1Actions(c.file, kActions), ESwfError) << c.name;
  }
  EXPECT_THROW(ReadSwfInfo(""), ESwfError);
  EXPECT_THROW(ReadSwfInfo(FwsFile(Bytes({0xF8}))), ESwfError);
}

TEST(SwfFileTest, ZlibBombIsInflatedOnlyAsFarAsTheDeclaredLength) {
  std::string bomb = ZeroBomb(80);
  ASSERT_LT(bomb.size(), 200'000u);
  // Declared 1 KB: only 1 KB is inflated (zero bytes read as a header and End).
  std::string small = CwsFile(8 + 1024, bomb);
  EXPECT_TRUE(ReadSwf(small).Tags.empty());
  std::string rewritten = InsertFrame1Actions(small, kActions);
  EXPECT_EQ(rewritten.size(), 8u + 1024 + 6 + kActions.size());
  // Declared 80 MB: refused before inflating.
  EXPECT_THROW(ReadSwf(CwsFile(8 + (80u << 20), bomb)), ESwfError);
}

TEST(SwfFileTest, CutZlibStreamKeepsWhatCameOut) {
  TSwfMovieBuilder b = SampleBuilder();
  for (int i = 0; i < 200; ++i)
    b.AddTag({swftag::kMetadata, std::string(100, static_cast<char>('a' + i % 26)), false});
  std::string file = b.Write(TSwfCompression::Zlib);
  std::string cut = file.substr(0, file.size() * 2 / 3);
  EXPECT_THROW(ReadSwf(cut), ESwfError);  // a later tag is cut
  std::string rewritten = InsertFrame1Actions(cut, kActions);
  EXPECT_NE(rewritten.find(kActions), std::string::npos);
}

// Where the host's code goes: before frame 1's own code, else before its ShowFrame.
TEST(SwfFileTest, InsertedActionsComeFirstAmongFrameOneCode) {
  TSwfMovieBuilder with_code = SampleBuilder();
  auto codes = ProbeTagCodes(ProbeMovie(InsertFrame1Actions(with_code.Write(), kActions)).Tags);
  EXPECT_EQ(codes, (std::vector<int>{69, 9, 2, 26, 12, 12, 1, 1, 0}));
  auto tags = ProbeMovie(InsertFrame1Actions(with_code.Write(), kActions)).Tags;
  EXPECT_EQ(tags[4].Body, kActions);
  EXPECT_TRUE(tags[4].LongHeader);

  TSwfMovieBuilder no_code(6, 100, 100, 12);
  no_code.Place(no_code.DefineEmptySprite(), 1, "API");
  no_code.ShowFrame();
  codes = ProbeTagCodes(ProbeMovie(InsertFrame1Actions(no_code.Write(TSwfCompression::Zlib), kActions)).Tags);
  EXPECT_EQ(codes, (std::vector<int>{39, 26, 12, 1, 0}));

  TSwfMovieBuilder no_frame(8, 100, 100, 12);  // nothing but FileAttributes and End
  codes = ProbeTagCodes(ProbeMovie(InsertFrame1Actions(no_frame.Write(), kActions)).Tags);
  EXPECT_EQ(codes, (std::vector<int>{69, 12, 0}));
}

struct TFixture {
  std::string File, Signature, Vm;
  int Width = 0, Height = 0;
};

std::vector<TFixture> Fixtures() {
  std::ifstream index(kFixtures + "index.tsv");
  std::vector<TFixture> list;
  std::string line;
  std::getline(index, line);  // column names
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    TFixture f;
    std::string version, width, height;
    std::getline(fields, f.File, '\t');
    std::getline(fields, f.Signature, '\t');
    std::getline(fields, f.Vm, '\t');
    std::getline(fields, version, '\t');
    std::getline(fields, width, '\t');
    std::getline(fields, height, '\t');
    f.Width = std::stoi(width);
    f.Height = std::stoi(height);
    if (f.File.rfind("edge_", 0) != 0) list.push_back(f);
  }
  return list;
}

TEST(SwfFileTest, RealMoviesTakeTheHostCodeInFrameOne) {
  auto fixtures = Fixtures();
  ASSERT_GE(fixtures.size(), 20u);
  for (const TFixture& f : fixtures) {
    SCOPED_TRACE(f.File);
    std::string original = ReadFile(kFixtures + f.File);
    if (f.Signature == "ZWS") {
      EXPECT_THROW(InsertFrame1Actions(original, kActions), ESwfError);
      continue;
    }
    TSwfInfo before = ReadSwfInfo(original);
    EXPECT_EQ(before.IsActionScript3(), f.Vm == "AVM2");
    std::string rewritten = InsertFrame1Actions(original, kActions);
    auto probe = ProbeMovie(rewritten);
    auto source = ProbeMovie(original);
    EXPECT_EQ(probe.Signature, "FWS");
    EXPECT_EQ(probe.DeclaredLength, rewritten.size());
    EXPECT_EQ(probe.Version, source.Version);
    EXPECT_EQ(probe.FrameCount, source.FrameCount);
    EXPECT_EQ(std::lrint(probe.WidthPixels()), f.Width);
    EXPECT_EQ(std::lrint(probe.HeightPixels()), f.Height);
    EXPECT_EQ(ReadSwfInfo(rewritten).FileAttributes, before.FileAttributes);
    EXPECT_EQ(ReadSwfInfo(rewritten).Header.FrameSize, before.Header.FrameSize);
    // Exactly one tag more, in frame 1, and everything else unchanged and in order.
    ASSERT_EQ(probe.Tags.size(), source.Tags.size() + 1);
    std::size_t inserted = 0;
    while (probe.Tags[inserted].Body != kActions || probe.Tags[inserted].Code != 12) ++inserted;
    for (std::size_t i = 0; i < inserted; ++i)
      EXPECT_NE(probe.Tags[i].Code, 1) << "ShowFrame before the code";
    for (std::size_t i = 0, j = 0; i < source.Tags.size(); ++i, ++j) {
      if (j == inserted) ++j;
      EXPECT_EQ(probe.Tags[j].Code, source.Tags[i].Code);
      EXPECT_EQ(probe.Tags[j].Body, source.Tags[i].Body);
    }
  }
}

TEST(SwfFileTest, DeclaredLengthLimitsWhatIsRewritten) {
  std::string too_long = ReadFile(kFixtures + "edge_swf_length_too_long.swf");  // declares 734, holds 334
  EXPECT_EQ(InsertFrame1Actions(too_long, kActions).size(), too_long.size() + 6 + kActions.size());
  for (std::string name :
       {"edge_swf_length_too_short_no_end.swf", "edge_swf_length_too_short_no_second_frame.swf"}) {
    std::string file = ReadFile(kFixtures + name);
    std::uint32_t declared = testing_support::ProbeU32(file, 4);
    ASSERT_LT(declared, file.size());
    std::string rewritten = InsertFrame1Actions(file, kActions);
    EXPECT_EQ(rewritten.size(), declared + 6 + kActions.size()) << name;
    EXPECT_EQ(ReadSwfInfo(rewritten).Header.FrameSize, TSwfRect::Pixels(550, 400));
  }
  EXPECT_THROW(InsertFrame1Actions(ReadFile(kFixtures + "edge_swf_length_zero.swf"), kActions), ESwfError);
}

TEST(SwfFileTest, InfoReadsVersionSizeAndAttributes) {
  TSwfInfo avm2 = ReadSwfInfo(ReadFile(kFixtures + "02_avm2_avm1_root.swf"));
  EXPECT_EQ(avm2.Header.Version, 17);
  EXPECT_TRUE(avm2.HasFileAttributes);
  EXPECT_TRUE(avm2.IsActionScript3());
  TSwfInfo swf5 = ReadSwfInfo(ReadFile(kFixtures + "14_avm1_target_paths_swf5.swf"));
  EXPECT_EQ(swf5.Header.Version, 5);
  EXPECT_FALSE(swf5.IsActionScript3());
  EXPECT_EQ(swf5.Header.FrameSize, (TSwfRect{100, 10100, 100, 10100}));  // a stage that does not start at 0
  TSwfInfo cws = ReadSwfInfo(SampleBuilder().Write(TSwfCompression::Zlib));
  EXPECT_EQ(cws.Header.Compression, TSwfCompression::Zlib);
  EXPECT_TRUE(cws.HasFileAttributes);
  EXPECT_FALSE(cws.IsActionScript3());
  EXPECT_EQ(cws.Header.FramesPerSecond(), 24.0);
}

// The frame rectangle read from a stream: from the first bytes only, for
// movies the rest of the library would refuse as well (no declared length
// checked), and "not a movie" kept apart from "damaged".
TEST(SwfFileTest, FrameRectFromTheFirstBytesOnly) {
  const std::string body = kFrameHeader + std::string(300000, '\x40');
  const TSwfRect stage = TSwfRect::Pixels(550, 400);
  const struct {
    std::string name, file;
    TSwfFrameRead want;
  } cases[] = {
      {"fws", FwsFile(body), TSwfFrameRead::Rect},
      {"cws", CwsFile(8 + static_cast<std::uint32_t>(body.size()), Deflate(body)), TSwfFrameRead::Rect},
      {"cws, zlib bomb after", CwsFile(8 + 21, Deflate(kFrameHeader) + ZeroBomb(2)), TSwfFrameRead::Rect},
      {"declared length below the header", "FWS\x08" + Bytes({4, 0, 0, 0}) + kFrameHeader,
       TSwfFrameRead::Rect},
      {"three bytes", "FWS", TSwfFrameRead::NotAMovie},
      {"lzma", "ZWS\x0A" + Bytes({100, 0, 0, 0}) + kFrameHeader, TSwfFrameRead::NotAMovie},
      {"text", "not a movie at all", TSwfFrameRead::NotAMovie},
      {"header cut", "FWS\x08" + Bytes({100, 0}), TSwfFrameRead::Damaged},
      {"rectangle cut", FwsFile(kFrameHeader).substr(0, 11), TSwfFrameRead::Damaged},
      {"not zlib", CwsFile(100, "garbage, not zlib"), TSwfFrameRead::Damaged},
      {"zlib cut", CwsFile(100, Deflate(kFrameHeader).substr(0, 3)), TSwfFrameRead::Damaged},
  };
  for (const auto& c : cases) {
    std::size_t pulled = 0;
    const TSwfByteSource source = [&](std::uint8_t* buf, std::size_t n) {
      const std::size_t k = std::min(n, c.file.size() - pulled);
      std::copy_n(c.file.data() + pulled, k, buf);
      pulled += k;
      return k;
    };
    TSwfRect rect{1, 2, 3, 4};
    EXPECT_EQ(ReadSwfFrameRect(source, rect), c.want) << c.name;
    if (c.want == TSwfFrameRead::Rect) {
      EXPECT_EQ(rect, stage) << c.name;
    }
    EXPECT_LE(pulled, 8u + 4096) << c.name;  // the header and one block of input at most
  }
}

}  // namespace
}  // namespace drovane
