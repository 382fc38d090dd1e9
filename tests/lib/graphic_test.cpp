#include "lib/graphic.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

const std::string kFixtures = DROVANE_FIXTURES;

struct TSize {
  int w, h;
  bool operator==(const TSize&) const = default;
};

// The size GetMediaSize reports, or nullopt on false (the out-parameters must
// then keep the caller's values).
std::optional<TSize> Measure(const std::string& path) {
  int w = -7, h = -7;
  if (GetMediaSize(path, w, h)) return TSize{w, h};
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  return std::nullopt;
}

// ---- SWF files made here ----------------------------------------------------

void PutBits(std::vector<bool>& bits, std::int64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
}

// The frame rectangle in the fewest bits that hold its four values.
std::string Rect(std::int64_t xmin, std::int64_t xmax, std::int64_t ymin, std::int64_t ymax) {
  int n = 1;
  for (std::int64_t v : {xmin, xmax, ymin, ymax})
    while (v < -(std::int64_t{1} << (n - 1)) || v >= (std::int64_t{1} << (n - 1))) ++n;
  std::vector<bool> bits;
  PutBits(bits, n, 5);
  for (std::int64_t v : {xmin, xmax, ymin, ymax}) PutBits(bits, v, n);
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// Frame rate, frame count and a body of show-frame tags after the rectangle.
const std::string kBody = std::string("\x00\x18\x01\x00", 4) + std::string(2000, '\x40');

std::string Fws(const std::string& rect, std::uint32_t declared = 0) {
  const std::string rest = rect + kBody;
  return "FWS\x0A" + Le32(declared ? declared : static_cast<std::uint32_t>(8 + rest.size())) + rest;
}

std::string Compress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

std::string Cws(const std::string& rect, const std::string& body = kBody) {
  const std::string rest = rect + body;
  return "CWS\x0A" + Le32(static_cast<std::uint32_t>(8 + rest.size())) + Compress(rest);
}

std::optional<TSize> FromBytes(const std::string& bytes) {
  int w = -7, h = -7;
  if (SwfFrameSize(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), w, h))
    return TSize{w, h};
  return std::nullopt;
}

TEST(GetMediaSize, EveryFixtureMovie) {
  std::ifstream index(kFixtures + "/swf/index.tsv");
  ASSERT_TRUE(index) << "fixture index missing";
  std::string line;
  std::getline(index, line);  // column names
  int count = 0;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string file, signature, vm, version, w, h;
    std::getline(fields, file, '\t') && std::getline(fields, signature, '\t') &&
        std::getline(fields, vm, '\t') && std::getline(fields, version, '\t') &&
        std::getline(fields, w, '\t') && std::getline(fields, h, '\t');
    const std::string path = kFixtures + "/swf/" + file;
    EXPECT_EQ(Measure(path), (TSize{std::stoi(w), std::stoi(h)})) << file;
    EXPECT_EQ(FromBytes(ReadFile(path)), (TSize{std::stoi(w), std::stoi(h)})) << file;
    ++count;
  }
  EXPECT_EQ(count, 28);
}

TEST(GetMediaSize, FrameRectangleInPixels) {
  const struct {
    std::int64_t xmin, xmax, ymin, ymax;
    TSize want;
  } cases[] = {
      {0, 11000, 0, 8000, {550, 400}},  // the usual stage
      {0, 30, 0, 50, {2, 2}},           // 1.5 and 2.5: halves go to the even neighbour
      {0, 10, 0, 70, {0, 4}},           // 0.5 and 3.5
      {0, 29, 0, 31, {1, 2}},
      {-200, 10800, 100, 8100, {550, 400}},
      {0, 0, 0, 0, {0, 0}},
      {0, 20, 0, 1073741823, {1, 53687091}},  // 31-bit fields
  };
  for (const auto& c : cases) {
    const std::string rect = Rect(c.xmin, c.xmax, c.ymin, c.ymax);
    EXPECT_EQ(FromBytes(Fws(rect)), c.want) << c.xmax << "x" << c.ymax;
    EXPECT_EQ(FromBytes(Cws(rect)), c.want) << "CWS " << c.xmax << "x" << c.ymax;
  }
}

TEST(GetMediaSize, MovieFilesMadeHere) {
  TempDir dir;
  const std::string stage = Rect(0, 11000, 0, 8000);
  const std::string cws = Cws(stage, std::string(500000, 'z') + "the end");
  // A damaged stream after the rectangle: only what the rectangle needs is inflated.
  std::string damaged = cws;
  for (std::size_t i = damaged.size() - 20; i < damaged.size(); ++i) damaged[i] = '\xAA';
  const std::map<std::string, std::optional<TSize>> files = {
      {"fws.swf", TSize{550, 400}},
      {"cws.swf", TSize{550, 400}},
      {"damaged_tail.swf", TSize{550, 400}},
      {"claims_more.swf", TSize{550, 400}},  // header length far beyond the file
      {"UPPER.SWF", TSize{550, 400}},
      {"text.swf", TSize{0, 0}},          // not a movie: 0 by 0, still true
      {"tiny.swf", TSize{0, 0}},          // shorter than 4 bytes
      {"header_only.swf", std::nullopt},  // signature but no rectangle
      {"cut_rect.swf", std::nullopt},
      {"cut_stream.swf", std::nullopt},
      {"bad_stream.swf", std::nullopt},
      {"movie.swf.txt", std::nullopt},  // extension decides
  };
  WriteFile(dir / "fws.swf", Fws(stage));
  WriteFile(dir / "cws.swf", cws);
  WriteFile(dir / "damaged_tail.swf", damaged);
  WriteFile(dir / "claims_more.swf", Fws(stage, 0xFFFFFFF0u));
  WriteFile(dir / "UPPER.SWF", Cws(stage));
  WriteFile(dir / "text.swf", "This is a text file, not a movie.\r\n");
  WriteFile(dir / "tiny.swf", "FWS");
  WriteFile(dir / "header_only.swf", "FWS\x0A\x10\x00\x00\x00");
  WriteFile(dir / "cut_rect.swf", Fws(stage).substr(0, 10));
  WriteFile(dir / "cut_stream.swf", cws.substr(0, 10));
  WriteFile(dir / "bad_stream.swf", "CWS\x0A\x10\x00\x00\x00garbage, not zlib at all");
  WriteFile(dir / "movie.swf.txt", Fws(stage));
  for (const auto& [name, want] : files) EXPECT_EQ(Measure(dir / name), want) << name;
  EXPECT_EQ(Measure(dir / "missing.swf"), std::nullopt);
}

// ---- pictures -----------------------------------------------------------------

const std::map<std::string, std::optional<TSize>> kFixturePictures = {
    {"testorig.jpg", TSize{227, 149}},
    {"testimgari.jpg", TSize{227, 149}},
    {"monkey12.jpg", std::nullopt},  // 12-bit samples: the 8-bit library cannot read it
    {"shira_bird8.bmp", TSize{192, 144}},
    {"bmpsuite_g_pal4rle.bmp", TSize{127, 64}},
    {"bmpsuite_g_pal8os2.bmp", TSize{127, 64}},
    {"bmpsuite_g_pal8topdown.bmp", TSize{127, 64}},
    {"bmpsuite_g_pal8w124.bmp", TSize{124, 61}},
    {"bmpsuite_g_rgb24.bmp", TSize{127, 64}},
    {"bmpsuite_g_rgb32bf.bmp", TSize{127, 64}},
    {"bmpsuite_b_baddens1.bmp", TSize{127, 64}},  // only its density is odd
    {"bmpsuite_b_badheadersize.bmp", std::nullopt},
    {"bmpsuite_b_shortfile.bmp", std::nullopt},
};

TEST(GetMediaSize, EveryFixturePicture) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures + "/images")) {
    if (entry.path().extension() == ".md") continue;  // the folder's README
    const std::string name = entry.path().filename().string();
    const auto it = kFixturePictures.find(name);
    ASSERT_NE(it, kFixturePictures.end()) << "no expectation for " << name;
    EXPECT_EQ(Measure(entry.path().string()), it->second) << name;
    ++count;
  }
  EXPECT_EQ(count, static_cast<int>(kFixturePictures.size()));
}

TEST(LoadPicture, EveryFixturePicture) {
  for (const auto& [name, size] : kFixturePictures) {
    const auto bmp = LoadPicture(kFixtures + "/images/" + name);
    ASSERT_EQ(bmp.has_value(), size.has_value()) << name;
    if (!bmp) continue;
    EXPECT_EQ((TSize{bmp->Width, bmp->Height}), *size) << name;
    EXPECT_EQ(bmp->Pixels.size(), static_cast<std::size_t>(bmp->Width) * bmp->Height);
  }
  // The same picture in different forms decodes to the same pixels.
  const auto topdown = LoadPicture(kFixtures + "/images/bmpsuite_g_pal8topdown.bmp");
  const auto os2 = LoadPicture(kFixtures + "/images/bmpsuite_g_pal8os2.bmp");
  const auto rgb24 = LoadPicture(kFixtures + "/images/bmpsuite_g_rgb24.bmp");
  const auto rgb32bf = LoadPicture(kFixtures + "/images/bmpsuite_g_rgb32bf.bmp");
  ASSERT_TRUE(topdown && os2 && rgb24 && rgb32bf);
  EXPECT_EQ(topdown->Pixels, os2->Pixels);
  EXPECT_EQ(rgb24->Pixels, rgb32bf->Pixels);
  // The baseline and the arithmetic-coded JPEG hold the same picture.
  const auto baseline = LoadPicture(kFixtures + "/images/testorig.jpg");
  const auto arith = LoadPicture(kFixtures + "/images/testimgari.jpg");
  ASSERT_TRUE(baseline && arith);
  // They come from separate encodings of one picture: close, not equal.
  ASSERT_EQ(baseline->Pixels.size(), arith->Pixels.size());
  double total = 0;
  for (std::size_t i = 0; i < baseline->Pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      total += std::abs(static_cast<int>((baseline->Pixels[i] >> shift) & 0xFF) -
                        static_cast<int>((arith->Pixels[i] >> shift) & 0xFF));
  const double samples = 3.0 * static_cast<double>(baseline->Pixels.size());
  EXPECT_LT(total / samples, 1.0);
}

// Every prefix of every fixture either fails or gives the whole file's size.
TEST(GetMediaSize, TruncatedFilesNeverGiveAWrongSize) {
  TempDir dir;
  std::vector<std::string> names;
  for (const auto& [name, size] : kFixturePictures) names.push_back("images/" + name);
  for (const char* movie : {"swf/01_avm1_unload.swf", "swf/02_avm2_avm1_root.swf"}) names.push_back(movie);
  for (const std::string& name : names) {
    const std::string bytes = ReadFile(kFixtures + "/" + name);
    const std::string ext = name.substr(name.rfind('.'));
    const auto full = Measure(kFixtures + "/" + name);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{9},
                          std::size_t{14}, std::size_t{20}, std::size_t{30}, std::size_t{54},
                          std::size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
      if (n >= bytes.size()) continue;
      const std::string path = dir / ("cut" + std::to_string(n) + ext);
      WriteFile(path, bytes.substr(0, n));
      const auto got = Measure(path);
      if (ext == ".swf" && n < 4) {
        EXPECT_EQ(got, (TSize{0, 0})) << name << " cut at " << n;
      } else if (got) {
        EXPECT_EQ(got, full) << name << " cut at " << n;
      }
      const auto bmp = LoadPicture(path);
      if (bmp && full) {
        EXPECT_EQ((TSize{bmp->Width, bmp->Height}), *full) << name << " cut at " << n;
      }
    }
  }
}

// A small Windows bitmap: headers, palette and rows as given.
struct TBmpLayout {
  int header = 40;
  int width = 0, height = 0, bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  std::vector<std::uint32_t> masks;    // after a 40-byte header, or inside a larger one
  std::string rows;
};

std::string Le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

std::string MakeBmp(const TBmpLayout& s) {
  std::string info;
  if (s.header == 12) {
    info = Le32(12) + Le16(s.width) + Le16(s.height) + Le16(1) + Le16(s.bits);
  } else {
    info = Le32(s.header) + Le32(s.width) + Le32(static_cast<std::uint32_t>(s.height)) + Le16(1) +
           Le16(s.bits) + Le32(s.compression) + Le32(static_cast<std::uint32_t>(s.rows.size())) + Le32(2835) +
           Le32(2835) + Le32(static_cast<std::uint32_t>(s.palette.size())) + Le32(0);
    std::string masks;
    for (std::uint32_t m : s.masks) masks += Le32(m);
    if (s.header == 40) {
      info += masks;
    } else {
      masks.resize(16, '\0');
      info += masks;
      info.resize(s.header, '\0');
    }
  }
  for (std::uint32_t c : s.palette) {
    info += {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
    if (s.header != 12) info += '\0';
  }
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size());
  return "BM" + Le32(static_cast<std::uint32_t>(offset + s.rows.size())) + Le32(0) + Le32(offset) + info +
         s.rows;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string out;
  for (int v : b) out += static_cast<char>(v);
  return out;
}

constexpr std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000,
                        Y = 0xFFFFFF00;
// Every bitmap below holds this 3 by 2 picture: red green blue over white black yellow.
const std::vector<std::uint32_t> kPicture = {R, G, B, W, K, Y};
const std::vector<std::uint32_t> kPalette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00};

TEST(LoadPicture, BitmapFormsMadeHere) {
  TempDir dir;
  // clang-format off: rows of bytes as they stand in the files
  const std::map<std::string, TBmpLayout> files = {
      // 24 bits, bottom row first, rows padded to 4 bytes.
      {"rgb24.bmp",
       {40, 3, 2, 24, 0, {}, {}, Bytes({0xFF, 0xFF, 0xFF, 0, 0,    0, 0,    0xFF, 0xFF, 0, 0, 0,
                                        0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0,    0,    0, 0, 0})}},
      {"topdown.bmp",
       {40, 3, -2, 24, 0, {}, {}, Bytes({0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0,    0,    0, 0, 0,
                                         0xFF, 0xFF, 0xFF, 0, 0,    0, 0,    0xFF, 0xFF, 0, 0, 0})}},
      {"pal8.bmp", {40, 3, 2, 8, 0, kPalette, {}, Bytes({3, 4, 5, 0, 0, 1, 2, 0})}},
      {"os2.bmp", {12, 3, 2, 8, 0, kPalette, {}, Bytes({3, 4, 5, 0, 0, 1, 2, 0})}},
      {"pal4.bmp", {40, 3, 2, 4, 0, kPalette, {}, Bytes({0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0})}},
      {"rle8.bmp",
       {40,
        3,
        2,
        8,
        1,
        kPalette,
        {},
        Bytes({0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 1})}},  // absolute run, EOL, runs, end
      {"rle4.bmp", {40, 3, 2, 4, 2, kPalette, {}, Bytes({0, 3, 0x34, 0x50, 0, 0, 1, 0x00, 2, 0x12, 0, 1})}},
      {"v5_565.bmp",
       {124,
        3,
        2,
        16,
        3,
        {},
        {0xF800, 0x07E0, 0x001F},
        Bytes({0xFF, 0xFF, 0, 0, 0xE0, 0xFF, 0, 0, 0, 0xF8, 0xE0, 0x07, 0x1F, 0, 0, 0})}},
      {"rgb32.bmp",
       {40,
        3,
        2,
        32,
        0,
        {},
        {},  // BI_RGB: the fourth byte is no alpha
        Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0,    0, 0, 0,    0xFF, 0xFF, 0,
               0,    0,    0xFF, 7, 0, 0xFF, 0, 7, 0xFF, 0,    0,    7})}},
  };
  // clang-format on
  for (const auto& [name, layout] : files) {
    WriteFile(dir / name, MakeBmp(layout));
    EXPECT_EQ(Measure(dir / name), (TSize{3, 2})) << name;
    const auto bmp = LoadPicture(dir / name);
    ASSERT_TRUE(bmp) << name;
    EXPECT_EQ((TSize{bmp->Width, bmp->Height}), (TSize{3, 2})) << name;
    EXPECT_EQ(bmp->Pixels, kPicture) << name;
  }
}

TEST(LoadPicture, OneBitAlphaAndRleSkips) {
  TempDir dir;
  // 10 pixels of 1 bit: 1010011110, row padded to 4 bytes; one row.
  WriteFile(dir / "mono.bmp",
            MakeBmp({40, 10, 1, 1, 0, {0x000000, 0xFFFFFF}, {}, Bytes({0xA7, 0x80, 0, 0})}));
  const auto mono = LoadPicture(dir / "mono.bmp");
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->Pixels, (std::vector<std::uint32_t>{W, K, W, K, K, W, W, W, W, K}));

  // 32 bits with an alpha mask: alpha is kept, not premultiplied.
  WriteFile(dir / "alpha.bmp", MakeBmp({124,
                                        2,
                                        1,
                                        32,
                                        3,
                                        {},
                                        {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                        Bytes({0x10, 0x20, 0x30, 0x80, 0xFF, 0xFF, 0xFF, 0x00})}));
  const auto alpha = LoadPicture(dir / "alpha.bmp");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->Pixels, (std::vector<std::uint32_t>{0x80302010, 0x00FFFFFF}));

  // RLE8 with a delta: skipped pixels take palette entry 0; runs past the row end are cut.
  WriteFile(dir / "delta.bmp", MakeBmp({40, 3, 2, 8, 1, kPalette, {}, Bytes({0, 2, 2, 1, 9, 5, 0, 1})}));
  const auto delta = LoadPicture(dir / "delta.bmp");
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->Pixels, (std::vector<std::uint32_t>{R, R, Y, R, R, R}));
}

TEST(GetMediaSize, DamagedAndHostileBitmaps) {
  TempDir dir;
  const std::string good = MakeBmp({40, 3, 2, 24, 0, {}, {}, std::string(24, '\0')});
  auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const std::map<std::string, std::string> files = {
      {"huge.bmp", patched(18, Le32(100000) + Le32(100000))},
      {"wide.bmp", patched(18, Le32(40000) + Le32(1))},
      {"zero_width.bmp", patched(18, Le32(0))},
      {"min_height.bmp", patched(22, Le32(0x80000000u))},
      {"bits7.bmp", patched(28, Le16(7))},
      {"jpeg_inside.bmp", patched(30, Le32(4))},
      {"rle_topdown.bmp",
       patched(22, Le32(static_cast<std::uint32_t>(-2))).replace(28, 6, Le16(8) + Le32(1))},
      {"offset_past_end.bmp", patched(10, Le32(5000))},
      {"short_rows.bmp", good.substr(0, good.size() - 1)},
      {"not_bm.bmp", patched(0, "XX")},
      {"header_cut.bmp", good.substr(0, 30)},
  };
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / name, bytes);
    EXPECT_EQ(Measure(dir / name), std::nullopt) << name;
    EXPECT_FALSE(LoadPicture(dir / name)) << name;
  }
  WriteFile(dir / "good.bmp", good);
  EXPECT_EQ(Measure(dir / "good.bmp"), (TSize{3, 2}));
}

TEST(GetMediaSize, ExtensionsAndOtherFormats) {
  TempDir dir;
  const std::string jpeg = ReadFile(kFixtures + "/images/testorig.jpg");
  const std::string bmp = ReadFile(kFixtures + "/images/shira_bird8.bmp");
  WriteFile(dir / "A.JPG", jpeg);
  WriteFile(dir / "b.JPEG", jpeg);
  WriteFile(dir / "c.Bmp", bmp);
  WriteFile(dir / "d.png", "\x89PNG\r\n\x1A\n" + std::string(30, '\0'));
  WriteFile(dir / "e.gif", "GIF89a\x01\x00\x01\x00" + std::string(20, '\0'));
  WriteFile(dir / "f.jpg.png", jpeg);
  WriteFile(dir / "noext", jpeg);
  WriteFile(dir / "text.jpg", "not a picture");
  WriteFile(dir / "text.bmp", "not a picture");
  EXPECT_EQ(Measure(dir / "A.JPG"), (TSize{227, 149}));
  EXPECT_EQ(Measure(dir / "b.JPEG"), (TSize{227, 149}));
  EXPECT_EQ(Measure(dir / "c.Bmp"), (TSize{192, 144}));
  for (const char* name : {"d.png", "e.gif", "f.jpg.png", "noext", "text.jpg", "text.bmp", "missing.jpg"}) {
    EXPECT_EQ(Measure(dir / name), std::nullopt) << name;
    EXPECT_FALSE(LoadPicture(dir / name)) << name;
  }
  fs::create_directory(dir / "folder.jpg");
  EXPECT_EQ(Measure(dir / "folder.jpg"), std::nullopt);
  // A pipe is no file: reading it would wait for ever.
  for (const char* name : {"pipe.swf", "pipe.jpg", "pipe.bmp"}) {
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    EXPECT_EQ(Measure(dir / name), std::nullopt) << name;
    EXPECT_FALSE(LoadPicture(dir / name)) << name;
  }
  EXPECT_TRUE(LoadPicture(dir / "A.JPG"));
}

TEST(SaveBitmapAsJPEG, ReadsBackWithLoadPicture) {
  TempDir dir;
  // Blocks of 16 pixels, so that chroma subsampling does not mix the colours.
  TBitmap bmp(48, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 48; ++x) bmp.At(x, y) = x < 16 ? 0xFFFF0000 : x < 32 ? 0xFF0000FF : 0x00000000;
  ASSERT_TRUE(SaveBitmapAsJPEG(bmp, dir / "capture.jpg", 95));
  EXPECT_EQ(Measure(dir / "capture.jpg"), (TSize{48, 16}));
  const auto back = LoadPicture(dir / "capture.jpg");
  ASSERT_TRUE(back);
  ASSERT_EQ((TSize{back->Width, back->Height}), (TSize{48, 16}));
  auto near = [](std::uint32_t got, std::uint32_t want) {
    for (int shift : {0, 8, 16, 24}) {
      const int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
      if (std::abs(a - b) > 12) return false;
    }
    return true;
  };
  EXPECT_PRED2(near, back->At(8, 8), 0xFFFF0000u);
  EXPECT_PRED2(near, back->At(24, 8), 0xFF0000FFu);
  EXPECT_PRED2(near, back->At(40, 8), 0xFFFFFFFFu);  // transparent pixels are laid on white
  // Lower quality gives a smaller file.
  ASSERT_TRUE(SaveBitmapAsJPEG(bmp, dir / "low.jpg", 5));
  EXPECT_LT(fs::file_size(dir / "low.jpg"), fs::file_size(dir / "capture.jpg"));
}

TEST(SaveBitmapAsJPEG, FailuresLeaveNoFile) {
  TempDir dir;
  EXPECT_FALSE(SaveBitmapAsJPEG(TBitmap(4, 4), dir / "missing/folder/x.jpg", 90));
  EXPECT_FALSE(SaveBitmapAsJPEG(TBitmap(), dir / "empty.jpg", 90));
  EXPECT_FALSE(fs::exists(dir / "empty.jpg"));
  TBitmap too_wide(70000, 1);
  EXPECT_FALSE(SaveBitmapAsJPEG(too_wide, dir / "wide.jpg", 90));
  EXPECT_FALSE(fs::exists(dir / "wide.jpg"));
}

}  // namespace
}  // namespace drovane
