// Where a course's movies may write text files and open documents: the forms
// a hostile or careless movie tries ("..", placeholders that name the root,
// links onto files elsewhere, hidden names, a name cut at a NUL) against the
// folders that belong to the learner and the course, each made in the test's
// own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/form_fixture.h"

namespace drovane::testing_support {
namespace {

namespace fs = std::filesystem;

class MovieFilesTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Start();
    WriteFile(Scratch("outside/target.txt"), "keep");
    WriteFile(Scratch("home/.profile"), "keep");
    WriteFile(Scratch("home/inner.txt"), "old");
    fs::create_symlink(Scratch("outside/target.txt"), Scratch("home/link.txt"));
    fs::create_symlink(Scratch("outside"), Scratch("home/linkdir"));
    fs::create_symlink(Scratch("home/inner.txt"), Scratch("home/inlink.txt"));
    fs::create_symlink(Scratch("outside"), Course("lnk"));
  }
  std::string Course(const std::string& rel) const { return course_.Path(rel); }
  std::size_t LogLinesWith(const std::string& text) const {
    return static_cast<std::size_t>(
        std::count_if(host_.Log.begin(), host_.Log.end(),
                      [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
};

TEST_F(MovieFilesTest, TextFilesGoOnlyIntoTheLearnersAndTheCoursesFolders) {
  struct Case {
    std::u16string path;
    std::string file;                    // the file to look at afterwards
    std::optional<std::string> content;  // what it holds then; nullopt: it does not exist
    bool refused;
    std::string track_path = {};  // set by the movie before the write
    std::string cwd = {};
  } cases[] = {
      // Outside every allowed folder, in the forms movies use.
      {W(Scratch("outside/a.txt")), Scratch("outside/a.txt"), std::nullopt, true},
      {u"rel.txt", Scratch("outside/rel.txt"), std::nullopt, true, {}, Scratch("outside")},
      {u"[$MYDOCUMENTS]\\..\\outside\\b.txt", Scratch("outside/b.txt"), std::nullopt, true},
      {u"[$APPLICATION]\\..\\outside\\c.txt", Scratch("outside/c.txt"), std::nullopt, true},
      {u"[$ROOT]" + W(Scratch("outside/d.txt")), Scratch("outside/d.txt"), std::nullopt, true},
      {u"[$WINDOWS]" + W(Scratch("outside/e.txt").substr(1)), Scratch("outside/e.txt"), std::nullopt, true},
      {u"[$MYDOCUMENTS]\\new\\..\\..\\outside\\f.txt", Scratch("home/new"), std::nullopt, true},
      // Links that lead out, hidden names, a name cut at a NUL.
      {u"[$MYDOCUMENTS]\\link.txt", Scratch("outside/target.txt"), "keep", true},
      {u"[$MYDOCUMENTS]\\linkdir\\g.txt", Scratch("outside/g.txt"), std::nullopt, true},
      {u"[$MYDOCUMENTS]\\.profile", Scratch("home/.profile"), "keep", true},
      {u"[$MYDOCUMENTS]\\.config\\autostart\\x.desktop", Scratch("home/.config/autostart"), std::nullopt,
       true},
      {u"[$MYDOCUMENTS]\\notes.txt" + std::u16string(1, u'\0') + u".bak", Scratch("home/notes.txt"),
       std::nullopt, true},
      // A name longer than the system takes, of half a million levels.
      {u"[$MYDOCUMENTS]\\" +
           [] {
             std::u16string levels;
             for (int i = 0; i < 500000; ++i) levels += u"a\\";
             return levels;
           }() +
           u"x.txt",
       Scratch("home/a"), std::nullopt, true},
      // A tracking folder that a movie names inside a hidden folder allows nothing.
      {W(Scratch("outside/.h/h.txt")), Scratch("outside/.h"), std::nullopt, true, Scratch("outside/.h")},
      // Allowed: documents, course, temporary folder, tracking folder, a link that stays inside.
      {u"[$MYDOCUMENTS]\\notes\\a.txt", Scratch("home/notes/a.txt"), "new", false},
      {u"[$APPLICATION]\\data\\b.txt", Course("data/b.txt"), "new", false},
      {W(Scratch("tmp/c.txt")), Scratch("tmp/c.txt"), "new", false},
      {W(Scratch("outside/store/d.txt")), Scratch("outside/store/d.txt"), "new", false,
       Scratch("outside/store")},
      {u"[$MYDOCUMENTS]\\inlink.txt", Scratch("home/inner.txt"), "new", false},
  };
  const fs::path before = fs::current_path();
  std::size_t refused = 0;
  for (const Case& c : cases) {
    MenuCommand(u"SetTrackPath", W(c.track_path));
    if (!c.cwd.empty()) fs::current_path(c.cwd);
    MenuCommand(u"WriteTextFile", c.path + u";new");
    fs::current_path(before);
    refused += c.refused;
    const std::string where = U8(c.path);
    if (c.content)
      EXPECT_EQ(ReadFile(c.file), *c.content) << where;
    else
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.file))) << where;
    EXPECT_EQ(LogLinesWith("WriteTextFile refused: "), refused) << where;
  }
  // The movie is told nothing, as for any write that fails.
  EXPECT_TRUE(host_.Errors.empty());
  EXPECT_TRUE(host_.Messages.empty());
}

TEST_F(MovieFilesTest, AFolderChosenInASaveDialogTakesTextFilesForTheRestOfTheRun) {
  MenuCommand(u"WriteTextFile", W(Scratch("chosen/before.txt")) + u";x");
  EXPECT_FALSE(fs::exists(Scratch("chosen")));
  host_.SaveAnswers = {W(Scratch("chosen/report"))};
  MenuCommand(u"WriteTextFileAs", u"txt;report;first");
  EXPECT_EQ(ReadFile(Scratch("chosen/report.txt")), "first");
  MenuCommand(u"WriteTextFile", W(Scratch("chosen/later.txt")) + u";second");
  EXPECT_EQ(ReadFile(Scratch("chosen/later.txt")), "second");
  // The dialog's folder, not what lies beside it.
  MenuCommand(u"WriteTextFile", W(Scratch("chosen2.txt")) + u";third");
  EXPECT_FALSE(fs::exists(Scratch("chosen2.txt")));
}

TEST_F(MovieFilesTest, ALongArgumentIsWrittenWholeAndLoggedInPart) {
  // Four million separators: no field of its own each.
  const std::u16string content(std::size_t{4} << 20, u';');
  MenuCommand(u"WriteTextFile", W(Scratch("tmp/long.txt")) + u";" + content);
  EXPECT_EQ(ReadFile(Scratch("tmp/long.txt")), std::string(content.size(), ';'));
  ASSERT_FALSE(host_.Log.empty());
  const std::string& line = host_.Log.back();
  EXPECT_LT(line.size(), 70000u);
  EXPECT_TRUE(line.ends_with(" [... " +
                             std::to_string(Scratch("tmp/long.txt").size() + 1 + content.size() - 65536) +
                             " more characters]"))
      << line.substr(line.size() - 100);
}

TEST_F(MovieFilesTest, DocumentsOpenOnlyFromTheCourseAndTheLearnersFoldersAndAddressesAsTheyAre) {
  const std::vector<TOpenCase> cases = {
      {u"docs/guide.pdf", Folder() + "docs\\guide.pdf"},
      {W(Scratch("home/letter.pdf")), Scratch("home/letter.pdf")},
      {W(Scratch("outside/target.txt")), ""},
      {u"../outside/target.txt", ""},
      {u"lnk/target.txt", ""},
      {W(Scratch("home/.profile")), ""},
      {u"docs/guide.pdf" + std::u16string(1, u'\0') + u"x", ""},
      {u"http://example.org/a b", "http://example.org/a b"},
      {u"HTTPS://example.org/", "HTTPS://example.org/"},
      {u"mailto:tutor@example.org", "mailto:tutor@example.org"},
      // Any other scheme is a name inside the course folder.
      {u"file:///etc/passwd", Folder() + "file:\\\\\\etc\\passwd"},
  };
  const std::size_t refused = ExpectOpenedDocuments(cases);
  EXPECT_EQ(LogLinesWith("OnOpenDocument refused: "), refused);
  EXPECT_TRUE(host_.Errors.empty());
}

}  // namespace
}  // namespace drovane::testing_support
