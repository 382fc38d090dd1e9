#include "formats/zip/zip_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using testing_support::TTestZipEntry;
using testing_support::TZipBuilder;
using testing_support::WriteFile;

// Opens the bytes as a zip and extracts every entry; the message of the
// EZipError raised, empty when none was.
std::string Refusal(const std::string& zip, std::uint32_t max_entries = 100) {
  TempDir dir;
  WriteFile(dir / "t.zip", zip);
  try {
    TZipReader reader(dir / "t.zip", "t.zip", max_entries);
    for (const TZipEntry& entry : reader.Entries()) reader.ExtractToString(entry);
  } catch (const EZipError& e) {
    return e.what();
  }
  return {};
}

std::string Zip(const std::vector<TTestZipEntry>& entries) {
  TZipBuilder zip;
  for (const TTestZipEntry& entry : entries) zip.Add(entry);
  return zip.Finish();
}

TEST(ZipFile, ReadsStoredAndDeflatedEntries) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i * 7 % 26);
  TZipBuilder builder;
  builder.Add({.Name = "imsmanifest.xml", .Data = "<manifest/>", .Deflate = false});
  builder.Add({.Name = "shared/", .Data = "", .Deflate = false, .UnixMode = 040755});
  builder.Add({.Name = "shared/big.js", .Data = big, .UnixMode = 0100644});
  builder.Add({.Name = "empty.txt", .Data = ""});
  TempDir dir;
  WriteFile(dir / "p.zip", builder.Finish());
  ASSERT_TRUE(HasZipSignature(testing_support::ReadFile(dir / "p.zip").substr(0, 4)));

  TZipReader reader(dir / "p.zip", "p.zip", 100);
  const std::vector<TZipEntry>& e = reader.Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].Name, "imsmanifest.xml");
  EXPECT_EQ(reader.ExtractToString(e[0]), "<manifest/>");
  EXPECT_FALSE(e[0].IsFolder());
  EXPECT_EQ(e[0].UnixMode(), 0u);
  EXPECT_TRUE(e[1].IsFolder());
  EXPECT_EQ(e[2].Method, zipmethod::kDeflated);
  EXPECT_LT(e[2].CompressedSize, e[2].UncompressedSize);
  EXPECT_EQ(e[2].UnixMode(), 0100644u);
  EXPECT_EQ(reader.ExtractToString(e[2]), big);
  EXPECT_EQ(reader.ExtractToString(e[3]), "");
  EXPECT_GT(e[2].DataOffset, e[2].LocalHeaderOffset);
}

TEST(ZipFile, Names) {
  const struct {
    std::string raw;
    std::uint16_t flags;
    std::string name;
  } cases[] = {
      {"caf\xC3\xA9.html", 0x800, "caf\xC3\xA9.html"},  // flagged UTF-8
      {"caf\xC3\xA9.html", 0, "caf\xC3\xA9.html"},      // well-formed UTF-8 without the flag
      {"caf\x82.html", 0, "caf\xC3\xA9.html"},          // code page 437
      {"\x8E\x99\x9A\xE1", 0, "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},
      {"plain/name.txt", 0, "plain/name.txt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "n.zip", Zip({{.Name = c.raw, .Data = "x", .Flags = c.flags}}));
    TZipReader reader(dir / "n.zip", "n.zip", 10);
    ASSERT_EQ(reader.Entries().size(), 1u);
    EXPECT_EQ(reader.Entries()[0].Name, c.name);
    EXPECT_EQ(reader.Entries()[0].RawName, c.raw);
  }
}

TEST(ZipFile, HostileZipsAreRefused) {
  const std::string good =
      Zip({{.Name = "a.html", .Data = "hello hello hello"}, {.Name = "b.html", .Data = "b"}});

  TZipBuilder shared;  // two entries on the same data
  shared.AddAlias("alias.html", shared.Add({.Name = "a.html", .Data = "some text", .Deflate = false}));

  std::string zip64 = good;  // the end record's entry count says zip64
  zip64[zip64.size() - 22 + 10] = '\xFF';
  zip64[zip64.size() - 22 + 11] = '\xFF';

  std::string moved = good;  // the directory claims to start past its end record
  moved[moved.size() - 22 + 16] = '\x7F';

  const struct {
    const char* what;
    std::string zip;
    std::string message;  // a part of it
    std::uint32_t max_entries = 100;
  } cases[] = {
      {"not a zip", "just some text that is long enough to hold an end record",
       "no end of central directory"},
      {"too short", "PK", "too short"},
      {"truncated", good.substr(0, good.size() / 2), "no end of central directory"},
      {"truncated end record", good.substr(0, good.size() - 3), "no end of central directory"},
      {"directory out of place", moved, "central directory"},
      {"zip64", zip64, "zip64"},
      {"encrypted", Zip({{.Name = "secret.html", .Data = "x", .Flags = 1}}), "entry \"secret.html\""},
      {"strong encryption", Zip({{.Name = "s.html", .Data = "x", .Flags = 0x40}}), "encrypted"},
      {"shared data", shared.Finish(), "overlaps the data of the entry"},
      {"larger than declared",
       Zip({{.Name = "liar.html", .Data = std::string(5000, 'x'), .DeclaredSize = 100}}),
       "entry \"liar.html\""},
      {"stored larger than declared",
       Zip({{.Name = "s.html", .Data = std::string(50, 'x'), .Deflate = false, .DeclaredSize = 10}}),
       "sizes differ"},
      {"smaller than declared", Zip({{.Name = "short.html", .Data = "abc", .DeclaredSize = 4000}}),
       "smaller than the 4000 bytes"},
      {"bad CRC", Zip({{.Name = "crc.html", .Data = "abc", .DeclaredCrc = 1234}}), "CRC-32"},
      {"damaged deflate",
       Zip({{.Name = "bad.html", .Data = "abc", .RawCompressed = std::string("\xFF\xFF\xFF", 3)}}),
       "damaged deflate data"},
      {"deflate cut short",
       Zip({{.Name = "cut.html",
             .Data = std::string(1000, 'q'),
             .RawCompressed = testing_support::RawDeflate(std::string(1000, 'q')).substr(0, 2)}}),
       "ends before its deflate stream"},
      {"too many entries", good, "2 entries, more than the 1 allowed", 1},
  };
  for (const auto& c : cases) {
    const std::string message = Refusal(c.zip, c.max_entries);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("The zip t.zip"), std::string::npos) << c.what << ": " << message;
  }
  EXPECT_EQ(Refusal(good), "");
}

TEST(ZipFile, LyingSizeNamesTheEntryAndTheLimit) {
  const std::string message =
      Refusal(Zip({{.Name = "liar.html", .Data = std::string(5000, 'x'), .DeclaredSize = 100}}));
  EXPECT_NE(message.find("larger than the 100 bytes the entry declares"), std::string::npos) << message;
}

}  // namespace
}  // namespace drovane
