// write_command_reference [FILE]: writes the command reference into FILE,
// or onto standard output.
#include <cstdio>
#include <fstream>
#include <string>

#include "command_reference.h"

// Writes the generated text as raw bytes to standard output or a named file, and ends with 0 on
// success, 1 when writing fails and 2 on surplus arguments.
int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
    return 2;
  }
  const std::string text = drovane::CommandReference();
  if (argc == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  // Tested after close, so one check covers a failed open, write or final flush.
  if (!file) {
    std::fprintf(stderr, "write_command_reference: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
