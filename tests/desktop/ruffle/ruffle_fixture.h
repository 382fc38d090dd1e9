// A real window with the Ruffle movie host for tests, the test movies built
// from the SWF library, and a main-loop pump with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ruffle/ruffle_host.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"
#include "support/main_loop.h"
#include "support/pointer_events.h"
#include "support/temp_dir.h"
#include "support/test_movies.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {

struct TCommand {
  std::u16string Command;
  std::u16string Args;
};

// A course folder in a temporary folder, a window showing the movie area,
// and the host on them.
class RuffleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), Width, Height);
    host_ = std::make_unique<TRuffleMovieHost>(HostOptions());
    gtk_widget_show_all(window_);
  }

  // The host's options for the test's course folder and window.
  TRuffleHostOptions HostOptions() {
    TRuffleHostOptions options;
    options.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    options.CourseFolder = course_.path();
    options.MovieArea = window_;
    options.OpenExternal = [this](const std::string& uri) { opened_.push_back(uri); };
    options.OpenCourseFile = [this](const std::string& path) { course_files_.push_back(path); };
    options.Log = [this](const std::string& line) { log_.push_back(line); };
    // The page's console goes to the output, which CTest shows for a test
    // that failed: a movie that never starts says there why.
    options.ConsoleToStdout = true;
    return options;
  }

  // A new host in place of the first, with other options.
  void RestartHost(const TRuffleHostOptions& options) {
    host_.reset();
    host_ = std::make_unique<TRuffleMovieHost>(options);
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : log_) std::fprintf(stderr, "host log: %s\n", line.c_str());
    host_.reset();
    gtk_widget_destroy(window_);
    PumpFor(50);
  }

  // Writes a movie into the course folder and returns its path.
  std::string AddMovie(const std::string& relative, const std::string& bytes) {
    WriteFile(course_ / relative, bytes);
    return course_ / relative;
  }

  // A control that records the commands of its movie.
  std::unique_ptr<TFlashPlayerControl> Control(std::vector<TCommand>& commands,
                                               const TMovieSettings& settings = {}) {
    auto control = host_->CreateControl(TControlPlacement::FillMovieArea);
    control->SetOnFSCommand([&commands](const std::u16string& c, const std::u16string& a) {
      commands.push_back({c, a});
    });
    TMovieSettings s = settings;
    s.AllowScriptAccess = u"always";
    control->ApplySettings(s);
    return control;
  }

  static std::u16string Wide(const std::string& utf8) { return Utf8ToUtf16(utf8); }

  static constexpr int Width = 640;
  static constexpr int Height = 480;
  TempDir course_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<TRuffleMovieHost> host_;
  std::vector<std::string> opened_;
  std::vector<std::string> course_files_;
  std::vector<std::string> log_;
};

// -- test movies --------------------------------------------------------

// Sets movieVar and API.inner in frame 1 and stops.
inline std::string VariablesMovie(int version) {
  TSwfMovieBuilder b(static_cast<std::uint8_t>(version), 320, 240, 30);
  b.Place(b.DefineEmptySprite(), 1, "API");
  TActions a;
  a.Push("movieVar", "set by movie").SetVariable();
  a.Push("API.inner", 42).SetVariable();
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write();
}

// The reply queue as the player's shell fills it: only on a complete movie.
inline void Queue(TFlashPlayerControl& control, const std::u16string& name, const std::u16string& payload) {
  if (control.ReadyState() == 4) {
    ASSERT_TRUE(control.AppendToQueue(u"API._sCommand", name + u";" + payload));
  }
}

// The items that a poller sent back, in order.
inline std::vector<std::string> Received(const std::vector<TCommand>& commands) {
  std::vector<std::string> items;
  for (const TCommand& c : commands) {
    if (c.Command != u"received") continue;
    const std::string all = Utf16ToUtf8(c.Args);
    std::size_t start = 0;
    for (std::size_t bar = all.find('|');; bar = all.find('|', start)) {
      items.push_back(all.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  return items;
}

}  // namespace drovane::testing_support
