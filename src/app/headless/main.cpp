// drovane_headless COURSE_FOLDER: the player without a display. Movie events
// come from standard input, what the host does goes to standard output.
#include <clocale>
#include <iostream>

#include "app/headless/headless.h"
#include "app/programfolder.h"
#include "lib/file_io.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc != 2) {
    std::cerr << "usage: drovane_headless COURSE_FOLDER < script\n";
    return 2;
  }
  const std::string folder = drovane::CourseFolderFromArgument(argv[1]);
  if (!drovane::FolderExists(folder)) {
    std::cerr << "drovane_headless: no such folder: " << argv[1] << "\n";
    return 2;
  }
  drovane::THeadlessDriver driver(folder, std::cout);
  return driver.Run(std::cin);
}
