// drovane_player [COURSE_FOLDER]: the desktop player. The course is the
// folder of the executable, or the folder named by the single argument.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>

#include "drovane_version.h"

#include "app/programfolder.h"
#include "desktop/ruffle/ruffle_runtime.h"
#include "lib/file_io.h"
#include "programs/drovane_player/desktop_player.h"
#include "system/codepage/codepage.h"

namespace {

constexpr const char* kUsage =
    "Usage: drovane_player [COURSE_FOLDER]\n"
    "Plays the offline SCORM 1.2 Flash course in COURSE_FOLDER (imsmanifest.xml,\n"
    "cdrom/cdrom.swf, SCO_0001/player.swf, ...). Without an argument the course is the\n"
    "folder of the program itself, as on a course disc; when that folder holds no course,\n"
    "the player asks for one.\n"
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

// Asks for a course folder; empty when the learner cancels.
std::string ChooseCourseFolder() {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Choose a course folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  std::string folder;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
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
  if (argc == 2 && RefusedAsNoCourse(ProgramFolderFromArguments(argc, argv), display)) return 1;
  if (!display) {
    std::fprintf(stderr, "drovane_player: cannot open the display\n");
    return 1;
  }
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string folder = ProgramFolderFromArguments(argc, argv);
  if (argc == 1 && !HoldsCourse(folder)) {
    const std::string chosen = ChooseCourseFolder();
    if (chosen.empty()) return 0;
    char* chosen_argv[] = {argv[0], const_cast<char*>(chosen.c_str()), nullptr};
    folder = ProgramFolderFromArguments(2, chosen_argv);
    if (RefusedAsNoCourse(folder, display)) return 1;
  }
  if (!FolderExists(folder)) {
    std::fprintf(stderr, "drovane_player: no such folder: %s\n", argc == 2 ? argv[1] : folder.c_str());
    return 2;
  }

  TDesktopOptions options;
  options.ProgramFolder = folder;
  options.RuntimeFolder = runtime.Folder;
  options.Debug = TMainWindow::DebugFromEnvironment();
  options.DataFolder = std::string(g_get_user_data_dir()) + "/drovane_player/web";
  TDesktopPlayer player(options);
  player.Window().SetOnClosed([] { gtk_main_quit(); });
  player.Start();
  gtk_main();
  return 0;
}
