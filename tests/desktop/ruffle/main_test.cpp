// The test binary's entry: GoogleTest in a home of the process's own, with
// GTK's own start-up done by the fixture.
#include <gtest/gtest.h>

#include <clocale>

#include "support/isolated_home.h"

int main(int argc, char** argv) {
  const drovane::testing_support::IsolatedHome home;
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
