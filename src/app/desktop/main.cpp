// drovane_player [COURSE_FOLDER]: the desktop player. The course is the
// folder of the executable, or the folder named by the single argument.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "app/desktop/desktop_player.h"
#include "app/programfolder.h"
#include "lib/file_io.h"
#include "platform/movie/ruffle/ruffle_runtime.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  using namespace drovane;

  const TRuffleRuntime runtime = FindRuffleRuntime(SystemPath(ExecutableFolder()));
  const bool display = gtk_init_check(&argc, &argv);
  if (runtime.Folder.empty()) {
    const std::string message = MissingRuntimeMessage(runtime);
    std::fprintf(stderr, "drovane_player: %s\n", message.c_str());
    if (display) RunMessageBox(nullptr, GTK_MESSAGE_ERROR, message, nullptr);
    return 1;
  }
  if (!display) {
    std::fprintf(stderr, "drovane_player: cannot open the display\n");
    return 1;
  }
  if (argc > 2) {
    std::fprintf(stderr, "usage: drovane_player [COURSE_FOLDER]\n");
    return 2;
  }
  const std::string folder = ProgramFolderFromArguments(argc, argv);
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
