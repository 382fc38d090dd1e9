// docs/COMMANDS.md is what the writer makes of the command tables now.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace drovane {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(CommandReference, TheCommittedReferenceIsWhatTheTablesSay) {
  const TempDir temp;
  const std::string written = temp / "COMMANDS.md";
  // The quotes keep a path with spaces in one piece for the shell that std::system starts.
  const std::string command = std::string("'") + DROVANE_COMMAND_REFERENCE_WRITER + "' '" + written + "'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, which can be read only after a normal
  // exit.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  const std::string fresh = ReadFile(written);
  // Stops here when the writer succeeds but leaves out the commands.
  ASSERT_NE(fresh.find("`GoToSCO`"), std::string::npos);
  // Comparing inside EXPECT_TRUE keeps both documents out of the failure message.
  EXPECT_TRUE(fresh == ReadFile(std::string(DROVANE_SOURCE_DIR) + "/docs/COMMANDS.md"))
      << "docs/COMMANDS.md is stale: the command tables changed. Write it again with\n"
         "  cmake --build build --target command_reference\n"
         "and commit it.";
}

}  // namespace
}  // namespace drovane
