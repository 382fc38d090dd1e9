#include "desktop/ruffle/ruffle_runtime.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace drovane::testing_support {
namespace {

TEST(RuffleRuntime, FoundBesideTheProgramOrInItsShareFolder) {
  TempDir prefix;
  const std::string bin = prefix / "bin/";
  WriteFile(bin + "drovane_player", "");
  TRuffleRuntime none = FindRuffleRuntime(bin);
  EXPECT_TRUE(none.Folder.empty());
  ASSERT_EQ(none.LookedIn.size(), 2u);
  EXPECT_EQ(none.LookedIn[0], prefix / "bin/ruffle/");
  EXPECT_EQ(none.LookedIn[1], prefix / "share/drovane_player/ruffle/");
  EXPECT_NE(MissingRuntimeMessage(none).find(prefix / "share/drovane_player/ruffle/"), std::string::npos);

  const std::string shared = prefix / "share/drovane_player/ruffle/";
  WriteFile(shared + "ruffle.js", "");
  WriteFile(shared + "page/player.html", "");
  WriteFile(shared + "page/bridge.js", "");
  EXPECT_TRUE(FindRuffleRuntime(bin).Folder.empty()) << "no .wasm module yet";
  WriteFile(shared + "core.wasm", "");
  EXPECT_EQ(FindRuffleRuntime(bin).Folder, shared);
  EXPECT_TRUE(RuffleRuntimeComplete(DROVANE_RUFFLE_RUNTIME_DIR)) << "the build copies the runtime";
}

}  // namespace
}  // namespace drovane::testing_support
