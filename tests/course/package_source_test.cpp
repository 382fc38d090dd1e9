/*
 * Checks that a course path is turned into a folder: a folder comes back as it is, a zip is
 * unpacked into the package cache, and a zip that breaks a rule is refused with a message. The
 * fixture points XDG_CACHE_HOME at a temporary folder, so what unpacking leaves behind can be
 * listed and the user's own cache is not touched. Test zips are built in memory, some from a real
 * sample package and some with false sizes, shared data or odd names, then written to disk and
 * opened through OpenCoursePath.
 */
#include "course/package_source.h"

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "course/package/scorm_package.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace drovane {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::TTestZipEntry;
using testing_support::TZipBuilder;
using testing_support::WriteFile;

const std::string kPackage = std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12";

// Every file below a folder, by its "/"-separated name, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[fs::relative(e.path(), folder).generic_string()] = ReadFile(e.path().string());
  return files;
}

std::string ZipOf(const std::map<std::string, std::string>& files, const std::string& prefix = "") {
  TZipBuilder zip;
  for (const auto& [name, data] : files) zip.Add({.Name = prefix + name, .Data = data});
  return zip.Finish();
}

class PackageSourceTest : public testing::Test {
 protected:
  std::string Cache() const { return cache_home_.path() + "/drovane_player/packages"; }
  // What the package cache holds (names of its files and folders).
  std::vector<std::string> CacheContent() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator becomes the end iterator when the folder does not exist, so
    // a cache not yet made counts as empty instead of throwing.
    for (const fs::directory_entry& e : fs::directory_iterator(Cache(), ec))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string WriteZip(const std::string& name, const std::string& bytes) {
    WriteFile(zips_ / name, bytes);
    return zips_ / name;
  }
  // The message of the EInOutError that opening the zip raises; empty when none.
  std::string Refusal(const std::string& bytes, const TZipLimits& limits = {}) {
    // Callers look for the zip's name in the result, so a zip that is accepted by mistake fails
    // there on the empty text. Exceptions of another type are not caught and fail the test by
    // themselves.
    try {
      OpenCoursePath(WriteZip("hostile.zip", bytes), limits);
    } catch (const EInOutError& e) {
      return e.what();
    }
    return {};
  }

  TempDir cache_home_;
  TempDir zips_;
  // Stands after cache_home_ because members are initialized in the order declared and this one
  // reads its path. They are destroyed in reverse, so the variable's guard goes before the folder
  // does.
  ScopedEnv env_{"XDG_CACHE_HOME", cache_home_.path().c_str()};
};

TEST_F(PackageSourceTest, FoldersAndOtherPaths) {
  const std::string folder = zips_.path();
  EXPECT_EQ(OpenCoursePath(folder), folder + "/");
  EXPECT_EQ(OpenCoursePath(folder + "/"), folder + "/");
  EXPECT_EQ(OpenCoursePath(folder + "/missing/"), folder + "/missing/");  // the caller says it is missing
  WriteFile(zips_ / "notes.txt", "not a zip at all");
  EXPECT_THROW(OpenCoursePath(zips_ / "notes.txt"), EInOutError);
  EXPECT_TRUE(CacheContent().empty());
}

TEST_F(PackageSourceTest, IsZipFile) {
  // The content decides, not the name: a .dat with zip data counts, a .zip with other data does
  // not. A zip without entries counts too, and so does a path with a slash after the file name.
  WriteFile(zips_ / "course.dat", ZipOf({{"a.html", "a"}}));
  WriteFile(zips_ / "empty.zip", TZipBuilder().Finish());
  WriteFile(zips_ / "text.zip", "PK but not a zip");
  WriteFile(zips_ / "short.zip", "PK");
  const std::pair<std::string, bool> cases[] = {
      {zips_ / "course.dat", true}, {zips_ / "course.dat/", true}, {zips_ / "empty.zip", true},
      {zips_ / "text.zip", false},  {zips_ / "short.zip", false},  {zips_ / "missing.zip", false},
      {zips_.path(), false},
  };
  for (const auto& [path, zip] : cases) EXPECT_EQ(IsZipFile(path), zip) << path;
}

TEST_F(PackageSourceTest, ZippedPackageUnpacksOnceAndAgainWhenItChanges) {
  const std::map<std::string, std::string> files = FilesBelow(kPackage);
  ASSERT_GT(files.size(), 40u);
  const std::string zip = WriteZip("Golf Explained.zip", ZipOf(files));

  const std::string folder = OpenCoursePath(zip);
  ASSERT_TRUE(folder.starts_with(Cache() + "/")) << folder;
  ASSERT_TRUE(folder.ends_with("/"));
  EXPECT_EQ(FilesBelow(folder), files);
  const TScormPackage package = ReadScormPackage(folder);
  EXPECT_EQ(package.Items.size(), 22u);
  EXPECT_TRUE(package.Problems.empty());
  EXPECT_EQ(DetectCourseKind(folder), TCourseKind::StandardPackage);

  // Unchanged: the same folder, as it was left.
  WriteFile(folder + "marker", "kept");
  // The marker is not in the zip, so it survives when the folder is reused and is gone once the
  // zip is unpacked anew.
  EXPECT_EQ(OpenCoursePath(zip), folder);
  EXPECT_TRUE(fs::exists(folder + "marker"));
  EXPECT_EQ(OpenCoursePath(zip + "/"), folder);  // as a course folder argument arrives

  // Changed: unpacked again, in the same place.
  std::map<std::string, std::string> changed = files;
  changed["shared/style.css"] = "body { color: red }";
  WriteZip("Golf Explained.zip", ZipOf(changed));
  EXPECT_EQ(OpenCoursePath(zip), folder);
  EXPECT_FALSE(fs::exists(folder + "marker"));
  EXPECT_EQ(FilesBelow(folder), changed);

  // One folder and its stamp; no temporary left.
  EXPECT_EQ(CacheContent().size(), 2u);
}

TEST_F(PackageSourceTest, ZipOfTheCourseFolderOpensThatFolder) {
  // With the files one level down under Golf/, the folder returned has to be the one that holds
  // imsmanifest.xml, not the top of the unpacked tree.
  const std::string folder = OpenCoursePath(WriteZip("c.zip", ZipOf(FilesBelow(kPackage), "Golf/")));
  EXPECT_TRUE(folder.ends_with("/Golf/")) << folder;
  EXPECT_EQ(DetectCourseKind(folder), TCourseKind::StandardPackage);
}

TEST_F(PackageSourceTest, CacheFolderFallsBackToHome) {
  TempDir home;
  // Hides the value set by the fixture until the end of this test, so HOME is what remains to
  // place the cache.
  const ScopedEnv no_xdg("XDG_CACHE_HOME", nullptr);
  const ScopedEnv home_env("HOME", home.path().c_str());
  const std::string folder = OpenCoursePath(WriteZip("h.zip", ZipOf({{"imsmanifest.xml", "<manifest/>"}})));
  EXPECT_TRUE(folder.starts_with(home.path() + "/.cache/drovane_player/packages/")) << folder;
}

// A cache folder that cannot be made is told with its name and the cause,
// never as a failure that succeeded.
TEST_F(PackageSourceTest, ACacheFolderThatCannotBeMadeIsToldWithItsCause) {
  const std::string zip = WriteZip("c.zip", ZipOf({{"imsmanifest.xml", "<manifest/>"}}));
  // Makes the parent alone, so that each case can put a link or a file in the place where the
  // packages folder belongs.
  fs::create_directories(cache_home_.path() + "/drovane_player");
  const struct {
    const char* name;
    std::function<void()> make;
    std::string says;
  } cases[] = {
      {"a link", [&] { fs::create_directory_symlink(zips_.path(), Cache()); },
       "a symbolic link or a file has its name"},
      {"a file", [&] { WriteFile(Cache(), ""); }, "Not a directory"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left. On a symbolic link this removes the link and leaves the
    // folder it points to, here the one with the zip.
    fs::remove_all(Cache());
    c.make();
    const std::string message = [&] {
      try {
        OpenCoursePath(zip);
      } catch (const EInOutError& e) {
        return std::string(e.what());
      }
      return std::string();
    }();
    EXPECT_EQ(message, "Cannot create the folder " + Cache() + ": " + c.says) << c.name;
  }
}

// A 1000 MiB entry of zeros, deflated for real at better than 1000:1: the
// stream is one flushed chunk of 1 MiB of zeros repeated, so the test
// never deflates or holds the whole.
TTestZipEntry HonestZeros(const std::string& name) {
  const std::string mib(1 << 20, '\0');
  z_stream z{};
  // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
  // the form a zip entry holds.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string chunk[2];
  for (std::string& out : chunk) {
    out.assign(8192, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
    z.avail_in = static_cast<uInt>(mib.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A full flush ends on a byte boundary and forgets the earlier input, so a chunk refers to
    // nothing before it and copies can be strung together.
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  std::string last(16, '\0');
  // No input remains; the call below writes just the closing block, without which the stream would
  // have no end.
  z.avail_in = 0;
  z.next_out = reinterpret_cast<Bytef*>(last.data());
  z.avail_out = static_cast<uInt>(last.size());
  deflate(&z, Z_FINISH);
  last.resize(last.size() - z.avail_out);
  deflateEnd(&z);
  EXPECT_EQ(chunk[0], chunk[1]);  // after a full flush the chunk repeats

  constexpr int kChunks = 1000;
  std::string stream;
  uLong crc = 0;
  const uLong mib_crc = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
  for (int i = 0; i < kChunks; ++i) {
    stream += chunk[1];
    // Joins checksums without reading the data again. It starts from 0, the CRC of no bytes, so
    // after the first round crc equals mib_crc.
    crc = crc32_combine(crc, mib_crc, static_cast<z_off_t>(mib.size()));
  }
  stream += last;
  // 1000 times 1048576 is 1048576000 bytes, which fits the 32-bit size. Size and checksum are both
  // true, so the ratio is what has to get the entry refused.
  return {.Name = name,
          .DeclaredSize = static_cast<std::uint32_t>(kChunks * mib.size()),
          .DeclaredCrc = static_cast<std::uint32_t>(crc),
          .RawCompressed = stream};
}

TEST_F(PackageSourceTest, HostileZipsAreRefusedAndLeaveNothing) {
  const TTestZipEntry manifest{.Name = "imsmanifest.xml", .Data = "<manifest/>"};
  // The manifest goes in first, so its 11 bytes and its entry count toward the limits below.
  const auto with = [&](std::vector<TTestZipEntry> entries) {
    TZipBuilder zip;
    zip.Add(manifest);
    for (const TTestZipEntry& e : entries) zip.Add(e);
    return zip.Finish();
  };

  // Non-recursive bomb: one deflated kernel of 1 MiB of zeros and many
  // further entries on the same data.
  TZipBuilder bomb;
  const std::size_t kernel = bomb.Add({.Name = "kernel.bin", .Data = std::string(1 << 20, '\0')});
  for (int i = 0; i < 30; ++i) bomb.AddAlias("copy" + std::to_string(i) + ".bin", kernel);
  const std::string bomb_zip = bomb.Finish();
  // The aliases add entries but no data of their own. To reach 10000:1, the 31 entries of 1 MiB
  // each must come from a zip of at most 3250 bytes.
  ASSERT_GE(31.0 * (1 << 20) / static_cast<double>(bomb_zip.size()), 10000.0);

  std::string truncated = with({{.Name = "a.html", .Data = "text"}});
  // The closing record of a zip takes 22 bytes when it has no comment, so cutting 30 takes it away
  // whole.
  truncated.resize(truncated.size() - 30);

  TZipLimits few;
  few.MaxEntries = 2;
  TZipLimits small;
  // The two limits are met one at a time: two files of 500 bytes pass the entry limit but total
  // 1011 with the manifest, while one of 700 breaks the entry limit at a total of 711.
  small.MaxTotalBytes = 1000;
  small.MaxEntryBytes = 600;

  const struct {
    const char* what;
    std::string zip;
    std::string entry;    // named in the message
    std::string message;  // a part of it
    TZipLimits limits = {};
  } cases[] = {
      {"a .. level", with({{.Name = "../evil.html", .Data = "x"}}), "../evil.html", "\"..\" level"},
      {"a .. level inside", with({{.Name = "a/b/../../../evil.html", .Data = "x"}}), "a/b/../../../evil.html",
       "\"..\" level"},
      {"backslashes climbing", with({{.Name = "a\\..\\..\\evil.html", .Data = "x"}}), "a\\..\\..\\evil.html",
       "\"..\" level"},
      {"absolute", with({{.Name = "/tmp/evil.html", .Data = "x"}}), "/tmp/evil.html", "an absolute name"},
      {"absolute with a backslash", with({{.Name = "\\evil.html", .Data = "x"}}), "\\evil.html",
       "an absolute name"},
      {"a drive", with({{.Name = "C:evil.html", .Data = "x"}}), "C:evil.html", "a drive"},
      {"a NUL", with({{.Name = std::string("a.html\0.txt", 11), .Data = "x"}}), "a.html", "a NUL"},
      {"a link", with({{.Name = "link", .Data = "/etc/passwd", .Deflate = false, .UnixMode = 0120777}}),
       "link", "its entry \"link\" is a symbolic link"},
      {"a device", with({{.Name = "dev", .Data = "", .UnixMode = 020644}}), "dev", "a device"},
      {"a fifo", with({{.Name = "fifo", .Data = "", .UnixMode = 010644}}), "fifo", "a device"},
      {"the same name in another case",
       with({{.Name = "a/Page.html", .Data = "1"}, {.Name = "A\\PAGE.HTML", .Data = "2"}}), "A\\PAGE.HTML",
       "a second entry of the same name"},
      {"the same name through dot levels",
       with({{.Name = "a/x.html", .Data = "1"}, {.Name = "./a//x.html", .Data = "2"}}), "./a//x.html",
       "a second entry of the same name"},
      {"the same Latin-1 name in another case",
       with({{.Name = "\xC3\xA9t\xC3\xA9.html", .Data = "1"},
             {.Name = "\xC3\x89T\xC3\x89.html", .Data = "2"}}),
       "\xC3\x89T\xC3\x89.html", "a second entry"},
      {"a file and a folder", with({{.Name = "x", .Data = "1"}, {.Name = "x/y.html", .Data = "2"}}), "x",
       "a file where another entry has a folder"},
      {"too many entries", with({{.Name = "a", .Data = "1"}, {.Name = "b", .Data = "2"}}), "",
       "more than the 2 allowed", few},
      {"too many bytes",
       with({{.Name = "a", .Data = std::string(500, 'a')}, {.Name = "b", .Data = std::string(500, 'b')}}),
       "b", "its entry \"b\" brings the entries up to it to 1011 bytes, more than the 1000 allowed", small},
      {"too large an entry", with({{.Name = "big", .Data = std::string(700, 'a')}}), "big",
       "its entry \"big\" unpacks to 700 bytes, more than the 600 allowed for one entry", small},
      {"10,000:1 with overlapping entries", bomb_zip, "copy", "overlaps the data"},
      {"1000 MiB of zeros declared honestly", with({HonestZeros("zeros.bin")}), "zeros.bin",
       "more than 1000 times its packed size"},
      {"truncated", truncated, "", "no end of central directory"},
      {"a lying size",
       with({{.Name = "a.html", .Data = "x"},
             {.Name = "liar.html", .Data = std::string(9000, 'l'), .DeclaredSize = 10}}),
       "liar.html", "larger than the 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = Refusal(c.zip, c.limits);
    EXPECT_NE(message.find("hostile.zip"), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    if (!c.entry.empty()) {
      // No closing quote is searched, so "copy" fits whichever alias is named and "a.html" fits
      // the name that goes on after a NUL.
      EXPECT_NE(message.find("\"" + c.entry), std::string::npos) << message;
    }
    // Holds for the lying size as well: liar.html comes after two good entries, and whatever was
    // unpacked by then has to be gone.
    EXPECT_TRUE(CacheContent().empty()) << CacheContent().front();
  }
  // Nothing was written outside the cache either.
  EXPECT_FALSE(fs::exists(zips_.path() + "/../evil.html"));
  EXPECT_FALSE(fs::exists("/tmp/evil.html"));
}

}  // namespace
}  // namespace drovane
