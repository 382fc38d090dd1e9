// xdotool for the desktop tests, given at most 60 s (a window it waits for
// may never come). It runs in a UTF-8 locale whatever the test's own: window
// titles hold non-ASCII text (an em dash), which xdotool cannot match in the C
// locale.
#pragma once

#include <cstdlib>
#include <string>

namespace drovane::testing_support {

inline bool Xdotool(const std::string& args) {
  return std::system(("LC_ALL=C.UTF-8 timeout 60 xdotool " + args).c_str()) == 0;
}

}  // namespace drovane::testing_support
