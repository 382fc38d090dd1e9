// A soak of the desktop player's start (under Xvfb): starts the player N
// times on the demo course and N times on the demo course whose menu is a
// version-7 movie sending GetUserList, GetTracking and "soakStart" in frame
// 1, each start a fresh process, J at a time, and reports how many reached
// the menu's first command: for the demo course the callbacks' ready
// command (its menu sends nothing before a click), for the version-7 menu
// its first fscommand. A start that did not get there keeps its log (the
// page's console and the player's debug log) and its path is printed.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/start_soak [--runs N] [--jobs J] [--runtime DIR]
// Defaults: 300 runs of each, 4 at a time, the runtime of the build tree
// (a copy of it keeps a long soak apart from later builds). Exit status 1
// when a start failed.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "demo_course.h"
#include "main_loop.h"
#include "programs/drovane_player/disc_player.h"
#include "support/test_movies.h"

namespace {

using drovane::bench::MakeTempFolder;
using drovane::bench::WriteBytes;

using Clock = std::chrono::steady_clock;
constexpr int kProbeTimeoutSeconds = 60;

// The demo course in a folder of its own; with swf7, its menu is a
// version-7 movie that asks for the learners and the tracking in frame 1.
std::string WriteCourse(bool swf7) {
  const std::string folder = MakeTempFolder("drovane_soak_course");
  for (const auto& [path, bytes] : drovane::demo::DemoCourseFiles()) WriteBytes(folder + path, bytes);
  if (swf7) {
    drovane::TTestMovieOptions movie;
    movie.Version = 7;
    movie.Width = 800;
    movie.Height = 600;
    WriteBytes(folder + "cdrom/cdrom.swf",
               drovane::FsCommandSenderMovie(
                   {{"GetUserList", "API._sCommand"}, {"GetTracking", "API._sCommand"}, {"soakStart", ""}},
                   false, movie));
  }
  return folder;
}

// One start in this process, with the debug log and the page's console on
// standard output. 0 when the menu's first command came.
int Probe(bool swf7, const std::string& course, const std::string& home, const std::string& runtime) {
  drovane::bench::UseOwnFolders(home);
  drovane::TDesktopDiscOptions options;
  options.ProgramFolder = course;
  options.RuntimeFolder = runtime;
  options.DataFolder = home + "data";
  options.Debug = true;
  auto player = std::make_unique<drovane::TDesktopDiscPlayer>(options);
  player->Start();
  auto& form = player->Form();
  const bool ok = drovane::bench::PumpUntil(
      [&] {
        if (swf7) return player->Window().LogText().find("GetUserList : ") != std::string::npos;
        return form.MenuMovie && form.MenuMovie->ReadyState() == 4;
      },
      (kProbeTimeoutSeconds - 10) * 1000);
  if (!ok) {
    std::printf("\n-- the menu's first command did not come; the player's log:\n%s\n",
                player->Window().LogText().c_str());
  }
  std::fflush(stdout);
  player.reset();
  return ok ? 0 : 1;
}

struct TRun {
  bool Swf7 = false;
  int Number = 0;
  std::string Home, Log;
  Clock::time_point Started;
};

// Starts a probe process whose output goes to its log file.
pid_t Spawn(const TRun& run, const std::string& course, const std::string& runtime) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(run.Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  dup2(fd, 2);
  close(fd);
  execl("/proc/self/exe", "start_soak", "--probe", run.Swf7 ? "swf7" : "demo", course.c_str(),
        run.Home.c_str(), runtime.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--probe") == 0) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    return Probe(std::strcmp(argv[2], "swf7") == 0, argv[3], argv[4], argv[5]);
  }
  int runs = 300, jobs = 4;
  std::string runtime = std::string(DROVANE_BINARY_DIR) + "/src/desktop/ruffle/runtime/";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--jobs") == 0) jobs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runtime") == 0) runtime = std::string(argv[i + 1]) + "/";
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "start_soak: no display (run under xvfb-run -a)\n");
    return 2;
  }
  const std::string work = MakeTempFolder("drovane_soak");
  const std::string courses[2] = {WriteCourse(false), WriteCourse(true)};
  std::vector<TRun> queue;
  for (int i = 0; i < runs; ++i)
    for (const bool swf7 : {false, true}) queue.push_back({swf7, i + 1, "", "", {}});
  std::map<pid_t, TRun> running;
  int reached[2] = {0, 0}, started[2] = {0, 0}, retried[2] = {0, 0};
  std::vector<std::string> failed;
  std::size_t next = 0;
  const auto begin = Clock::now();
  while (next < queue.size() || !running.empty()) {
    while (next < queue.size() && static_cast<int>(running.size()) < jobs) {
      TRun run = queue[next++];
      const std::string name = std::string(run.Swf7 ? "swf7_" : "demo_") + std::to_string(run.Number);
      run.Home = work + name + "/";
      std::filesystem::create_directories(run.Home);
      run.Log = work + name + ".log";
      run.Started = Clock::now();
      running[Spawn(run, courses[run.Swf7 ? 1 : 0], runtime)] = run;
    }
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done <= 0) {
      for (auto& [pid, run] : running)
        if (Clock::now() - run.Started > std::chrono::seconds(kProbeTimeoutSeconds)) kill(pid, SIGKILL);
      usleep(20000);
      continue;
    }
    const auto it = running.find(done);
    if (it == running.end()) continue;
    const TRun run = it->second;
    running.erase(it);
    const int kind = run.Swf7 ? 1 : 0;
    ++started[kind];
    std::error_code ec;
    std::filesystem::remove_all(run.Home, ec);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++reached[kind];
      std::ifstream log(run.Log);
      const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      if (text.find("it starts once more on a fresh page") != std::string::npos) ++retried[kind];
      std::filesystem::remove(run.Log, ec);
    } else {
      failed.push_back(run.Log);
      std::fprintf(stderr, "start %s %d failed: %s\n", run.Swf7 ? "swf7" : "demo", run.Number,
                   run.Log.c_str());
    }
    if ((started[0] + started[1]) % 50 == 0)
      std::fprintf(stderr, "%d of %zu starts done\n", started[0] + started[1], queue.size());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::printf("Starts that reached the menu's first command (%d at a time, %.0f s):\n", jobs, seconds);
  std::printf("  demo course (version-8 menu): %d of %d (%d of them after a failed start tried again)\n",
              reached[0], started[0], retried[0]);
  std::printf("  version-7 menu:               %d of %d (%d of them after a failed start tried again)\n",
              reached[1], started[1], retried[1]);
  for (const std::string& log : failed) std::printf("  kept: %s\n", log.c_str());
  for (const std::string& course : courses) std::filesystem::remove_all(course);
  if (failed.empty()) std::filesystem::remove_all(work);
  return failed.empty() ? 0 : 1;
}
