// drovane_player [COURSE_FOLDER_OR_ZIP]: the desktop player. The course is
// the folder of the executable, or the folder or zip named by the single
// argument: a Flash course with its menu movie, or a standard SCORM 1.2
// package played with the course outline.
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "drovane_version.h"

#include "app/program_folder.h"
#include "course/package/scorm_package.h"
#include "course/package_source.h"
#include "desktop/glib/glib_owners.h"
#include "desktop/ruffle/ruffle_runtime.h"
#include "desktop/web/served_files.h"
#include "lib/file_io.h"
#include "programs/drovane_player/desktop_package_player.h"
#include "programs/drovane_player/disc_player.h"
#include "system/codepage/codepage.h"
#include "system/locale/program_locale.h"

namespace {

constexpr const char* kUsage =
    "Usage: drovane_player [COURSE_FOLDER | PACKAGE.zip]\n"
    "Plays the offline SCORM 1.2 course in COURSE_FOLDER: a Flash course with its menu\n"
    "movie (imsmanifest.xml, cdrom/cdrom.swf, SCO_0001/player.swf, ...), or a standard\n"
    "SCORM 1.2 content package (imsmanifest.xml and its pages) in a window with the\n"
    "course outline, for a learner chosen at the start. A zip package is unpacked once\n"
    "into the user's cache folder. Without an argument the course is the folder of the\n"
    "program itself, as on a course disc; when that folder holds no course, the player\n"
    "asks for a folder or a zip.\n"
    "\n"
    "Options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Environment: DROVANE_DEBUG=1 shows the debug panel and writes the log to standard\n"
    "error; DROVANE_REGISTRY_USER and DROVANE_REGISTRY_MACHINE name other registry stores.\n";

// Whether a folder looks like a course: it has a manifest or a menu movie.
bool HoldsCourse(const std::string& folder) {
  return drovane::FileExists(folder + "imsmanifest.xml") || drovane::FileExists(folder + "cdrom/cdrom.swf");
}

// A folder named by the learner that holds no course at all is said so and
// ends the program with status 1; a course whose menu movie is missing still
// opens. False when the folder holds a course or does not exist.
bool RefusedAsNoCourse(const std::string& folder, bool display) {
  if (!drovane::FolderExists(folder) || HoldsCourse(folder)) return false;
  const std::string message =
      drovane::AnsiToUtf8(folder) + " holds no course: neither imsmanifest.xml nor cdrom/cdrom.swf is there.";
  std::fprintf(stderr, "drovane_player: %s\n", message.c_str());
  if (display) drovane::RunMessageBox(nullptr, GTK_MESSAGE_ERROR, message, nullptr);
  return true;
}

// A menu movie that lies outside the course folder (a link leading out of
// it) is never played, as the player plays only the course's own files:
// said, as a folder without a course is, with status 1. False when the menu
// is missing or inside the course.
bool RefusedAsMenuOutside(const std::string& folder, bool display) {
  const std::string menu = drovane::SystemPath(folder + "cdrom/cdrom.swf");
  struct stat st;
  if (::stat(menu.c_str(), &st) != 0 || drovane::RelativeInside(drovane::SystemPath(folder), menu))
    return false;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(menu, ec);
  const std::string message =
      menu + " leads out of the course folder" + (ec ? std::string() : " (to " + real.string() + ")") +
      ": the player plays only the files inside the course, so the course has no menu.";
  std::fprintf(stderr, "drovane_player: %s\n", message.c_str());
  if (display) drovane::RunMessageBox(nullptr, GTK_MESSAGE_ERROR, message, nullptr);
  return true;
}

constexpr gint kZipResponse = 1;

// Asks for a course or package folder, or (through its "zip" button) for a
// zip package; empty when the learner cancels. UTF-8.
std::string ChooseCourse() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Choose a course folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Open a _zip package\u2026",
      kZipResponse, "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  std::string chosen;
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (response == kZipResponse) {
    gtk_widget_destroy(dialog);
    dialog =
        gtk_file_chooser_dialog_new("Choose a zip package", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter* zips = gtk_file_filter_new();
    gtk_file_filter_set_name(zips, "Zip packages");
    gtk_file_filter_add_pattern(zips, "*.zip");
    gtk_file_filter_add_pattern(zips, "*.ZIP");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), zips);
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  if (response == GTK_RESPONSE_ACCEPT) {
    if (const drovane::TGChars name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))); name)
      chosen = name.get();
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool IsRegularFile(const std::string& utf8_path) {
  struct stat st;
  return ::stat(utf8_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Fail(const std::string& message, bool display) {
  std::fprintf(stderr, "drovane_player: %s\n", message.c_str());
  if (display) drovane::RunMessageBox(nullptr, GTK_MESSAGE_ERROR, message, nullptr);
  return 1;
}

// The folder a zip package unpacks to (8-bit, with its trailing "/"); empty
// when it cannot be read, which has been said.
std::string OpenZip(const std::string& utf8_path, bool display) {
  try {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(utf8_path, ec);
    std::string folder =
        drovane::OpenCoursePath(drovane::Utf8ToAnsi(ec ? utf8_path : absolute.lexically_normal().string()));
    if (drovane::DetectCourseKind(folder) == drovane::TCourseKind::None) {
      Fail(drovane::NoCourseInZipMessage(utf8_path), display);
      return {};
    }
    return folder;
  } catch (const std::exception& e) {
    Fail(e.what(), display);
    return {};
  }
}

// A standard package: its manifest read, the learner chosen, the outline
// window until the learner leaves.
int PlayPackage(const std::string& folder, const drovane::TRuffleRuntime& runtime) {
  using namespace drovane;
  TScormPackage package;
  try {
    package = ReadScormPackage(folder);
  } catch (const std::exception& e) {
    return Fail(e.what(), true);
  }
  for (const std::string& problem : package.Problems)
    std::fprintf(stderr, "drovane_player: %s\n", problem.c_str());
  TDesktopPackageOptions options;
  options.PackageFolder = folder;
  options.RuntimeFolder = runtime.Folder;
  options.Debug = TMainWindow::DebugFromEnvironment();
  options.Store = PackageStoreSettingsFromRegistry(package.Identifier);
  try {
    TDesktopPackagePlayer player(options, std::move(package));
    player.SetOnClosed([] { gtk_main_quit(); });
    if (!player.Start()) return 0;
    gtk_main();
  } catch (const std::exception& e) {
    return Fail(e.what(), true);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  drovane::SetProgramLocale();
  if (const auto setting = drovane::UnsupportedCodePageSetting())
    std::fprintf(stderr,
                 "drovane_player: DROVANE_CODEPAGE=%s is not a code page this player knows; using %d\n",
                 setting->c_str(), drovane::SystemCodePage());
  using namespace drovane;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("drovane_player %s\n", DROVANE_VERSION);
    return 0;
  }

  const TRuffleRuntime runtime = FindRuffleRuntime(SystemPath(ExecutableFolder()));
  const bool display = gtk_init_check(&argc, &argv);
  if (runtime.Folder.empty()) {
    const std::string message = MissingRuntimeMessage(runtime);
    std::fprintf(stderr, "drovane_player: %s\n", message.c_str());
    if (display) RunMessageBox(nullptr, GTK_MESSAGE_ERROR, message, nullptr);
    return 1;
  }
  // A file named on the command line is a zip package: it is opened (and
  // refused with its reason) before anything needs the display.
  const bool zip_argument = argc == 2 && IsRegularFile(argv[1]);
  std::string folder;
  if (zip_argument) {
    folder = OpenZip(argv[1], display);
    if (folder.empty()) return 1;
  }
  if (argc == 2 && !zip_argument &&
      (RefusedAsNoCourse(ProgramFolderFromArguments(argc, argv), display) ||
       RefusedAsMenuOutside(ProgramFolderFromArguments(argc, argv), display)))
    return 1;
  if (!display) {
    std::fprintf(stderr, "drovane_player: cannot open the display\n");
    return 1;
  }
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!zip_argument) folder = ProgramFolderFromArguments(argc, argv);
  if (argc == 1 && !HoldsCourse(folder)) {
    const std::string chosen = ChooseCourse();
    if (chosen.empty()) return 0;
    if (IsRegularFile(chosen)) {
      folder = OpenZip(chosen, display);
      if (folder.empty()) return 1;
    } else {
      char* chosen_argv[] = {argv[0], const_cast<char*>(chosen.c_str()), nullptr};
      folder = ProgramFolderFromArguments(2, chosen_argv);
    }
    if (RefusedAsNoCourse(folder, display)) return 1;
  }
  if (!FolderExists(folder)) {
    std::fprintf(stderr, "drovane_player: no such folder: %s\n", argc == 2 ? argv[1] : folder.c_str());
    return 2;
  }

  // A package without the menu movie plays with the course outline; a
  // Flash course, or a folder with only the menu movie, as it always has.
  if (DetectCourseKind(folder) == TCourseKind::StandardPackage) return PlayPackage(folder, runtime);
  if (RefusedAsMenuOutside(folder, display)) return 1;

  TDesktopDiscOptions options;
  options.ProgramFolder = folder;
  options.RuntimeFolder = runtime.Folder;
  options.Debug = TMainWindow::DebugFromEnvironment();
  options.DataFolder = std::string(g_get_user_data_dir()) + "/drovane_player/web";
  TDesktopDiscPlayer player(options);
  player.Window().SetOnClosed([] { gtk_main_quit(); });
  player.Start();
  gtk_main();
  return 0;
}
