// drovane_headless COURSE_FOLDER: the player without a display. Movie events
// come from standard input, what the host does goes to standard output.
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "drovane_version.h"

#include "app/programfolder.h"
#include "lib/file_io.h"
#include "programs/drovane_headless/headless.h"
#include "system/codepage/codepage.h"

namespace {

constexpr const char* kUsage =
    "Usage: drovane_headless COURSE_FOLDER < SCRIPT\n"
    "Runs the course in COURSE_FOLDER as drovane_player does, without a display.\n"
    "Movie events are read from standard input, one per line (fields separated by\n"
    "one tab): menu|player COMMAND ARGS, tick, ready menu|player N, take menu|player,\n"
    "get menu|player NAME, answer save PATH | answer print | answer cancel, quit.\n"
    "What the host does is written to standard output, one JSON object per line.\n"
    "See the README section \"Testing a course without a display\" for the whole contract.\n"
    "\n"
    "Options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (const auto setting = drovane::UnsupportedCodePageSetting())
    std::fprintf(stderr,
                 "drovane_headless: DROVANE_CODEPAGE=%s is not a code page this player knows; using %d\n",
                 setting->c_str(), drovane::SystemCodePage());
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "drovane_headless " << DROVANE_VERSION << "\n";
    return 0;
  }
  if (argc != 2) {
    std::cerr << kUsage;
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
