// The cost of movie commands (under Xvfb): a movie sends 10,000 fscommands
// in one frame and reports, by a last fscommand, the time the frame's loop
// took by its own clock (getTimer). Measured side by side in one run, each
// sample a fresh process:
// - "plain Ruffle": the same movie, unmodified, in a bare page of Ruffle's
//   own with an fscommand handler that does nothing (the runtime's own
//   fscommand dispatch);
// - "player": the desktop player on the demo course whose menu is that
//   movie, as drovane_player runs it (each command answered on the movie's
//   next line and logged), without DROVANE_DEBUG and with DROVANE_DEBUG=1
//   (the debug panel, the log on standard error, the page's console).
// Goal: the player takes at most 3 times plain Ruffle's time. For scale, a
// last pair of rows: 1,000 "GetUserData" commands, which the player runs
// while the movie waits (each answers on the movie's next line).
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/command_bench [--rounds N]  (bench/command_cost.cpp)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "demo_course.h"
#include "desktop/ruffle/course_scheme.h"
#include "desktop/ruffle/ruffle_host.h"
#include "desktop/web/page_values.h"
#include "desktop/web/player_scheme.h"
#include "desktop/web/served_files.h"
#include "desktop/web/web_context.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"
#include "main_loop.h"
#include "programs/drovane_player/disc_player.h"

namespace {

using drovane::bench::MakeTempFolder;
using drovane::bench::RuntimeFolder;
using drovane::bench::WriteBytes;

constexpr int kCommands = 10000;
constexpr int kAnswered = 1000;

// Frame 1: t = getTimer(); fscommand("count", i) (or "GetUserData" with
// "sLogin") for i from 0 to count - 1; fscommand("benchResult", getTimer() - t).
std::string LoopMovie(bool answered) {
  const int count = answered ? kAnswered : kCommands;
  drovane::TSwfMovieBuilder b(8, 800, 600, 30);
  drovane::TActions f;
  f.Push("t").GetTime().SetVariable();
  f.Push("i", 0).SetVariable();
  f.Label("loop");
  f.Push("i").GetVariable().Push(count).Less2().Not().If("end");
  if (answered)
    f.FsCommand("GetUserData", "sLogin");
  else
    f.FsCommand("count", [](drovane::TActions& e) { e.Push("i").GetVariable(); });
  f.Push("i").Push("i").GetVariable().Increment().SetVariable();
  f.Jump("loop");
  f.Label("end");
  f.FsCommand("benchResult", [](drovane::TActions& e) { e.GetTime().Push("t").GetVariable().Subtract(); });
  f.Stop();
  b.DoAction(f);
  b.ShowFrame();
  return b.Write();
}

// The player on the demo course whose menu is the loop movie; the loop's
// milliseconds, or -1.
double PlayerProbe(const std::string& home, bool answered) {
  const std::string course = home + "course/";
  for (const auto& [path, bytes] : drovane::demo::DemoCourseFiles()) WriteBytes(course + path, bytes);
  WriteBytes(course + "cdrom/cdrom.swf", LoopMovie(answered));
  drovane::TDesktopDiscOptions options;
  options.ProgramFolder = course;
  options.RuntimeFolder = RuntimeFolder();
  options.DataFolder = home + "data";
  options.Debug = drovane::TMainWindow::DebugFromEnvironment();
  auto player = std::make_unique<drovane::TDesktopDiscPlayer>(options);
  player->Start();
  const std::string mark = "benchResult : ";
  std::size_t at = std::string::npos;
  drovane::bench::PumpUntil([&] { return (at = player->Window().LogText().find(mark)) != std::string::npos; },
                            120000);
  if (at == std::string::npos) return -1;
  // Every command reached the program, in order before the last.
  const std::string log = player->Window().LogText();
  const std::string each = answered ? "GetUserData : " : "count : ";
  int seen = 0;
  for (std::size_t i = log.find(each); i != std::string::npos && i < at; i = log.find(each, i + 1)) ++seen;
  if (seen != (answered ? kAnswered : kCommands)) {
    std::fprintf(stderr, "command_bench: %d of the commands reached the program\n", seen);
    return -1;
  }
  return std::atof(log.c_str() + at + mark.size());
}

const char* const kPlainPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script>
window.addEventListener("error", (e) => window.webkit.messageHandlers.bench.postMessage("error " + e.message));
window.RufflePlayer = { config: { publicPath: "drovane://player/runtime/", polyfills: false, autoplay: "on",
  unmuteOverlay: "hidden", splashScreen: false, allowScriptAccess: true, logLevel: "warn",
  preferredRenderer: "webgl" } };
</script>
<script src="drovane://player/runtime/ruffle.js"></script>
</head><body style="margin:0;background:#000">
<script>
const el = window.RufflePlayer.newest().createPlayer();
el.style.cssText = "position:absolute;left:0;top:0;width:100%;height:100%;display:block";
document.body.appendChild(el);
el.ruffle().addFSCommandHandler((command, args) => {
  if (command === "benchResult") window.webkit.messageHandlers.bench.postMessage(String(args));
  return true;
});
el.ruffle().load({ url: "drovane://player/bench/loop.swf" });
</script></body></html>)";

void Serve(WebKitURISchemeRequest* request, const std::string& movie) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (std::getenv("DROVANE_BENCH_TRACE")) std::fprintf(stderr, "served: %s\n", uri.c_str());
  const drovane::TSchemeRequest parsed = drovane::ParseSchemeUri(uri);
  std::string bytes, type;
  bool found = true;
  if (parsed.Area == drovane::TSchemeArea::Runtime) {
    std::ifstream in(RuntimeFolder() + parsed.Rest, std::ios::binary);
    found = in.good();
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    type = drovane::ContentTypeOf(parsed.Rest);
  } else if (uri == "drovane://player/bench/page.html") {
    bytes = kPlainPage;
    type = "text/html; charset=utf-8";
  } else if (uri == "drovane://player/bench/loop.swf") {
    bytes = movie;
    type = "application/x-shockwave-flash";
  } else {
    found = false;
  }
  if (!found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), type.c_str());
  g_object_unref(stream);
  g_bytes_unref(data);
}

// The same movie in a bare page of plain Ruffle; the loop's milliseconds, or -1.
double PlainProbe(bool answered) {
  const std::string movie = LoopMovie(answered);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  drovane::SetContextLanguage(context, "");  // the runtime needs a valid language tag
  drovane::RegisterPlayerScheme(context,
                                [&movie](WebKitURISchemeRequest* request) { Serve(request, movie); });
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "drovane");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  std::string result;
  g_signal_connect(content, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer data) {
                     *static_cast<std::string*>(data) =
                         drovane::JsValueText(webkit_javascript_result_get_js_value(js));
                   }),
                   &result);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              std::getenv("DROVANE_BENCH_TRACE") != nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                            settings, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "drovane://player/bench/page.html");
  const bool ok = drovane::bench::PumpUntil([&] { return !result.empty(); }, 60000);
  if (std::getenv("DROVANE_BENCH_TRACE")) std::fprintf(stderr, "page: %s\n", result.c_str());
  gtk_widget_destroy(window);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  return ok ? std::atof(result.c_str()) : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One sample in a fresh process: "bench-ms <milliseconds>" on standard output.
double Sample(const std::string& kind) {
  const std::string home = MakeTempFolder("drovane_command_bench");
  std::string command = std::string(kind == "debug" ? "env DROVANE_DEBUG=1 " : "env -u DROVANE_DEBUG ") +
                        "/proc/" + std::to_string(getpid()) + "/exe --probe " + kind + " " + home +
                        " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  char line[4096];
  double ms = -1;
  while (std::fgets(line, sizeof line, out)) std::sscanf(line, "bench-ms %lf", &ms);
  pclose(out);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "command_bench: no display (run under xvfb-run -a)\n");
    return 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--probe") == 0) {
    const std::string kind = argv[2];
    const bool plain = kind.rfind("plain", 0) == 0, answered = kind.find("answered") != std::string::npos;
    if (!plain) drovane::bench::UseOwnFolders(argv[3]);
    const double ms = plain ? PlainProbe(answered) : PlayerProbe(argv[3], answered);
    std::printf("bench-ms %.1f\n", ms);
    std::fflush(stdout);
    std::_Exit(ms < 0 ? 1 : 0);  // the views' teardown is not measured
  }
  int rounds = 3;
  if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));
  const char* kinds[] = {"plain", "player", "debug", "plain-answered", "player-answered"};
  std::vector<double> samples[5];
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < 5; ++k) {
      const double ms = Sample(kinds[k]);
      std::fprintf(stderr, "round %d %-6s %8.1f ms\n", round + 1, kinds[k], ms);
      if (ms >= 0) samples[k].push_back(ms);
    }
  const double plain = Median(samples[0]);
  std::printf("\n%d fscommands in one frame, medians of %d fresh processes each:\n", kCommands, rounds);
  std::printf("  plain Ruffle (its own fscommand dispatch)  %8.1f ms  %6.3f ms a command\n", plain,
              plain / kCommands);
  for (int k = 1; k < 3; ++k) {
    const double ms = Median(samples[k]);
    std::printf("  player%-36s %8.1f ms  %6.3f ms a command  %5.2f x plain   goal 3: %s\n",
                k == 2 ? ", DROVANE_DEBUG=1" : "", ms, ms / kCommands, plain > 0 ? ms / plain : 0,
                plain > 0 && ms <= 3 * plain && !samples[k].empty() ? "met" : "NOT met");
  }
  const double plain_answered = Median(samples[3]), answered = Median(samples[4]);
  std::printf("%d GetUserData commands in one frame (answered on the movie's next line):\n", kAnswered);
  std::printf("  plain Ruffle                               %8.1f ms  %6.3f ms a command\n", plain_answered,
              plain_answered / kAnswered);
  std::printf("  player                                     %8.1f ms  %6.3f ms a command  %5.1f x plain\n",
              answered, answered / kAnswered, plain_answered > 0 ? answered / plain_answered : 0);
  return 0;
}
