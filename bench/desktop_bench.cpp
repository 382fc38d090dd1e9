// The desktop player's costs (under Xvfb), with the program's own settings
// (a web data folder of its own, as drovane_player keeps one):
// - start: time from process start to the menu movie's first fscommand, in
//   fresh processes (this program run again with --start-probe) on the demo
//   course whose menu is replaced by a movie that sends "benchStart" in frame
//   1 (the demo menu itself sends nothing before a click); the first start
//   has an empty data folder, the later ones find what the first left; with
//   a trace of the steps on the way (the page's own timings and marks);
// - switch: time from "GoToSCO" to the player movie's first fscommand
//   ("sendAPILoaded", sent by the demo lessons in frame 1), back and forth
//   between the demo menu and SCO 2;
// - memory: resident (RSS) and proportional (PSS, shared pages split between
//   the processes) memory of this process and every process below it (the
//   web and network processes), with the menu shown and with a SCO shown
//   after 1, 5, 20, 50 and 100 switches (and 500 with
//   DROVANE_BENCH_SWITCHES=500); a long visit keeps it within 5 % of its
//   figure after 5. Each lesson plays until the player has prepared the
//   page for the next movie (DROVANE_BENCH_RAPID=1: a switch a second).
//   xvfb-run -a build/bench/desktop_bench
// DROVANE_BENCH_TRACE=1 also prints each start and the memory after each switch.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "demo_course.h"
#include "main_loop.h"
#include "programs/drovane_player/disc_player.h"
#include "support/test_movies.h"

namespace {

using drovane::bench::MakeTempFolder;
using drovane::bench::RuntimeFolder;
using drovane::bench::WriteBytes;

using Clock = std::chrono::steady_clock;
constexpr int kStarts = 5;
// DROVANE_BENCH_RAPID=1: the lessons are left as soon as they have started
// (a change of movie every second), not after the learner's usual while.
const bool kRapid = std::getenv("DROVANE_BENCH_RAPID") != nullptr;
// How long the memory is left to settle at a checkpoint of the long visit.
constexpr int kSettledMs = 4000;
// DROVANE_BENCH_SWITCHES=500 makes the visit longer (checkpoints at 100 and 500 too).
int SwitchCountFromEnvironment() {
  const char* value = std::getenv("DROVANE_BENCH_SWITCHES");
  const int count = value ? std::atoi(value) : 0;
  return count >= 5 ? count : 100;
}
const int kSwitches = SwitchCountFromEnvironment();

using drovane::bench::PumpUntil;
using drovane::bench::Settle;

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

int ParentOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return 0;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string state;
  int parent = 0;
  fields >> state >> parent;
  return parent;
}

// The kB value of a "Name:   123 kB" line in a /proc file, or 0.
double KilobytesOf(const std::string& path, const char* name) {
  std::ifstream in(path);
  const std::size_t length = std::strlen(name);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, length, name) == 0) return std::stod(line.substr(length));
  return 0;
}

struct TMemory {
  double RssMB = 0, PssMB = 0;
  double UniqueMB = 0;  // every resident page of the tree once; 0 when the system hides page frames
};

// The page frames of a process's resident pages, from /proc/PID/pagemap, for
// the mappings that smaps shows resident. False when the frames are hidden
// (only a privileged user sees them). The mappings are read first and the
// entries through a small buffer, so that reading this process's own pages
// adds none.
bool AddPageFrames(int pid, std::vector<std::uint64_t>& frames) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> resident;
  {
    std::ifstream smaps(base + "/smaps");
    std::uint64_t start = 0, end = 0;
    for (std::string line; std::getline(smaps, line);) {
      unsigned long a = 0, b = 0;
      char perms[5] = {};
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &a, &b, perms) == 3) {
        start = a;
        end = b;
      } else if (line.rfind("Rss:", 0) == 0 && std::stod(line.substr(4)) > 0) {
        resident.emplace_back(start, end);
      }
    }
  }
  const int pagemap = open((base + "/pagemap").c_str(), O_RDONLY);
  if (pagemap < 0) return false;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::array<std::uint64_t, 4096> entries;
  bool shown = false, hidden = false;
  for (const auto& [start, end] : resident) {
    for (std::uint64_t at = start / page; at < end / page && !hidden; at += entries.size()) {
      const std::size_t count = std::min<std::uint64_t>(entries.size(), end / page - at);
      const ssize_t got = pread(pagemap, entries.data(), count * 8, static_cast<off_t>(at * 8));
      if (got <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) / 8; ++i)
        if (entries[i] >> 63) {
          const std::uint64_t frame = entries[i] & ((std::uint64_t{1} << 55) - 1);
          hidden = hidden || frame == 0;
          frames.push_back(frame);
          shown = true;
        }
    }
  }
  close(pagemap);
  return shown && !hidden;
}

// This process and every process below it.
TMemory TreeMemory(bool unique = false) {
  std::vector<int> tree = {getpid()};
  std::vector<std::pair<int, int>> all;  // pid, parent
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc))
    if (const int pid = std::atoi(entry->d_name); pid > 0) all.emplace_back(pid, ParentOf(pid));
  closedir(proc);
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : all)
      if (parent == tree[i]) tree.push_back(pid);
  TMemory memory;
  std::vector<std::uint64_t> frames;
  frames.reserve(unique ? 1 << 20 : 0);  // allocated before this process's pages are read
  bool frames_shown = unique;
  for (const int pid : tree) {
    const std::string base = "/proc/" + std::to_string(pid);
    memory.RssMB += KilobytesOf(base + "/status", "VmRSS:") / 1024.0;
    memory.PssMB += KilobytesOf(base + "/smaps_rollup", "Pss:") / 1024.0;
    if (frames_shown) frames_shown = AddPageFrames(pid, frames);
  }
  if (frames_shown) {
    std::sort(frames.begin(), frames.end());
    const auto count = std::unique(frames.begin(), frames.end()) - frames.begin();
    memory.UniqueMB =
        static_cast<double>(count) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  }
  return memory;
}

bool Tracing() { return std::getenv("DROVANE_BENCH_TRACE") != nullptr; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The demo course in a folder of its own; with a start menu, its menu movie
// sends "benchStart" in frame 1 and nothing else.
std::string WriteCourse(bool start_menu) {
  const std::string folder = MakeTempFolder("drovane_bench_course");
  for (const auto& [path, bytes] : drovane::demo::DemoCourseFiles()) WriteBytes(folder + path, bytes);
  if (start_menu) {
    drovane::TTestMovieOptions movie;
    movie.Width = 800;
    movie.Height = 600;
    WriteBytes(folder + "cdrom/cdrom.swf", drovane::FsCommandSenderMovie({{"benchStart", ""}}, false, movie));
  }
  return folder;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::unique_ptr<drovane::TDesktopDiscPlayer> NewPlayer(const std::string& course, const std::string& data) {
  drovane::TDesktopDiscOptions options;
  options.ProgramFolder = course;
  options.RuntimeFolder = RuntimeFolder();
  options.DataFolder = data;
  return std::make_unique<drovane::TDesktopDiscPlayer>(options);
}

// Seconds since the epoch, as the page's performance.timeOrigin counts them.
double EpochSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The steps of a start, in seconds since the process started (0: not seen).
struct TTrace {
  double Window = 0, Web = 0, Page = 0, Fetched = 0, Compiled = 0, Build = 0, Built = 0, Movie = 0, First = 0;
};

// What the page saw, as "name=epoch seconds" lines: where it started (the web
// process is up and asks for the page) and its marks (bridge.js).
const char* const kTraceScript =
    "(() => { const o = performance.timeOrigin / 1000, out = ['origin=' + o];"
    " for (const e of performance.getEntriesByType('mark')) out.push(e.name + '=' + (o + e.startTime / "
    "1000));"
    " return out.join('\\n'); })()";

void ReadPageTrace(drovane::TDesktopDiscPlayer& player, double epoch_at_start, TTrace& trace) {
  const auto controls = player.Movies().Controls();
  if (controls.empty()) return;
  const auto text = controls.front()->EvaluatePageScript(kTraceScript);
  if (!text) return;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const double at = std::stod(line.substr(eq + 1)) - epoch_at_start;
    double* field = name == "origin"                     ? &trace.Web
                    : name == "drovane page"             ? &trace.Page
                    : name == "drovane runtime fetch"    ? &trace.Fetched
                    : name == "drovane runtime compiled" ? &trace.Compiled
                    : name == "drovane player build"     ? &trace.Build
                    : name == "drovane player built"     ? &trace.Built
                    : name == "drovane movie loaded"     ? &trace.Movie
                                                         : nullptr;
    if (field && *field == 0) *field = at;
  }
}

// One start in this process: prints "start <seconds>" and the steps on the way.
int StartProbe(const std::string& course, const std::string& data) {
  const double epoch_at_start = EpochSeconds() - SecondsSinceProcessStart();
  auto player = NewPlayer(course, data);
  player->Start();
  TTrace trace;
  trace.Window = SecondsSinceProcessStart();
  const bool ok = PumpUntil([&] { return Count(player->Window().LogText(), "benchStart : ") > 0; });
  trace.First = SecondsSinceProcessStart();
  if (!ok) return 1;
  ReadPageTrace(*player, epoch_at_start, trace);
  std::printf(
      "start %.3f window %.3f web %.3f page %.3f fetched %.3f compiled %.3f build %.3f built %.3f movie "
      "%.3f\n",
      trace.First, trace.Window, trace.Web, trace.Page, trace.Fetched, trace.Compiled, trace.Build,
      trace.Built, trace.Movie);
  player.reset();
  return 0;
}

struct TStart {
  std::vector<TTrace> Traces;
  std::vector<double> Seconds() const {
    std::vector<double> out;
    for (const TTrace& t : Traces) out.push_back(t.First);
    return out;
  }
  // The median of one step over the starts.
  double Step(double TTrace::*step) const {
    std::vector<double> out;
    for (const TTrace& t : Traces) out.push_back(t.*step);
    return Median(out);
  }
};

// kStarts fresh processes on one course and one data folder, in turn.
TStart MeasureStarts() {
  const std::string course = WriteCourse(true), data = MakeTempFolder("drovane_bench_data");
  TStart starts;
  for (int i = 0; i < kStarts; ++i) {
    const std::string command =
        "/proc/" + std::to_string(getpid()) + "/exe --start-probe " + course + " " + data;
    FILE* out = popen(command.c_str(), "r");
    char line[512] = {};
    TTrace t;
    bool ok = false;
    while (std::fgets(line, sizeof line, out))
      if (std::sscanf(
              line,
              "start %lf window %lf web %lf page %lf fetched %lf compiled %lf build %lf built %lf movie %lf",
              &t.First, &t.Window, &t.Web, &t.Page, &t.Fetched, &t.Compiled, &t.Build, &t.Built,
              &t.Movie) == 9)
        ok = true;
    if (Tracing()) std::fputs(line, stderr);
    pclose(out);
    if (!ok) {
      std::fprintf(stderr, "start %d: the menu's fscommand never came\n", i + 1);
      continue;
    }
    starts.Traces.push_back(t);
  }
  std::error_code ec;
  std::filesystem::remove_all(course, ec);
  std::filesystem::remove_all(data, ec);
  return starts;
}

TStart& Starts() {
  static TStart starts = MeasureStarts();
  return starts;
}

// What the summary table shows after the benchmarks.
struct TSwitches {
  std::vector<double> Seconds;
  std::vector<std::pair<std::string, TMemory>> Memory;  // checkpoint, memory there
};

std::string CheckpointName(int switches) { return "SCO 2 after switch " + std::to_string(switches); }

TSwitches& Switches() {
  static TSwitches switches;
  return switches;
}

void BM_StartToMenuFirstFsCommand(benchmark::State& state) {
  const std::vector<double> seconds = Starts().Seconds();
  for (auto _ : state) state.SetIterationTime(Median(seconds));
  if (seconds.empty()) return state.SkipWithError("no start reached the menu's fscommand");
  state.counters["first_s"] = seconds.front();
  state.counters["median_s"] = Median(seconds);
  state.counters["max_s"] = *std::max_element(seconds.begin(), seconds.end());
}
BENCHMARK(BM_StartToMenuFirstFsCommand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GoToScoToPlayerFirstFsCommand(benchmark::State& state) {
  const std::string course = WriteCourse(false), data = MakeTempFolder("drovane_bench_data");
  auto player = NewPlayer(course, data);
  player->Start();
  auto& form = player->Form();
  if (!PumpUntil([&] { return form.MenuMovie && form.MenuMovie->ReadyState() == 4; }))
    return state.SkipWithError("the menu movie did not start");
  Settle(kSettledMs);
  TSwitches& out = Switches();
  out.Memory.emplace_back("menu", TreeMemory(true));
  for (auto _ : state) {
    const std::size_t before = Count(player->Window().LogText(), "sendAPILoaded : ");
    const auto start = Clock::now();
    form.MenuMovieFSCommand(u"GoToSCO", u"2");
    const bool ok = PumpUntil([&] { return Count(player->Window().LogText(), "sendAPILoaded : ") > before; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError("the player movie sent nothing");
      break;
    }
    out.Seconds.push_back(seconds);
    const int n = static_cast<int>(out.Seconds.size());
    // The learner stays in the lesson a while: until the player has the
    // page for the next movie ready (seconds), unless the visit is rapid.
    if (!kRapid) PumpUntil([&] { return player->Movies().FreshPageReady(); }, 10000);
    const bool checkpoint = n == 1 || n == 5 || n == 20 || n == 50 || n == 100 || n == 500 || n == kSwitches;
    // A checkpoint is measured as a learner's machine stands while a lesson
    // plays: the page replaced has gone and the next one is prepared, which
    // takes the host a few seconds after a change of movie.
    Settle(checkpoint ? kSettledMs : 500);
    const TMemory memory = TreeMemory(checkpoint);
    if (checkpoint) out.Memory.emplace_back(CheckpointName(n), memory);
    if (Tracing())
      std::fprintf(stderr, "switch %d: RSS %.0f MB, PSS %.0f MB\n", n, memory.RssMB, memory.PssMB);
    form.PlayerMovieFSCommand(u"sendGoToHome", u"");
    PumpUntil([&] { return !form.PlayerMovie && form.MenuMovie && form.MenuMovie->ReadyState() == 4; });
    if (!kRapid) PumpUntil([&] { return player->Movies().FreshPageReady(); }, 10000);
    state.ResumeTiming();
  }
  Settle(kSettledMs);
  out.Memory.emplace_back("menu after the last switch", TreeMemory(true));
  state.counters["median_ms"] = Median(out.Seconds) * 1000;
  player.reset();
  std::error_code ec;
  std::filesystem::remove_all(course, ec);
  std::filesystem::remove_all(data, ec);
}
BENCHMARK(BM_GoToScoToPlayerFirstFsCommand)
    ->UseManualTime()
    ->Iterations(kSwitches)
    ->Unit(benchmark::kMillisecond);

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintSummary() {
  const TStart& starts = Starts();
  const TSwitches& switches = Switches();
  const std::vector<double> seconds = starts.Seconds();
  if (!seconds.empty()) {
    const double median = Median(seconds);
    std::printf(
        "\nStart to the menu's first fscommand: median %.2f s of %zu starts (first %.2f s, slowest %.2f s)"
        "   goal 1.0 s: %s\n",
        median, seconds.size(), seconds.front(), *std::max_element(seconds.begin(), seconds.end()),
        Verdict(median <= 1.0));
    std::printf("  trace (medians, seconds since process start):\n");
    const std::pair<const char*, double TTrace::*> steps[] = {
        {"window shown (manifest read, form shown)", &TTrace::Window},
        {"web process ready (page asked for)", &TTrace::Web},
        {"page and runtime script parsed", &TTrace::Page},
        {"runtime module asked for (runtime script in)", &TTrace::Fetched},
        {"runtime module fetched and compiled", &TTrace::Compiled},
        {"menu player asked for", &TTrace::Build},
        {"menu player built", &TTrace::Built},
        {"menu movie loaded", &TTrace::Movie},
        {"menu's first fscommand", &TTrace::First},
    };
    for (const auto& [name, step] : steps) std::printf("    %-44s %6.3f\n", name, starts.Step(step));
  }
  if (!switches.Seconds.empty()) {
    const double median = Median(switches.Seconds) * 1000;
    std::printf(
        "GoToSCO to the lesson's first fscommand: median %.0f ms of %zu switches (slowest %.0f ms)"
        "   goal 200 ms: %s\n",
        median, switches.Seconds.size(),
        *std::max_element(switches.Seconds.begin(), switches.Seconds.end()) * 1000, Verdict(median <= 200));
  }
  if (switches.Memory.empty()) return;
  std::printf("\nMemory of the player and its WebKit processes   RSS MB   PSS MB   each page once MB\n");
  for (const auto& [where, m] : switches.Memory) {
    std::printf("  %-44s %7.0f  %7.0f", where.c_str(), m.RssMB, m.PssMB);
    if (m.UniqueMB > 0)
      std::printf("  %10.0f\n", m.UniqueMB);
    else
      std::printf("  %10s\n", "(hidden)");
  }
  // The long visit: every later checkpoint against the one after 5 switches.
  const TMemory* at5 = nullptr;
  for (const auto& [where, m] : switches.Memory)
    if (where == CheckpointName(5)) at5 = &m;
  if (!at5 || at5->PssMB <= 0) return;
  bool met = true;
  for (const int n : {20, 50, 100, 500}) {
    for (const auto& [where, m] : switches.Memory) {
      if (where != CheckpointName(n)) continue;
      const double pss = m.PssMB / at5->PssMB;
      std::printf("Memory after %d switches against 5: PSS %.3f", n, pss);
      met = met && pss <= 1.05;
      if (at5->UniqueMB > 0 && m.UniqueMB > 0) {
        const double unique = m.UniqueMB / at5->UniqueMB;
        std::printf(", each page once %.3f", unique);
        met = met && unique <= 1.05;
      }
      std::printf("\n");
    }
  }
  std::printf("A long visit within 5 %% of its memory after 5 switches   goal 1.05: %s\n", Verdict(met));
}

}  // namespace

int main(int argc, char** argv) {
  const bool probe = argc == 4 && std::strcmp(argv[1], "--start-probe") == 0;
  // The start probes run in this environment too.
  const std::string home = probe ? "" : MakeTempFolder("drovane_bench_home");
  if (!probe) drovane::bench::UseOwnFolders(home);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desktop_bench: no display (run under xvfb-run -a)\n");
    return 1;
  }
  if (probe) return StartProbe(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
