// The entry of the test binaries: GoogleTest in a home of the process's own.
#include <gtest/gtest.h>

#include "isolated_home.h"

int main(int argc, char** argv) {
  const drovane::testing_support::IsolatedHome home;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
