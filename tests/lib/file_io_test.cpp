#include "lib/file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

std::u16string W(const std::string& utf8) { return Utf8ToUtf16(utf8); }

TEST(FileIo, TempFolderFromEnvironment) {
  ScopedEnv temp("TEMP", "/some/temp");
  EXPECT_EQ(TempFolder(), u"/some/temp/");
  ScopedEnv no_temp("TEMP", nullptr);
  ScopedEnv tmpdir("TMPDIR", "/other");
  EXPECT_EQ(TempFolder(), u"/other/");
  ScopedEnv no_tmpdir("TMPDIR", nullptr);
  EXPECT_EQ(TempFolder(), u"/tmp/");
}

TEST(FileIo, NewTempSubfolderTakesFirstFreeNumber) {
  TempDir dir;
  ScopedEnv temp("TEMP", dir.path().c_str());
  fs::create_directory(dir / "drovane_player1");
  fs::create_directory(dir / "drovane_player2");
  const std::u16string got = NewTempSubfolder(u"drovane_player");
  EXPECT_EQ(got, W(dir / "drovane_player3/"));
  EXPECT_TRUE(fs::is_directory(dir / "drovane_player3"));
}

TEST(FileIo, NewTempSubfolderWithoutTempFolderIsEmpty) {
  ScopedEnv temp("TEMP", "/nonexistent/drovane/temp");
  EXPECT_EQ(NewTempSubfolder(u"x"), u"");
}

TEST(FileIo, NewTempSubfolderThatCannotBeCreatedRaises) {
  TempDir dir;
  ScopedEnv temp("TEMP", (dir / "file").c_str());
  WriteFile(dir / "file", "");  // a file where the folder would go: exists but is no folder
  EXPECT_EQ(NewTempSubfolder(u"x"), u"");
  fs::create_directory(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0500);
  ScopedEnv temp2("TEMP", (dir / "ro").c_str());
  if (::geteuid() != 0) {
    EXPECT_THROW(NewTempSubfolder(u"x"), EInOutError);
  }
}

TEST(FileIo, WindowsFolderAndSystemDrive) {
  EXPECT_EQ(WindowsFolder(), u"/");
  EXPECT_EQ(SystemDrive(), u"");
}

TEST(FileIo, MyDocumentsFromUserDirs) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(MyDocumentsFolder(), W(dir.path()));
  WriteFile(dir / ".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(MyDocumentsFolder(), W(dir / "Dokumente"));
}

TEST(FileIo, DeleteFolderRecursive) {
  TempDir dir;
  WriteFile(dir / "t/a.txt", "a");
  WriteFile(dir / "t/sub/b.txt", "b");
  WriteFile(dir / "t/sub/deeper/c.txt", "c");
  EXPECT_TRUE(DeleteFolder(W(dir / "t/"), true));
  EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(FileIo, DeleteFolderWithoutRecursionLeavesContent) {
  TempDir dir;
  WriteFile(dir / "t/a.txt", "a");
  EXPECT_FALSE(DeleteFolder(W(dir / "t"), false));
  EXPECT_TRUE(fs::exists(dir / "t/a.txt"));
  fs::create_directory(dir / "empty");
  EXPECT_TRUE(DeleteFolder(W(dir / "empty"), false));
}

TEST(FileIo, ReadOnlyFileStopsTheDeletion) {
  TempDir dir;
  WriteFile(dir / "t/ro.txt", "keep");
  ::chmod((dir / "t/ro.txt").c_str(), 0444);
  EXPECT_FALSE(RemoveFile(W(dir / "t/ro.txt")));
  EXPECT_FALSE(DeleteFolder(W(dir / "t"), true));
  EXPECT_EQ(ReadFile(dir / "t/ro.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(dir / "t"));
  ::chmod((dir / "t/ro.txt").c_str(), 0644);
  EXPECT_TRUE(RemoveFile(W(dir / "t/ro.txt")));
  EXPECT_FALSE(RemoveFile(W(dir / "t/ro.txt")));
}

TEST(FileIo, ReadTextFileLineEnds) {
  TempDir dir;
  const std::pair<std::string, std::u16string> cases[] = {{"a\nb", u"a\r\nb\r\n"},
                                                          {"a\nb\n", u"a\r\nb\r\n"},
                                                          {"a\r\nb\r\n", u"a\r\nb\r\n"},
                                                          {"a\rb\n", u"ab\r\n"},
                                                          {"", u""},
                                                          {"\n", u"\r\n"},
                                                          {"\n\n", u"\r\n\r\n"},
                                                          {"a\x1A"
                                                           "b\nc",
                                                           u"a\r\n"},
                                                          {"\x1A"
                                                           "a",
                                                           u""},
                                                          {"caf\xE9\n", u"café\r\n"},
                                                          {"\x80", u"€\r\n"}};
  for (const auto& [bytes, want] : cases) {
    WriteFile(dir / "f.txt", bytes);
    EXPECT_EQ(ReadTextFile(dir / "f.txt"), want);
  }
  EXPECT_EQ(ReadTextFile(dir / "missing.txt"), u"");
  // A name longer than any file name can be is a missing file, not an error.
  EXPECT_EQ(ReadTextFile(dir / (std::string(300, 'x') + "/users.xml")), u"");
  EXPECT_EQ(ReadFileBytes(dir / std::string(300, 'x')), "");
}

TEST(FileIo, ReadTextFileOfUnreadableFileRaises) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  WriteFile(dir / "f.txt", "x");
  ::chmod((dir / "f.txt").c_str(), 0);
  EXPECT_THROW(ReadTextFile(dir / "f.txt"), EInOutError);
}

TEST(FileIo, WriteStringToFileExactBytes) {
  TempDir dir;
  EXPECT_TRUE(WriteStringToFile("a\r\n\xE9", dir / "f.txt"));
  EXPECT_EQ(ReadFile(dir / "f.txt"), "a\r\n\xE9");
  EXPECT_TRUE(WriteStringToFile("", dir / "f.txt"));
  EXPECT_TRUE(fs::exists(dir / "f.txt"));
  EXPECT_EQ(fs::file_size(dir / "f.txt"), 0u);
  EXPECT_FALSE(WriteStringToFile("x", dir / "no/such/folder.txt"));
  EXPECT_FALSE(fs::exists(dir / "no"));
  // No temporary file is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileIo, WriteStringToFileKeepsOldContentWhenTheWriteFails) {
  TempDir dir;
  WriteFile(dir / "tracking.xml", "old document");
  // A file-size limit makes the write fail part-way, as a full disk would.
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 4;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = WriteStringToFile("a much longer new document", dir / "tracking.xml");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadFile(dir / "tracking.xml"), "old document");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileIo, WriteStringToFileRefusesReadOnlyFileAndKeepsMode) {
  TempDir dir;
  WriteFile(dir / "ro.txt", "old");
  ::chmod((dir / "ro.txt").c_str(), 0444);
  EXPECT_FALSE(WriteStringToFile("new", dir / "ro.txt"));
  EXPECT_EQ(ReadFile(dir / "ro.txt"), "old");
  WriteFile(dir / "private.txt", "old");
  ::chmod((dir / "private.txt").c_str(), 0600);
  EXPECT_TRUE(WriteStringToFile("new", dir / "private.txt"));
  EXPECT_EQ(fs::status(dir / "private.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Into an open folder: nothing is followed, a link at the name is refused
// and stays as it was.
TEST(FileIo, WriteStringToFileAtFollowsNothing) {
  TempDir dir;
  WriteFile(dir / "outside.txt", "keep");
  WriteFile(dir / "in/old.txt", "old");
  WriteFile(dir / "in/ro.txt", "ro");
  fs::permissions(dir / "in/ro.txt", fs::perms::owner_read);
  fs::create_directories(dir / "in/sub");
  fs::create_symlink(dir / "outside.txt", dir / "in/link.txt");
  const int folder = ::open((dir / "in").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const struct {
    std::string name;
    bool written;
    std::string reason;
  } cases[] = {
      {"new.txt", true, ""},
      {"old.txt", true, ""},
      {"link.txt", false, "a symbolic link has the name of the file"},
      {"sub", false, "a folder has the name of the file"},
      {"ro.txt", false, "the file is read-only"},
      {"sub/x.txt", false, "no file name"},
      {"..", false, "no file name"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(WriteStringToFileAt(folder, c.name, "new", dir / ("in/" + c.name), &reason), c.written)
        << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    if (c.written) {
      EXPECT_EQ(ReadFile(dir / ("in/" + c.name)), "new");
    }
  }
  ::close(folder);
  EXPECT_EQ(ReadFile(dir / "outside.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "in/link.txt"));
  EXPECT_FALSE(fs::exists(dir / "in/sub/x.txt"));
  EXPECT_EQ(ReadFile(dir / "in/ro.txt"), "ro");
}

TEST(FileIo, BackslashesAndLetterCaseFromWindowsCourses) {
  TempDir dir;
  WriteFile(dir / "SCO_0001/Player.swf", "movie");
  WriteFile(dir / "Docs/Guide.PDF", "pdf");
  EXPECT_TRUE(FileExists(dir.path() + "\\SCO_0001\\player.swf"));
  EXPECT_TRUE(FileExists(dir / "sco_0001/PLAYER.SWF"));
  EXPECT_TRUE(FileExists(dir / "docs\\guide.pdf"));
  EXPECT_FALSE(FileExists(dir / "docs"));
  EXPECT_TRUE(FolderExists(dir / "DOCS"));
  EXPECT_EQ(ReadTextFile(dir / "sco_0001\\player.SWF"), u"movie\r\n");
  // A file written into an existing folder of other case lands in that folder.
  EXPECT_TRUE(WriteStringToFile("n", dir / "docs/notes.txt"));
  EXPECT_EQ(ReadFile(dir / "Docs/notes.txt"), "n");
  // A name longer than the system takes is not looked up level by level: it
  // names nothing, and keeps its letters.
  std::string long_name = dir / "docs";
  while (long_name.size() < 100000) long_name += "/a/..";
  EXPECT_EQ(SystemPath(std::string_view(long_name)), long_name);
  EXPECT_FALSE(FolderExists(long_name));
}

TEST(FileIo, AnsiNamesBecomeUtf8OnDisk) {
  TempDir dir;
  EXPECT_TRUE(WriteStringToFile("x", dir / "caf\xE9.txt"));  // é in Windows-1252
  EXPECT_TRUE(fs::exists(dir / "caf\xC3\xA9.txt"));
  EXPECT_TRUE(FileExists(W(dir / "caf\xC3\xA9.txt")));
}

TEST(FileIo, ForceFoldersCreatesParents) {
  TempDir dir;
  EXPECT_TRUE(ForceFolders(dir / "a\\b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(ForceFolders(dir / "a/b/c/"));
  WriteFile(dir / "file", "");
  EXPECT_FALSE(ForceFolders(dir / "file/sub"));
}

TEST(FileIo, PathParts) {
  EXPECT_EQ(ExtractFilePath(std::string_view("C:\\Course\\SCO_0001\\player.swf")), "C:\\Course\\SCO_0001\\");
  EXPECT_EQ(ExtractFilePath(std::string_view("a/b\\c.txt")), "a/b\\");
  EXPECT_EQ(ExtractFilePath(std::string_view("c.txt")), "");
  EXPECT_EQ(ExtractFileName(std::u16string_view(u"docs/a.pdf")), u"a.pdf");
  EXPECT_EQ(ExtractFileName(std::u16string_view(u"a.pdf")), u"a.pdf");
}

TEST(FileIo, WidePathsReachTheFileSystemInFullUnicode) {
  CodePageOverride western(1252);  // which has no Cyrillic letter
  TempDir dir;
  for (const char* login : {"иван", "петр"}) {
    const std::u16string folder = W(dir / "course") + u"\\" + W(login);
    ASSERT_TRUE(ForceFolders(folder));
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_TRUE(WriteStringToFile(std::string("progress of ") + login, folder + u"\\tracking.xml"));
    EXPECT_TRUE(FileExists(folder + u"\\tracking.xml"));
  }
  EXPECT_EQ(ReadFile(dir / "course/иван/tracking.xml"), "progress of иван");
  EXPECT_EQ(ReadFileBytes(W(dir / "course/петр/tracking.xml")), "progress of петр");
  EXPECT_FALSE(fs::exists(dir / "course/????"));
}

TEST(FileIo, NamedFoldersStayReachableThroughTheirAnsiForm) {
  TempDir dir;
  const std::string documents = dir / "Документы";
  fs::create_directories(documents);
  fs::create_directories(dir / "?????????z");
  AddNamedFolder(documents + "/");
  {
    CodePageOverride western(1252);
    const std::string ansi = NarrowAnsi(W(documents));  // ".../?????????"
    ASSERT_NE(ansi.find('?'), std::string::npos);
    EXPECT_TRUE(FolderExists(ansi));
    EXPECT_TRUE(WriteStringToFile("a", ansi + "\\notes.txt"));
    EXPECT_EQ(ReadFile(documents + "/notes.txt"), "a");
    EXPECT_TRUE(FileExists(WidenAnsi(ansi) + u"\\notes.txt"));
    // Only whole levels: a folder that merely begins with the same form is itself.
    EXPECT_TRUE(WriteStringToFile("b", ansi + "z/other.txt"));
    EXPECT_TRUE(fs::exists(dir / "?????????z/other.txt"));
  }
  CodePageOverride cyrillic(1251);  // the name has a form there
  EXPECT_TRUE(FileExists(NarrowAnsi(W(documents + "/notes.txt"))));
}

TEST(FileIo, TheLongestNamedFolderWins) {
  CodePageOverride western(1252);
  TempDir dir;
  const std::string home = dir / "андрей";
  fs::create_directories(home + "/Документы");
  AddNamedFolder(home);
  AddNamedFolder(home + "/Документы");
  EXPECT_TRUE(WriteStringToFile("x", NarrowAnsi(W(home + "/Документы/a.txt"))));
  EXPECT_TRUE(fs::exists(home + "/Документы/a.txt"));
  EXPECT_TRUE(WriteStringToFile("y", NarrowAnsi(W(home + "/b.txt"))));
  EXPECT_TRUE(fs::exists(home + "/b.txt"));
}

TEST(FileIo, DoubleByteNamesAreNeverSplit) {
  CodePageOverride japanese(932);
  TempDir dir;
  // "ソ" is 0x83 0x5C: its trail byte is the value of "\\".
  const std::string so = "\x83\x5C";
  EXPECT_TRUE(WriteStringToFile("x", dir / (so + ".txt")));
  EXPECT_TRUE(fs::exists(dir / "ソ.txt"));
  EXPECT_TRUE(ForceFolders(dir.path() + "\\" + so + "\\" + so));
  EXPECT_TRUE(fs::is_directory(dir / "ソ/ソ"));
  EXPECT_EQ(ExtractFileName(std::string_view("a\\" + so)), so);
  EXPECT_EQ(ExtractFilePath(std::string_view("x\\" + so + "\\y.txt")), "x\\" + so + "\\");
  EXPECT_EQ(ExtractFilePath(std::string_view(so)), "");

  WriteFile(dir / "text.txt", "\x93\xFA\x96\x7B\r\n" + so);
  EXPECT_EQ(ReadTextFile(dir / "text.txt"), u"日本\r\nソ\r\n");
}

TEST(FileIo, ExecutableFolderEndsWithSeparator) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(FolderExists(folder));
}

}  // namespace
}  // namespace drovane
