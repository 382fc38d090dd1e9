// Files the program reads that are no regular files, or far too large: a
// named pipe with no writer, a link onto /dev/zero, a sparse file of 40 GB,
// each made in the test's own folder in place of a course or store document.
// The program must neither wait for a writer nor try to hold the file in
// memory: it says which file it cannot read, and goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "base/errors.h"
#include "lib/file_io.h"
#include "support/form_fixture.h"

namespace drovane::testing_support {
namespace {

namespace fs = std::filesystem;

enum class TDamage { Fifo, DevZero, Sparse };

// Puts the damage in place of path.
void Damage(const std::string& path, TDamage damage) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove(path);
  switch (damage) {
    case TDamage::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case TDamage::DevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case TDamage::Sparse:
      WriteFile(path, "");
      fs::resize_file(path, std::uintmax_t{40} << 30);
      break;
  }
}

const char* Name(TDamage damage) {
  switch (damage) {
    case TDamage::Fifo:
      return "a named pipe";
    case TDamage::DevZero:
      return "a link onto /dev/zero";
    case TDamage::Sparse:
      return "a sparse file of 40 GB";
  }
  return "";
}

TEST(UnreadableFilesTest, TheFileReadersRefuseWhatIsNoRegularFileAndWhatPassesTheirBound) {
  TempDir dir;
  struct Case {
    TDamage damage;
    std::size_t bound;
    const char* says;
  } cases[] = {
      {TDamage::Fifo, kNoSizeBound, "not a regular file"},
      {TDamage::DevZero, kNoSizeBound, "not a regular file"},
      {TDamage::Sparse, kMaxXmlDocumentBytes, "larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "f.xml";
    Damage(path, c.damage);
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { ReadFileBytes(path, c.bound); },
             [&] { ReadTextFile(path, c.bound); },
             [&] { ReadRegularFile(path, c.bound); },
         }) {
      try {
        read();
        ADD_FAILURE() << Name(c.damage) << " was read";
      } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
    }
  }
  // A file within the bound, a folder and a missing file read as before.
  WriteFile(dir / "small.xml", "<a/>");
  EXPECT_EQ(ReadFileBytes(dir / "small.xml", 4), "<a/>");
  EXPECT_THROW(ReadFileBytes(dir / "small.xml", 3), EInOutError);
  EXPECT_EQ(ReadFileBytes(dir.path(), 3), "");
  EXPECT_EQ(ReadFileBytes(dir / "missing.xml", 3), "");
}

// The player on a course and a store whose documents are damaged one at a time.
class UnreadableDocumentTest : public FormTest {
 protected:
  // The course's documents whole, as each case starts.
  void Mend() {
    WriteFile(course_.Path("imsmanifest.xml"), ManifestText({"SCO 1", "SCO 2", "SCO 3", "SCO 4", "SCO 5"}));
    WriteFile(course_.Path("SCO_0001/_course/course.xml"),
              "<course><design><look><![CDATA[blue]]></look></design></course>");
    WriteFile(course_.Path("_shared/blue/look.xml"), "<look bgcolor=\"#123456\"/>");
  }
  // What makes the program read the document: the start, a SCO's player
  // movie, the learner's tracking, the list of learners.
  enum class TRead { Start, Sco, Tracking, Users };
  void Read(TRead read) {
    Start();
    if (read == TRead::Sco) ShowSco(1);
    if (read == TRead::Tracking || read == TRead::Users) {
      MenuCommand(u"SetTrackMode", u"file");
      MenuCommand(u"SetTrackPath", W(Scratch("store")));
      MenuCommand(u"SetTrackingId", u"course1");
      MenuCommand(u"SetLogin", u"learner1");
      MenuCommand(read == TRead::Tracking ? u"LMSLoad" : u"GetUserList");
    }
  }
};

TEST_F(UnreadableDocumentTest, EachDocumentThatCannotBeReadIsNamedInOneErrorAndTheProgramGoesOn) {
  struct Case {
    std::string file;  // below the test's folder
    TRead read;
  } cases[] = {
      {"course/imsmanifest.xml", TRead::Start},     {"course/SCO_0001/_course/course.xml", TRead::Sco},
      {"course/_shared/blue/look.xml", TRead::Sco}, {"store/course1/learner1/tracking.xml", TRead::Tracking},
      {"store/course1/users.xml", TRead::Users},
  };
  for (const Case& c : cases) {
    for (const TDamage damage : {TDamage::Fifo, TDamage::DevZero, TDamage::Sparse}) {
      const std::string where = c.file + " as " + Name(damage);
      SCOPED_TRACE(where);
      Mend();
      Damage(Scratch(c.file), damage);
      host_.Errors.clear();
      NewForm();
      host_.Log.clear();
      Read(c.read);
      fs::remove(Scratch(c.file));
      // A course description or look that is a link out of the course (onto
      // /dev/zero) is not read at all: the log names it.
      if (damage == TDamage::DevZero && c.read == TRead::Sco) {
        EXPECT_TRUE(host_.Errors.empty());
        EXPECT_TRUE(std::any_of(host_.Log.begin(), host_.Log.end(), [&](const std::string& line) {
          return line.starts_with(Scratch(c.file) +
                                  " not read: it leads out of the course folder, to /dev/zero");
        }));
        continue;
      }
      ASSERT_FALSE(host_.Errors.empty());
      EXPECT_NE(host_.Errors.front().find(Scratch(c.file)), std::string::npos) << host_.Errors.front();
    }
  }
}

}  // namespace
}  // namespace drovane::testing_support
