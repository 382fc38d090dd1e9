// The desktop player's costs on the demo course (under Xvfb): time from
// process start to the menu movie's first fscommand (the host callbacks'
// announcement, the first thing a movie sends), time from "GoToSCO" to the
// player movie's first fscommand, and the resident memory of the program and
// its WebKit processes with the menu shown and with a SCO shown.
//   xvfb-run -a build/bench/desktop_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/desktop/desktop_player.h"

namespace {

using Clock = std::chrono::steady_clock;

bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 30000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// Seconds since this process started (from /proc/self/stat and the uptime).
double SecondsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: start time in clock ticks
  std::ifstream uptime("/proc/uptime");
  double up = 0;
  uptime >> up;
  return up - std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory, in MB, of this process and of every process below it.
double TreeResidentMegabytes() {
  const int self = getpid();
  std::function<double(int)> resident = [&](int pid) -> double {
    double total = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) total += std::stod(line.substr(6)) / 1024.0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      const int child = std::atoi(entry->d_name);
      if (child <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      if (text.empty()) continue;
      std::istringstream fields(text.substr(text.rfind(')') + 2));
      std::string state;
      int parent = 0;
      fields >> state >> parent;
      if (parent == pid) total += resident(child);
    }
    closedir(proc);
    return total;
  };
  return resident(self);
}

struct TRun {
  std::unique_ptr<drovane::TDesktopPlayer> player;
  double start_to_menu = 0, menu_mb = 0;
};

TRun& Run() {
  static TRun run = [] {
    TRun r;
    drovane::TDesktopOptions options;
    options.ProgramFolder = std::string(DROVANE_BINARY_DIR) + "/demo-course/";
    options.RuntimeFolder = std::string(DROVANE_BINARY_DIR) + "/src/app/ruffle/";
    r.player = std::make_unique<drovane::TDesktopPlayer>(options);
    r.player->Start();
    auto& form = r.player->Form();
    if (!PumpUntil([&] { return form.MenuMovie && form.MenuMovie->ReadyState() == 4; }))
      std::fprintf(stderr, "the menu movie did not start\n");
    r.start_to_menu = SecondsSinceProcessStart();
    PumpUntil([] { return false; }, 1000);
    r.menu_mb = TreeResidentMegabytes();
    return r;
  }();
  return run;
}

void BM_StartToMenuFirstFsCommand(benchmark::State& state) {
  TRun& run = Run();
  for (auto _ : state) state.SetIterationTime(run.start_to_menu);
  state.counters["seconds"] = run.start_to_menu;
  state.counters["resident_MB_menu"] = run.menu_mb;
}
BENCHMARK(BM_StartToMenuFirstFsCommand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GoToScoToPlayerFirstFsCommand(benchmark::State& state) {
  TRun& run = Run();
  auto& form = run.player->Form();
  double resident = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    form.MenuMovieFSCommand(u"GoToSCO", u"2");
    PumpUntil([&] { return form.PlayerMovie && form.PlayerMovie->ReadyState() == 4; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.PauseTiming();
    PumpUntil([] { return false; }, 500);
    resident = TreeResidentMegabytes();
    form.PlayerMovieFSCommand(u"sendGoToHome", u"");
    PumpUntil([&] { return !form.PlayerMovie && form.MenuMovie && form.MenuMovie->ReadyState() == 4; });
    state.ResumeTiming();
  }
  state.counters["resident_MB_sco"] = resident;
}
BENCHMARK(BM_GoToScoToPlayerFirstFsCommand)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desktop_bench: no display (run under xvfb-run -a)\n");
    return 1;
  }
  Run();  // from process start: before anything else
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Run().player.reset();
  return 0;
}
