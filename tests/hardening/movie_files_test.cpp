// Where a course's movies may write text files and open documents: the forms
// a hostile or careless movie tries ("..", placeholders that name the root,
// links onto files elsewhere, hidden names, a name cut at a NUL) against the
// folders that belong to the learner and the course, each made in the test's
// own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/disc/movie_files.h"
#include "support/form_fixture.h"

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
      // A tracking folder outside the home, course, removable media and chosen folders takes none.
      {W(Scratch("outside/store/d.txt")), Scratch("outside/store/d.txt"), std::nullopt, true,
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

// The tracking folder that a movie names takes text files only below the
// learner's home, the course, removable media or a folder chosen in a
// dialog; elsewhere the tracking is still kept there, and the log says that
// text files are not.
TEST_F(MovieFilesTest, ATrackingFolderTakesTextFilesOnlyBelowTheHomeTheCourseAndChosenFolders) {
  // A documents folder of its own, so that the home is no place by itself.
  WriteFile(Scratch("home/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  fs::create_directories(Scratch("home/Documents"));
  host_.SaveAnswers = {W(Scratch("outside/chosen/first"))};
  MenuCommand(u"WriteTextFileAs", u"txt;first;x");
  ASSERT_EQ(ReadFile(Scratch("outside/chosen/first.txt")), "x");
  struct Case {
    std::string track_path;
    bool takes_text_files;
  } cases[] = {
      {Scratch("home/store"), true},
      {Scratch("home/deep/er/store"), true},
      {Scratch("outside/chosen/store"), true},
      {Scratch("outside/store"), false},
      {Scratch("outside"), false},
      {Scratch("home/.local/store"), false},
  };
  MenuCommand(u"SetTrackMode", u"file");
  MenuCommand(u"SetTrackingId", u"c");
  for (const Case& c : cases) {
    const std::size_t notes = LogLinesWith("where the tracking is kept but text files are not written");
    MenuCommand(u"SetTrackPath", W(c.track_path));
    const std::string file = c.track_path + "/notes.txt";
    MenuCommand(u"WriteTextFile", W(file) + u";new");
    EXPECT_EQ(fs::exists(file), c.takes_text_files) << c.track_path;
    EXPECT_EQ(LogLinesWith("where the tracking is kept but text files are not written"),
              notes + !c.takes_text_files)
        << c.track_path;
    // The tracking is kept there all the same.
    MenuCommand(u"AddUser", u"ann;pw");
    EXPECT_TRUE(fs::exists(c.track_path + "/c/users.xml")) << c.track_path;
  }
  EXPECT_TRUE(host_.Errors.empty());
}

TEST(MovieFilePlacesTest, AFolderAMovieNamesCountsOnlyBelowTheBasesAndNeverInTheSystem) {
  TMovieFilePlaces places;
  for (const char* base : {"/media", "/run/media", "/mnt", "/home/ann"}) places.AllowMovieFoldersBelow(base);
  places.AllowMovieFoldersBelow("/");  // the root would allow everything: ignored
  struct Case {
    std::string folder;
    bool counts;
  } cases[] = {
      {"/media/ann/USB/store", true},
      {"/run/media/ann/USB", true},
      {"/mnt/share", true},
      {"/home/ann/store", true},
      {"/home/ann/.config", false},
      {"/home/bob", false},
      {"/etc/cron.d", false},
      {"/usr/local/share", false},
      {"/var/tmp/x", false},
      {"/", false},
      {"relative", false},
      {"/mnt/../etc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!places.MovieFolderRefusal(c.folder), c.counts) << c.folder;
}

// Another program of the machine swaps a link in and out of a place where
// text files may go (a shared temporary folder, a folder it may write): the
// link is in place at the check or at the write, never both. Each case runs
// its writes for a few seconds against a thread that exchanges the level
// with a link to the outside folder; nothing outside may change.
TEST_F(MovieFilesTest, ALinkSwappedInDuringTheWriteLeadsNowhereOutside) {
  struct Case {
    const char* name;
    std::string swapped;  // the level that is exchanged with a link to the outside
    std::string link_target;
    std::u16string command;
    std::u16string args;
    std::u16string dialog_answer = {};  // the save dialog's answer before each write
  } cases[] = {
      {"the file", Scratch("home/race.txt"), Scratch("outside/target.txt"), u"WriteTextFile",
       u"[$MYDOCUMENTS]\\race.txt;new"},
      {"a folder", Scratch("home/dir"), Scratch("outside"), u"WriteTextFile",
       u"[$MYDOCUMENTS]\\dir\\x.txt;new"},
      {"a folder above a missing one", Scratch("home/dir"), Scratch("outside"), u"WriteTextFile",
       u"[$MYDOCUMENTS]\\dir\\made\\y.txt;new"},
      {"the file of a save dialog", Scratch("chosen/as.txt"), Scratch("outside/target.txt"),
       u"WriteTextFileAs", u"txt;as;new", W(Scratch("chosen/as"))},
  };
  fs::create_directories(Scratch("home/dir"));
  fs::create_directories(Scratch("chosen"));
  WriteFile(Scratch("home/race.txt"), "old");
  WriteFile(Scratch("chosen/as.txt"), "old");
  const auto outside = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Scratch("outside")))
      names.push_back(e.path().string() + (e.is_regular_file() ? "=" + ReadFile(e.path()) : ""));
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    const std::vector<std::string> before = outside();
    const std::string spare = Scratch("spare");
    fs::create_directories(spare);
    fs::create_symlink(c.link_target, spare + "/link");
    std::atomic<bool> stop = false;
    const std::string link = spare + "/link";
    std::thread swapper([&] {
      for (unsigned swaps = 0; !stop;) {
        // A write that replaced the link with its file ended the race: a new link.
        if (!fs::is_symlink(c.swapped) && !fs::is_symlink(link) && !fs::is_directory(link)) {
          ::unlink(link.c_str());
          ::symlink(c.link_target.c_str(), link.c_str());
        }
        ::renameat2(AT_FDCWD, c.swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        // The real level stays a moment now and then, so that some writes go
        // through on a busy machine too; the link comes back at any point of one.
        if (!fs::is_symlink(c.swapped) && ++swaps % 64 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const std::size_t log_before = host_.Log.size();
    std::size_t writes = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
         std::chrono::steady_clock::now() < end; ++writes) {
      if (!c.dialog_answer.empty()) host_.SaveAnswers = {c.dialog_answer};
      MenuCommand(c.command, c.args);
    }
    stop = true;
    swapper.join();
    // The level is back where it was, the link in the spare folder.
    if (fs::is_symlink(c.swapped))
      ::renameat2(AT_FDCWD, c.swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    fs::remove_all(spare);
    std::size_t not_written = 0;
    for (std::size_t i = log_before; i < host_.Log.size(); ++i)
      not_written += host_.Log[i].starts_with("WriteTextFile refused: ") ||
                     host_.Log[i].starts_with("WriteTextFile failed: ");
    EXPECT_EQ(outside(), before) << c.name;
    // The race was run: some writes went through, inside.
    EXPECT_LT(not_written, writes) << c.name;
    EXPECT_GT(writes, 20u) << c.name;
  }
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
  // A relative answer (no dialog gives one) makes the current folder no place.
  const fs::path cwd = fs::current_path();
  fs::current_path(Scratch("outside"));
  host_.SaveAnswers = {u"relative"};
  MenuCommand(u"WriteTextFileAs", u"txt;relative;x");
  MenuCommand(u"WriteTextFile", u"again.txt;x");
  fs::current_path(cwd);
  // The folder as it was chosen: a link that another program puts in its
  // place later does not make where it leads a place for text files.
  fs::rename(Scratch("chosen"), Scratch("chosen-then"));
  fs::create_directory_symlink(Scratch("outside"), Scratch("chosen"));
  for (const char* file : {"chosen/fourth.txt", "chosen/sub/fifth.txt"})
    MenuCommand(u"WriteTextFile", W(Scratch(file)) + u";fourth");
  MenuCommand(u"SetTrackPath", W(Scratch("chosen")));
  MenuCommand(u"WriteTextFile", W(Scratch("chosen/sixth.txt")) + u";sixth");
  EXPECT_EQ(fs::directory_iterator(Scratch("outside"))->path(), Scratch("outside/target.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Scratch("outside")), fs::directory_iterator()), 1);
  EXPECT_EQ(LogLinesWith("WriteTextFile refused: "), 7u);  // before, chosen2, relative and again too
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
