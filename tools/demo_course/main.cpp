// demo_course FOLDER: writes the bundled demo course into FOLDER.
#include <cstdio>
#include <exception>

#include "demo_course.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s COURSE_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    int written = drovane::demo::WriteDemoCourse(argv[1]);
    if (written > 0) std::printf("demo course: %d files written to %s\n", written, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo course: %s\n", e.what());
    return 1;
  }
  return 0;
}
