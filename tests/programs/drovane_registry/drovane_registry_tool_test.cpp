// The drovane_registry program, run as a learner or an administrator would.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Runs the registry command-line program as a child process and checks its exit status, its output
// and the store files it leaves. Tool builds a quoted shell command and returns a TRun, while the
// fixture points the user and machine stores at files in a temporary folder through environment
// variables that the child inherits. Each call is a process of its own, so a value set by one call
// and read by another has gone through the file. The tests expect 0 for success, 1 for a request
// that could not be carried out and 2 for wrong usage.
struct TRun {
  // The exit code, or -1 if the pipe could not be opened or the command did not exit normally.
  int status;
  std::string output;  // standard output and error together
};

// Makes one shell word of any argument. A single quote cannot stand inside single quotes, so the
// word is closed, an escaped quote added and the word reopened: it's becomes 'it'\''s'. An empty
// argument becomes '', so it still reaches the program, as the empty value name below needs.
std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TRun Tool(std::initializer_list<std::string> args) {
  std::string command = Quote(DROVANE_REGISTRY_TOOL);
  for (const std::string& a : args) command += " " + Quote(a);
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buf[4096];
  // Drains the pipe before pclose waits for the child, which could otherwise block on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = ::pclose(pipe);
  // WEXITSTATUS has a meaning only when WIFEXITED holds; a child ended by a signal is reported as
  // -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RegistryToolTest : public ::testing::Test {
 protected:
  // The order of these members matters: the paths are built from dir_ and the environment entries
  // from the paths, and they are destroyed the other way round.
  TempDir dir_;
  std::string user_file_ = dir_ / "user/registry.sqlite";
  std::string machine_file_ = dir_ / "machine/registry.sqlite";
  ScopedEnv user_{"DROVANE_REGISTRY_USER", user_file_.c_str()};
  ScopedEnv machine_{"DROVANE_REGISTRY_MACHINE", machine_file_.c_str()};
};

TEST_F(RegistryToolTest, HelpVersionAndUsageErrors) {
  const TRun help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"list KEY", "get KEY NAME", "set KEY NAME TEXT", "delete KEY [NAME]",
                           "import FILE", "--machine", user_file_.c_str(), machine_file_.c_str()})
    EXPECT_TRUE(Has(help.output, part)) << part;
  const TRun version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(Has(version.output, "drovane_registry ")) << version.output;
  EXPECT_EQ(Tool({}).status, 2);
  EXPECT_EQ(Tool({"frobnicate", "x"}).status, 2);
  EXPECT_EQ(Tool({"get", "only-key"}).status, 2);
  // x.reg is not created here, and a missing import file gives status 1 elsewhere, so 2 shows that
  // the combination itself is refused.
  EXPECT_EQ(Tool({"--machine", "import", "x.reg"}).status, 2);
  // Neither help nor a usage error may create a store as a side effect.
  EXPECT_FALSE(fs::exists(user_file_));
}

TEST_F(RegistryToolTest, SetGetListDelete) {
  ASSERT_EQ(Tool({"set", "Software\\tesmor\\tracking", "users", "<users>\n</users>"}).status, 0);
  ASSERT_EQ(Tool({"set", "Software\\tesmor\\tracking\\course1", "", "default"}).status, 0);
  // Key and value names are looked up without regard to case, though they were set in another
  // spelling.
  const TRun get = Tool({"get", "SOFTWARE\\TESMOR\\Tracking", "USERS"});
  EXPECT_EQ(get.status, 0);
  // The value comes back with its inner line end, followed by one more that the program adds.
  EXPECT_EQ(get.output, "<users>\n</users>\n");
  const TRun list = Tool({"list", "software\\tesmor\\tracking"});
  EXPECT_EQ(list.status, 0);
  // The subkey is marked by a trailing backslash and comes before the value.
  EXPECT_EQ(list.output, "course1\\\nusers\n");
  // A value with an empty name is listed as (default).
  EXPECT_EQ(Tool({"list", "Software\\tesmor\\tracking\\course1"}).output, "(default)\n");
  // The user's store only: nothing went to the machine-wide one.
  EXPECT_FALSE(fs::exists(machine_file_));
  EXPECT_EQ(Tool({"--machine", "get", "Software\\tesmor\\tracking", "users"}).status, 1);

  EXPECT_EQ(Tool({"delete", "Software\\tesmor\\tracking", "users"}).status, 0);
  EXPECT_EQ(Tool({"get", "Software\\tesmor\\tracking", "users"}).status, 1);
  // Without a value name, delete removes the key and what lies below it: tracking and course1 were
  // still there.
  EXPECT_EQ(Tool({"delete", "Software\\tesmor"}).status, 0);
  const TRun gone = Tool({"list", "Software\\tesmor"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_TRUE(Has(gone.output, "no key")) << gone.output;
  EXPECT_EQ(Tool({"delete", "Software\\tesmor"}).status, 1);
  EXPECT_EQ(Tool({"delete", "\\"}).status, 1);
}

TEST_F(RegistryToolTest, MachineStoreIsWrittenOnlyWithMachine) {
  ASSERT_EQ(
      Tool({"--machine", "set", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "/opt"})
          .status,
      0);
  EXPECT_EQ(
      Tool({"--machine", "get", "software\\microsoft\\windows\\currentversion", "programfilesdir"}).output,
      "/opt\n");
  // Reading from the user's store does not fall back to the machine-wide one, where this value
  // does exist.
  EXPECT_EQ(Tool({"get", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"}).status, 1);
  // A store that cannot be written is reported, not ignored.
  ScopedEnv blocked("DROVANE_REGISTRY_MACHINE", (dir_ / "machine/registry.sqlite/inside").c_str());
  // The first set in this test made registry.sqlite a regular file, so a path that treats it as a
  // folder cannot be created. The override lasts until the end of the test.
  const TRun refused = Tool({"--machine", "set", "a", "b", "c"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.output, "registry store")) << refused.output;
}

// A store that cannot be used is told with its file and the cause alone,
// never with the words of a call that did not fail.
TEST_F(RegistryToolTest, AStoreThatCannotBeUsedIsToldWithItsFileAndCause) {
  // Each case pairs a step that spoils the user's store with the text both commands must then
  // print.
  const struct {
    const char* name;
    std::function<void()> make;
    std::string says;
  } cases[] = {
      {"newer",
       [&] {
         // A real store is made first, so that only its version field is wrong. ASSERT_EQ returns
         // from the lambda alone, which is why the lambda must return void.
         ASSERT_EQ(Tool({"set", "a", "b", "c"}).status, 0);
         std::string bytes = ReadFile(user_file_);
         // The four bytes are read as one big-endian number, so 0, 0, 0, 99 means version 99.
         bytes[60] = bytes[61] = bytes[62] = 0, bytes[63] = 99;  // the header's user version
         WriteFile(user_file_, bytes);
       },
       "the registry store was written by a newer version of the player (" + user_file_ + ")"},
      {"not a store", [&] { WriteFile(user_file_, std::string(4096, 'x')); }, user_file_},
      {"below a file", [&] { WriteFile(dir_ / "user", "x"); }, user_file_ + ")"},
  };
  for (const auto& c : cases) {
    // Starts each case without the previous store. In the last case "user" becomes a plain file
    // where the store's folder should be, and remove_all deals with a file as well as a folder.
    fs::remove_all(dir_ / "user");
    c.make();
    // Both commands run before the checks, the read first, so the write meets the same unusable
    // store.
    for (const TRun& run : {Tool({"get", "a", "b"}), Tool({"set", "a", "b", "d"})}) {
      EXPECT_EQ(run.status, 1) << c.name;
      EXPECT_TRUE(Has(run.output, c.says)) << c.name << ": " << run.output;
      // These are the words SQLite gives for its OK and row codes and the C library for error
      // number 0; they would turn up if a message were built from a code that holds no failure.
      for (const char* garbled : {"not an error", "another row available", "Success"})
        EXPECT_FALSE(Has(run.output, garbled)) << c.name << ": " << run.output;
    }
  }
}

TEST_F(RegistryToolTest, ImportsAnExportAndRefusesOtherFiles) {
  const std::string reg = dir_ / "tracking.reg";
  // The export covers both stores through its two root keys, has a quoted value that runs over a
  // line end, and holds one value that is not a string.
  WriteFile(reg,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\tesmor\\tracking\\course1\\learner1]\r\n"
            "\"tracking\"=\"<tracking>\r\n</tracking>\"\r\n"
            "\"visits\"=dword:00000002\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\tesmor\\tracking\\course1]\r\n"
            "\"users\"=\"<users/>\"\r\n");
  const TRun run = Tool({"import", reg});
  EXPECT_EQ(run.status, 0) << run.output;
  // The dword value costs a warning that names it, but the import still ends with status 0.
  EXPECT_TRUE(Has(run.output, "warning")) << run.output;
  EXPECT_TRUE(Has(run.output, "\"visits\"")) << run.output;
  // The carriage return and line feed inside the value are kept; the last line end is the
  // program's own.
  EXPECT_EQ(Tool({"get", "Software\\tesmor\\tracking\\course1\\learner1", "tracking"}).output,
            "<tracking>\r\n</tracking>\n");
  EXPECT_EQ(Tool({"--machine", "get", "Software\\tesmor\\tracking\\course1", "users"}).output, "<users/>\n");

  // Not an export: refused with a clear message, nothing written anywhere.
  const std::string before = ReadFile(user_file_);
  // The key and value lines are well formed; only the header line is missing.
  WriteFile(dir_ / "notes.reg", "[HKEY_CURRENT_USER\\Software\\x]\r\n\"a\"=\"b\"\r\n");
  const TRun refused = Tool({"import", dir_ / "notes.reg"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.output, "not a Windows registry export")) << refused.output;
  // Broken half-way: nothing of it is imported.
  WriteFile(dir_ / "broken.reg",
            "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\y]\r\n\"a\"=\"b\"\r\n\"c\"=hex(2):zz\r\n");
  const TRun broken = Tool({"import", dir_ / "broken.reg"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(Has(broken.output, "line 4")) << broken.output;
  // Compares the whole store file byte for byte, so even a write outside the key y would show
  // after the two refused imports.
  EXPECT_EQ(ReadFile(user_file_), before);
  EXPECT_EQ(Tool({"list", "Software\\y"}).status, 1);
  EXPECT_EQ(Tool({"import", dir_ / "missing.reg"}).status, 1);
}

TEST_F(RegistryToolTest, AnImportFileThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
  const std::string fifo = dir_ / "pipe.reg", sparse = dir_ / "huge.reg";
  // Nothing ever writes to this pipe, so an ordinary open for reading would wait forever. The
  // file's kind has to be found out without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(sparse, "REGEDIT4\r\n");
  // Extends the file to 1 << 30 = 1,073,741,824 bytes without writing them. Its first line is a
  // valid header, so the size is what must get it refused.
  fs::resize_file(sparse, std::uintmax_t{1} << 30);
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {"/dev/urandom", "not a regular file"},
      {fifo, "not a regular file"},
      {sparse, "larger than"},
      // Told as what they are, not as files that are no export.
      {dir_ / "missing.reg", "was not imported: No such file or directory"},
      {dir_ / "missing/deeper.reg", "was not imported: No such file or directory"},
      {dir_.path(), "was not imported: it is a folder"},
      {dir_ / "empty.reg", "was not imported: line 1: not a Windows registry export: the file is empty"},
      {dir_ / "text.reg", "was not imported: line 1: not a Windows registry export: the first line is"},
  };
  // The table above holds only paths, so these two files can be written after it, as long as that
  // is before the loop.
  WriteFile(dir_ / "empty.reg", "");
  WriteFile(dir_ / "text.reg", "hello\r\n[HKEY_CURRENT_USER\\x]\r\n");
  for (const auto& c : cases) {
    const TRun run = Tool({"import", c.file});
    EXPECT_EQ(run.status, 1) << c.file;
    // The message must name the file as well as the cause.
    EXPECT_TRUE(Has(run.output, c.file) && Has(run.output, c.says)) << run.output;
  }
  // None of the refused imports may leave a user store behind.
  EXPECT_FALSE(fs::exists(user_file_));
}

TEST_F(RegistryToolTest, TheImportSummaryListsEveryDeletion) {
  ASSERT_EQ(Tool({"set", "Software\\tesmor\\a", "v", "1"}).status, 0);
  ASSERT_EQ(Tool({"set", "Software\\other", "w", "2"}).status, 0);
  const std::string reg = dir_ / "deletions.reg";
  // Four deletions are asked for, but two have nothing to delete: the value "missing" and the key
  // "nowhere".
  WriteFile(reg,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\other]\r\n\"w\"=-\r\n\"missing\"=-\r\n\r\n"
            "[-HKEY_CURRENT_USER\\Software\\nowhere]\r\n\r\n"
            "[-HKEY_CURRENT_USER\\Software]\r\n");
  const TRun run = Tool({"import", reg});
  EXPECT_EQ(run.status, 0) << run.output;
  // The count is 2, for the value w and the key Software; the two that found nothing are neither
  // counted nor listed. Software\tesmor\a goes with its parent and gets no line of its own.
  EXPECT_EQ(run.output, "imported 0 string values from " + reg +
                            ", deleted 2 keys or values\n"
                            "deleted value \"w\" of HKEY_CURRENT_USER\\Software\\other\n"
                            "deleted key HKEY_CURRENT_USER\\Software with everything below it\n");
  EXPECT_EQ(Tool({"list", "Software"}).status, 1);
}

}  // namespace
}  // namespace drovane
