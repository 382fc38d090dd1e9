// The desktop costs of standard packages (under Xvfb), in the package window
// as drovane_player builds it:
// - launch: from the learner's activation of an outline entry (the tree's
//   row activation, as a click or Enter gives it) to the first API call of
//   the SCO's page, back and forth between two SCOs of the "Golf Explained"
//   minimum-calls package (each launch also unloads the page shown before,
//   whose LMSFinish arrives as it goes);
// - round trip: LMSSetValue from the page through the view, the package
//   player and the run-time API and back, a loop of calls timed in the page
//   itself: the page's clock ticks in whole milliseconds, so the calls are
//   timed in batches of 100 and each batch gives its mean; the figures are
//   the median and the 90th percentile of those means.
//   xvfb-run -a build/bench/package_window_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "course/package/scorm_package.h"
#include "main_loop.h"
#include "programs/drovane_player/desktop_package_player.h"
#include "system/codepage/codepage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLaunches = 30;
constexpr int kBatches = 40;
constexpr int kBatchCalls = 100;

const std::string kMinimumCalls =
    std::string(DROVANE_FIXTURES) + "/scorm12-packages/RuntimeMinimumCalls_SCORM12/";

using drovane::bench::PumpUntil;
using drovane::bench::Settle;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string MakeTempFolder(const char* name) {
  std::string templ = (std::filesystem::temp_directory_path() / name).string() + "_XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  return templ + "/";
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A player on a package, its learner chosen, its store in a folder of its own.
struct TBenchPlayer {
  std::string Store = MakeTempFolder("drovane_package_bench_store");
  std::unique_ptr<drovane::TDesktopPackagePlayer> Player;

  explicit TBenchPlayer(const std::string& folder) {
    using namespace drovane;
    TDesktopPackageOptions options;
    options.PackageFolder = folder;
    options.RuntimeFolder = std::string(DROVANE_BINARY_DIR) + "/src/desktop/ruffle/runtime/";
    options.Store.TrackPath = Utf8ToUtf16(Store);
    Player = std::make_unique<TDesktopPackagePlayer>(options, ReadScormPackage(folder));
    Player->SetChooserHook([](GtkDialog* dialog) {
      // The name typed, then Start.
      GtkWidget* area = gtk_dialog_get_content_area(dialog);
      GList* children = gtk_container_get_children(GTK_CONTAINER(area));
      for (GList* it = children; it; it = it->next)
        if (GTK_IS_BOX(it->data)) {
          GList* row = gtk_container_get_children(GTK_CONTAINER(it->data));
          for (GList* w = row; w; w = w->next)
            if (GTK_IS_ENTRY(w->data)) gtk_entry_set_text(GTK_ENTRY(w->data), "Bench Learner");
          g_list_free(row);
        }
      g_list_free(children);
      gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    });
    Player->SetMessageHook([](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_OK); });
  }
  ~TBenchPlayer() {
    Player.reset();
    std::error_code ec;
    std::filesystem::remove_all(Store, ec);
  }
  std::size_t Calls(const char* function) const {
    return Count(Player->LogText(), std::string("call: ") + function);
  }
};

struct TFigures {
  std::vector<double> LaunchMs;
  double RoundTripMedianUs = -1, RoundTripP90Us = -1;
} figures;

int EntryOf(drovane::TDesktopPackagePlayer& player, const std::u16string& identifier) {
  const auto& entries = player.Player().Outline().Entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].Identifier == identifier) return static_cast<int>(i);
  return -1;
}

void BM_OutlineActivationToFirstApiCall(benchmark::State& state) {
  TBenchPlayer bench(kMinimumCalls);
  if (!bench.Player->Start()) return state.SkipWithError("the player did not start");
  if (!PumpUntil([&] { return bench.Calls("LMSInitialize") == 1; }))
    return state.SkipWithError("no first call");
  Settle(300);
  const int entries[] = {EntryOf(*bench.Player, u"playing_par_item"),
                         EntryOf(*bench.Player, u"playing_playing_item")};
  GtkTreeView* tree = GTK_TREE_VIEW(bench.Player->Window().Tree());
  int turn = 0;
  for (auto _ : state) {
    const std::size_t before = bench.Calls("LMSInitialize");
    GtkTreePath* path = bench.Player->Window().PathOf(entries[turn++ % 2]);
    const auto start = Clock::now();
    gtk_tree_view_row_activated(tree, path, gtk_tree_view_get_column(tree, 0));
    const bool ok = PumpUntil([&] { return bench.Calls("LMSInitialize") > before; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    gtk_tree_path_free(path);
    state.SetIterationTime(seconds);
    if (!ok) {
      state.SkipWithError("the SCO made no call");
      break;
    }
    figures.LaunchMs.push_back(seconds * 1000);
    state.PauseTiming();
    Settle(200);
    state.ResumeTiming();
  }
  state.counters["median_ms"] = Median(figures.LaunchMs);
}
BENCHMARK(BM_OutlineActivationToFirstApiCall)
    ->UseManualTime()
    ->Iterations(kLaunches)
    ->Unit(benchmark::kMillisecond);

// A package of one SCO whose page times its own LMSSetValue calls.
std::string RoundTripPackage() {
  const std::string folder = MakeTempFolder("drovane_package_bench");
  WriteText(folder + "imsmanifest.xml", R"(<?xml version="1.0"?>
<manifest identifier="bench.roundtrip" xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2">
  <organizations default="o"><organization identifier="o"><title>Round trip</title>
    <item identifier="loop" identifierref="r"><title>Loop</title></item>
  </organization></organizations>
  <resources><resource identifier="r" type="webcontent" adlcp:scormtype="sco" href="loop.html"/></resources>
</manifest>)");
  WriteText(folder + "loop.html", R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.onload = function () {
  var api = window.parent.API;
  api.LMSInitialize("");
  var times = [];
  for (var b = 0; b < )" + std::to_string(kBatches) +
                                      R"(; b++) {
    var start = performance.now();
    for (var i = 0; i < )" + std::to_string(kBatchCalls) +
                                      R"(; i++)
      api.LMSSetValue("cmi.core.lesson_location", "page " + i);
    times.push((performance.now() - start) / )" +
                                      std::to_string(kBatchCalls) + R"();
  }
  times.sort(function (a, b) { return a - b; });
  window.benchResult = times[Math.floor(times.length / 2)] * 1000 + "," + times[Math.floor(times.length * 0.9)] * 1000;
};
</script></head><body>loop</body></html>)");
  return folder;
}

std::optional<std::string> ContentResult(drovane::TDesktopPackagePlayer& player) {
  const char* script = "document.getElementById('content').contentWindow.benchResult";
  struct TReply {
    bool Done = false;
    std::optional<std::string> Text;
  } reply;
  webkit_web_view_evaluate_javascript(
      player.View().View(), script, -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<TReply*>(data);
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_string(value);
            r->Text = text;
            g_free(text);
          }
          g_object_unref(value);
        }
        r->Done = true;
      },
      &reply);
  PumpUntil([&] { return reply.Done; }, 5000);
  return reply.Text;
}

void BM_SetValueRoundTripFromThePage(benchmark::State& state) {
  const std::string folder = RoundTripPackage();
  {
    TBenchPlayer bench(folder);
    if (!bench.Player->Start()) return state.SkipWithError("the player did not start");
    std::optional<std::string> result;
    for (auto _ : state) {
      const auto start = Clock::now();
      PumpUntil([&] { return (result = ContentResult(*bench.Player)).has_value(); }, 60000);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (!result) return state.SkipWithError("the page gave no figures");
    figures.RoundTripMedianUs = std::atof(result->c_str());
    figures.RoundTripP90Us = std::atof(result->c_str() + result->find(',') + 1);
    state.counters["median_us"] = figures.RoundTripMedianUs;
    state.counters["p90_us"] = figures.RoundTripP90Us;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_SetValueRoundTripFromThePage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintSummary() {
  if (!figures.LaunchMs.empty()) {
    const double median = Median(figures.LaunchMs);
    std::printf(
        "\nOutline activation to the SCO's first API call: median %.0f ms of %zu launches (slowest %.0f ms)"
        "   goal 300 ms: %s\n",
        median, figures.LaunchMs.size(), *std::max_element(figures.LaunchMs.begin(), figures.LaunchMs.end()),
        Verdict(median <= 300));
  }
  if (figures.RoundTripMedianUs >= 0)
    std::printf(
        "LMSSetValue round trip from the page: median %.0f us, 90th percentile %.0f us (means of %d batches"
        " of %d calls)   goal 1 ms: %s\n",
        figures.RoundTripMedianUs, figures.RoundTripP90Us, kBatches, kBatchCalls,
        Verdict(figures.RoundTripMedianUs <= 1000));
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "package_window_bench: no display (run under xvfb-run -a)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  return 0;
}
