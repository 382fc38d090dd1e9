// drovane_headless COURSE_FOLDER_OR_ZIP: the player without a display. A
// Flash course's movie events, or a standard package's learner and page
// actions, come from standard input; what the player does goes to standard
// output.
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <utility>

#include "drovane_version.h"

#include "app/package/package_player.h"
#include "app/program_folder.h"
#include "base/errors.h"
#include "course/package/scorm_package.h"
#include "course/package_source.h"
#include "lib/file_io.h"
#include "programs/drovane_headless/disc_driver.h"
#include "programs/drovane_headless/package_driver.h"
#include "system/codepage/codepage.h"
#include "system/locale/program_locale.h"

namespace {

constexpr const char* kUsage =
    "Usage: drovane_headless COURSE_FOLDER_OR_ZIP < SCRIPT\n"
    "Runs the course as drovane_player does, without a display. Lines are read\n"
    "from standard input, one per line (fields separated by one tab). A Flash\n"
    "course: menu|player COMMAND ARGS, tick, ready menu|player N, take menu|player,\n"
    "get menu|player NAME, answer save PATH | print | cancel | wait | stop, quit.\n"
    "A standard SCORM 1.2 package: learner NAME, choose ITEM, attempt ITEM, browse on|off,\n"
    "next, previous, exit, api FUNCTION [ARG1 [ARG2]], onunload FUNCTION [ARG1 [ARG2]],\n"
    "unload, quit.\n"
    "What the player does is written to standard output, one JSON object per line.\n"
    "See the README section \"Testing a course without a display\" for the whole contract.\n"
    "\n"
    "Options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int main(int argc, char** argv) {
  drovane::SetProgramLocale();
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
  std::string folder;
  try {
    folder = drovane::OpenCoursePath(drovane::CourseFolderFromArgument(argv[1]));
  } catch (const drovane::EDrovaneError& e) {
    std::cerr << "drovane_headless: " << e.what() << "\n";
    return 2;
  }
  // A zip is a package: without a manifest (or a menu movie) there is nothing to drive.
  if (drovane::IsZipFile(argv[1]) && drovane::DetectCourseKind(folder) == drovane::TCourseKind::None) {
    std::cerr << "drovane_headless: " << drovane::NoCourseInZipMessage(argv[1]) << "\n";
    return 1;
  }
  if (!drovane::FolderExists(folder)) {
    std::cerr << "drovane_headless: no such folder: " << argv[1] << "\n";
    return 2;
  }
  if (drovane::DetectCourseKind(folder) == drovane::TCourseKind::StandardPackage) {
    drovane::TScormPackage package;
    try {
      package = drovane::ReadScormPackage(folder);
    } catch (const drovane::EDrovaneError& e) {
      std::cerr << "drovane_headless: " << e.what() << "\n";
      return 2;
    }
    const drovane::TPackageStoreSettings settings =
        drovane::PackageStoreSettingsFromRegistry(package.Identifier);
    drovane::THeadlessPackageDriver driver(folder, std::move(package), settings, std::cout);
    return driver.Run(std::cin);
  }
  drovane::THeadlessDiscDriver driver(folder, std::cout);
  return driver.Run(std::cin);
}
